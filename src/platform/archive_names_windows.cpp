#ifdef _WIN32
#include "platform/archive_names.hpp"

#include <archive_entry.h>

#include "platform/windows_text.hpp"

namespace zelk::platform {

// The library speaks UTF-16 with Windows; a narrow name would pass through the ANSI code page.
ArchiveNameScope::ArchiveNameScope() {}
ArchiveNameScope::~ArchiveNameScope() {}

void setArchiveEntryName(archive_entry* e, const std::string& name) {
    archive_entry_copy_pathname_w(e, wide(name).c_str());
}

std::optional<std::string> archiveEntryName(archive_entry* e) {
    const wchar_t* name = archive_entry_pathname_w(e);
    if (!name) return std::nullopt;
    return narrow(name);
}

}  // namespace zelk::platform
#endif
