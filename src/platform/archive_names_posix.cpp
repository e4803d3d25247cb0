#ifndef _WIN32
#include "platform/archive_names.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>

#include <optional>
#include <string>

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

// The text's characters, or none when it is not UTF-8 (an overlong form, a surrogate, past
// U+10FFFF, a cut sequence).
std::optional<std::wstring> wideOf(const std::string& s) {
    std::wstring out;
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        const size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return std::nullopt;
        char32_t c = n == 1 ? b : b & (0x7F >> n);
        for (size_t k = 1; k < n; k++) {
            const auto t = static_cast<unsigned char>(s[i + k]);
            if ((t & 0xC0) != 0x80) return std::nullopt;
            c = (c << 6) | (t & 0x3F);
        }
        static constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (c < least[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
        out.push_back(static_cast<wchar_t>(c));
        i += n;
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
