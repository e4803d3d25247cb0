// Which file names from outside (a server, an archive) may be written inside a directory.
#include <algorithm>
#include <cctype>
#include <vector>

#include "platform/platform.hpp"

namespace zelk::platform {

#ifdef _WIN32

bool isPathSeparator(char c) { return c == '/' || c == '\\'; }

bool pathsIgnoreCase() { return true; }

namespace {

constexpr char kSeparator = '\\';

// C:x and C:\x name a drive: the first its working folder, the second its root.
bool namesDrive(const std::string& name) {
    return name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]));
}

}  // namespace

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
    if (base.rfind("COM", 0) == 0 || base.rfind("LPT", 0) == 0) {
        // A digit, or the superscripts one to three (UTF-8), which Windows reserves as well.
        const std::string n = base.substr(3);
        if ((n.size() == 1 && n[0] >= '0' && n[0] <= '9') || n == "\xC2\xB9" || n == "\xC2\xB2" || n == "\xC2\xB3")
            return "a reserved device name";
    }
    return "";
}

#else

bool isPathSeparator(char c) { return c == '/'; }

bool pathsIgnoreCase() { return false; }

namespace {

constexpr char kSeparator = '/';

bool namesDrive(const std::string&) { return false; }

}  // namespace

std::string fileNameProblem(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return "not a file name";
    return "";
}

#endif

std::string childPath(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    return isPathSeparator(dir.back()) ? dir + name : dir + kSeparator + name;
}

InsidePath pathInside(const std::string& dir, const std::string& name) {
    InsidePath out;
    auto leaves = [&](const char* why) {
        out.leaves = true;
        out.problem = why;
        return out;
    };
    // Rooted names cover \\server\share and \\?\ on Windows as well.
    if (!name.empty() && isPathSeparator(name[0])) return leaves("an absolute path is not allowed");
    if (namesDrive(name)) return leaves("a drive or stream name is not allowed");
    std::vector<std::string> parts;
    for (size_t i = 0; i <= name.size();) {
        size_t j = i;
        while (j < name.size() && !isPathSeparator(name[j])) j++;
        std::string part = name.substr(i, j - i);
        i = j + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (parts.empty()) return leaves("a path above the directory is not allowed");
            parts.pop_back();
            continue;
        }
        if (std::string why = fileNameProblem(part); !why.empty()) {
            out.problem = why;
            return out;
        }
        parts.push_back(std::move(part));
    }
    out.path = dir;
    for (const auto& part : parts) out.path = childPath(out.path, part);
    return out;
}

}  // namespace zelk::platform
