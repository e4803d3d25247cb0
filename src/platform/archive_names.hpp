// Names of tar archive entries as the program's own UTF-8 on every system, never in the C
// library's locale or the Windows code page: the archive library converts names through the
// thread's locale on Linux and through the C runtime's code page on Windows unless it is handed
// them as UTF-8 (Linux, in a UTF-8 locale of the calling thread alone) or as bytes it writes
// unconverted (Windows).
#pragma once

#include <optional>
#include <string>

struct archive;
struct archive_entry;

namespace zelk::platform {

// While it lives, the calling thread converts characters as UTF-8 (Linux: a UTF-8 character
// type for this thread alone, the rest of the program's text untouched; Windows: nothing to
// do). Every call into the archive library that sets, reads or writes a name runs inside one.
class ArchiveNameScope {
public:
    ArchiveNameScope();
    ~ArchiveNameScope();
    ArchiveNameScope(const ArchiveNameScope&) = delete;
    ArchiveNameScope& operator=(const ArchiveNameScope&) = delete;

private:
    void* previous_ = nullptr;
};

// Sets a PAX archive writer, before it is opened, to put each name given by
// setArchiveEntryName into the headers as the UTF-8 bytes it is. `outsideASCII`: whether any
// name of the archive holds a byte outside ASCII. The archive library's status.
int setArchiveWriterNames(archive* a, bool outsideASCII);

// Sets the entry's name to the UTF-8 text, byte for byte (no normalisation); false, and
// nothing set, when the text is not valid UTF-8.
bool setArchiveEntryName(archive_entry* e, const std::string& name);

// Whether the entry is a hard link to another one, whatever the characters of its target.
bool archiveEntryHasHardLink(archive_entry* e);

// The entry's name as the archive library read it, in UTF-8; none when the library has no
// name it can give in UTF-8.
std::optional<std::string> archiveEntryName(archive_entry* e);

}  // namespace zelk::platform
