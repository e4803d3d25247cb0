// Paths as the Windows side asks the system for them (UTF-8, as every text of the program).
#pragma once
#ifdef _WIN32

#include <string>

namespace zelk::platform {

// The path in full, as the system reads it (from the working folder, "/" as "\", trailing dots
// and blanks of the last name dropped); empty when the system cannot give it.
std::string fullPath(const std::string& path);

// The path the system resolves an open handle (a HANDLE) to, every link and junction on the way
// followed, in the letter case of the disk: "C:\a\b", or "\\server\share\b" for a share (the
// system's "\\?\" form read back as the path it names); empty when it cannot tell.
std::string finalPathOf(void* handle);

}  // namespace zelk::platform
#endif
