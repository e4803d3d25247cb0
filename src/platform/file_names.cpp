// Which file names from outside (a server, an archive) may be written inside a directory.
#include <algorithm>
#include <cctype>

#include "platform/platform.hpp"

namespace zelk::platform {

#ifdef _WIN32

bool isPathSeparator(char c) { return c == '/' || c == '\\'; }

bool pathsIgnoreCase() { return true; }

std::string fileNameProblem(const std::string& name) {
    // Windows drops trailing dots and blanks, so "..." would name the parent as well.
    if (name.find_first_not_of(". ") == std::string::npos) return "not a file name";
    if (name.find(':') != std::string::npos) return "a drive or stream name is not allowed";
    // Device names stay devices with any extension and trailing blanks or dots.
    std::string base = name.substr(0, name.find('.'));
    while (!base.empty() && (base.back() == ' ' || base.back() == '.')) base.pop_back();
    std::transform(base.begin(), base.end(), base.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    static const char* devices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* d : devices)
        if (base == d) return "a reserved device name";
    if (base.size() == 4 && (base.rfind("COM", 0) == 0 || base.rfind("LPT", 0) == 0) &&
        base[3] >= '0' && base[3] <= '9')
        return "a reserved device name";
    return "";
}

#else

bool isPathSeparator(char c) { return c == '/'; }

bool pathsIgnoreCase() { return false; }

std::string fileNameProblem(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return "not a file name";
    return "";
}

#endif

}  // namespace zelk::platform
