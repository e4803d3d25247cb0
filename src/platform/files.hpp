// Files the program reads whole on the user's behalf, and the private temporary file that an
// atomic save writes before it renames it into place.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zelk::platform {

// Reads a whole regular file of at most `limit` bytes. A named pipe, a device (also behind a
// link), a directory or a larger file is refused with "read PATH: <reason>" without reading
// it; system failures are util::PathError ("open PATH: no such file or directory").
std::string readRegularFile(const std::string& path, int64_t limit);

// Writes data to a new file in dir, created exclusively (never through an existing name or
// link) under a unique name that begins with prefix, readable and writable by the owner only,
// and flushed to disk. Returns its path; on failure nothing is left behind and a
// util::PathError names the file.
std::string writeNewPrivateFile(const std::string& dir, const std::string& prefix, std::string_view data);

}  // namespace zelk::platform
