// A path the user gives, in the one form the rest of the program reads.
#include "platform/platform.hpp"

namespace zelk::platform {

#ifdef _WIN32

namespace {

bool separator(char c) { return c == '\\' || c == '/'; }

bool letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::string givenPath(const std::string& path) {
    // \\?\ and \\.\ (either separator) put a drive or a share in the system's device namespace:
    // "\\?\C:\p" is the folder "C:\p", "\\?\UNC\server\share\p" is "\\server\share\p". The C
    // and C++ libraries read "\\?" as a share name instead, so a walk up from "\\?\C:\p" would
    // reach "\\?\C:" and "C:\", and a folder made part by part would start at "\?".
    if (path.size() < 4 || !separator(path[0]) || !separator(path[1]) || (path[2] != '?' && path[2] != '.') ||
        !separator(path[3]))
        return path;
    const std::string rest = path.substr(4);
    if (rest.size() >= 3 && letter(rest[0]) && rest[1] == ':' && separator(rest[2])) return rest;
    if (rest.size() >= 4 && (rest[0] == 'U' || rest[0] == 'u') && (rest[1] == 'N' || rest[1] == 'n') &&
        (rest[2] == 'C' || rest[2] == 'c') && separator(rest[3]))
        return "\\\\" + rest.substr(4);
    // A volume, a device or a bare drive ("\\.\C:" is the volume, not its root folder): as given.
    return path;
}

#else

std::string givenPath(const std::string& path) { return path; }

#endif

}  // namespace zelk::platform
