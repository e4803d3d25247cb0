#ifndef _WIN32
#include "platform/archive_names.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>

#include <optional>
#include <string>

#include "platform/utf8.hpp"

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

namespace {

// The text's characters, or none when it is not UTF-8.
std::optional<std::wstring> wideOf(const std::string& s) {
    std::wstring out;
    for (size_t i = 0; i < s.size();) {
        size_t len = 0;
        const int32_t c = decodeRune(s, i, len);
        if (c < 0) return std::nullopt;
        out.push_back(static_cast<wchar_t>(c));
        i += len;
    }
    return out;
}

}  // namespace

// Handed over as characters, which the library turns into bytes in this thread's UTF-8 scope:
// the same bytes, decomposed letters kept. Its UTF-8 setters either compose them on the way or
// leave the writer no name it can check.
bool setArchiveEntryName(archive_entry* e, const std::string& name) {
    const std::optional<std::wstring> w = wideOf(name);
    if (!w) return false;
    archive_entry_copy_pathname_w(e, w->c_str());
    return true;
}

bool archiveEntryHasHardLink(archive_entry* e) {
    return archive_entry_hardlink_utf8(e) != nullptr || archive_entry_hardlink_w(e) != nullptr;
}

std::optional<std::string> archiveEntryName(archive_entry* e) {
    const char* name = archive_entry_pathname_utf8(e);
    if (!name) return std::nullopt;
    return std::string(name);
}

}  // namespace zelk::platform
#endif
