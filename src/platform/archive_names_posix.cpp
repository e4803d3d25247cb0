#ifndef _WIN32
#include "platform/archive_names.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>

namespace zelk::platform {

namespace {

// A character type of UTF-8 over the "C" locale's other categories, made once; none where the
// system has no UTF-8 locale at all.
locale_t utf8Characters() {
    static const locale_t loc = [] {
        for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8", "en_US.utf8"})
            if (locale_t l = ::newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr))) return l;
        return static_cast<locale_t>(nullptr);
    }();
    return loc;
}

}  // namespace

ArchiveNameScope::ArchiveNameScope() {
    // Without one, a name outside ASCII fails to convert, and the packer reports it.
    if (locale_t l = utf8Characters()) previous_ = ::uselocale(l);
}

ArchiveNameScope::~ArchiveNameScope() {
    if (previous_) ::uselocale(static_cast<locale_t>(previous_));
}

// The names convert from this thread's locale, UTF-8 in a scope, to the UTF-8 the headers say:
// the same bytes, and a name that is no UTF-8 fails to convert.
int setArchiveWriterNames(archive* a, bool) { return archive_write_set_options(a, "hdrcharset=UTF-8"); }

// The library's multibyte form is this thread's locale, UTF-8 in a scope: handed over and
// read back as it is. Its UTF-8 setter would compose decomposed letters on the way.
void setArchiveEntryName(archive_entry* e, const std::string& name) { archive_entry_copy_pathname(e, name.c_str()); }

std::optional<std::string> archiveEntryName(archive_entry* e) {
    const char* name = archive_entry_pathname_utf8(e);
    if (!name) return std::nullopt;
    return std::string(name);
}

}  // namespace zelk::platform
#endif
