#ifdef _WIN32
#include "platform/archive_names.hpp"

#include <archive.h>
#include <archive_entry.h>

#include "platform/utf8.hpp"
#include "platform/windows_text.hpp"

namespace zelk::platform {

ArchiveNameScope::ArchiveNameScope() {}
ArchiveNameScope::~ArchiveNameScope() {}

// The writer refuses an entry whose name it cannot give in the C runtime's character set, which
// msvcrt holds to Latin-1 (it has no UTF-8 locale), and converts the names it writes as UTF-8
// through that set. So each name goes in as its UTF-8 bytes, which the writer copies unconverted
// once the headers are said to be binary: tar readers take the bytes as stored (UTF-8 where they
// read UTF-8). The library marks every header then with an extended header holding
// "hdrcharset=BINARY", and keeps that setting for the rest of the archive once made: it is made
// only for an archive that holds a name outside ASCII, so one of ASCII names stays as it was.
int setArchiveWriterNames(archive* a, bool outsideASCII) {
    return archive_write_set_options(a, outsideASCII ? "hdrcharset=BINARY" : "hdrcharset=UTF-8");
}

// The name goes in through the multibyte setter, as the UTF-8 bytes it is, checked here first;
// no code page reads them: the writer copies the multibyte form unconverted in binary header
// mode (above), and the sanity check of its header writer only asks that the form exist. The
// library's wide and UTF-8 setters cannot serve with this C runtime: that check asks for the
// multibyte form, which they can give only through msvcrt's "C" locale (Latin-1 at most; msvcrt
// has no UTF-8 locale, and per-thread locales are not there to switch), so every name with a
// letter past U+00FF (Cyrillic, CJK, an emoji, a combining accent) is refused with "Can't record
// entry in tar file without pathname"; and the UTF-8 setters compose decomposed letters on the
// way.
bool setArchiveEntryName(archive_entry* e, const std::string& name) {
    if (!validUTF8(name)) return false;
    archive_entry_copy_pathname(e, name.c_str());
    return true;
}

bool archiveEntryHasHardLink(archive_entry* e) {
    return archive_entry_hardlink_w(e) != nullptr || archive_entry_hardlink_utf8(e) != nullptr;
}

// What the library read it gives in UTF-16; its narrow form would pass through the code page.
std::optional<std::string> archiveEntryName(archive_entry* e) {
    const wchar_t* name = archive_entry_pathname_w(e);
    if (!name) return std::nullopt;
    return narrow(name);
}

}  // namespace zelk::platform
#endif
