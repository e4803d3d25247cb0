// A path the user gives, in the one form the rest of the program reads.
#include "platform/ascii_case.hpp"
#include "platform/platform.hpp"

namespace zelk::platform {

#ifdef _WIN32

std::string givenPath(const std::string& path) {
    // \\?\ and \\.\ (either separator) put a drive or a share in the system's device namespace:
    // "\\?\C:\p" is the folder "C:\p", "\\?\UNC\server\share\p" is "\\server\share\p". The C
    // and C++ libraries read "\\?" as a share name instead, so a walk up from "\\?\C:\p" would
    // reach "\\?\C:" and "C:\", and a folder made part by part would start at "\?".
    if (path.size() < 4 || !isPathSeparator(path[0]) || !isPathSeparator(path[1]) || (path[2] != '?' && path[2] != '.') ||
        !isPathSeparator(path[3]))
        return path;
    const std::string rest = path.substr(4);
    if (rest.size() >= 3 && namesDrive(rest) && isPathSeparator(rest[2])) return rest;
    if (rest.size() >= 4 && asciiUpper(rest.substr(0, 3)) == "UNC" && isPathSeparator(rest[3]))
        return "\\\\" + rest.substr(4);
    // A volume, a device or a bare drive ("\\.\C:" is the volume, not its root folder): as given.
    return path;
}

#else

std::string givenPath(const std::string& path) { return path; }

#endif

}  // namespace zelk::platform
