// Which file names from outside (a server, an archive) may be used inside a directory, and the
// one way a name is joined to a directory.
#include <algorithm>
#include <vector>

#include "platform/ascii_case.hpp"
#include "platform/platform.hpp"
#include "platform/utf8_paths.hpp"

namespace zelk::platform {

namespace {

// Windows drops trailing dots and blanks, and keeps device names devices with any extension.
std::string windowsRule(const std::string& name) {
    // "..." would name the parent as well.
    if (name.find_first_not_of(". ") == std::string::npos) return "not a file name";
    if (name.find(':') != std::string::npos) return "a drive or stream name is not allowed";
    std::string base = asciiUpper(name.substr(0, name.find('.')));
    while (!base.empty() && (base.back() == ' ' || base.back() == '.')) base.pop_back();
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

}  // namespace

std::string windowsNameProblem(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return "not a file name";
    return windowsRule(name);
}

#ifdef _WIN32

bool isPathSeparator(char c) { return c == '/' || c == '\\'; }

bool pathsIgnoreCase() { return true; }

bool namesDrive(std::string_view name) {
    return name.size() >= 2 && name[1] == ':' && asciiLower(name[0]) >= 'a' && asciiLower(name[0]) <= 'z';
}

namespace {

constexpr char kSeparator = '\\';

}  // namespace

#else

bool isPathSeparator(char c) { return c == '/'; }

bool pathsIgnoreCase() { return false; }

bool namesDrive(std::string_view) { return false; }

namespace {

constexpr char kSeparator = '/';

}  // namespace

#endif

std::string fileNameProblem(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return "not a file name";
    if (std::any_of(name.begin(), name.end(), isPathSeparator)) return "a path separator is not allowed";
    return pathsIgnoreCase() ? windowsRule(name) : "";
}

std::string joinPath(std::string_view dir, std::string_view name) {
    std::string out(dir);
    if (dir.empty()) return std::string(name);
    // "C:" names the drive's working folder, which "C:x" is inside of.
    if (!isPathSeparator(dir.back()) && !(dir.size() == 2 && namesDrive(dir))) out += kSeparator;
    out += name;
    return out;
}

std::string cleanPath(std::string_view path) {
    std::string out = utf8Text(utf8Path(path).lexically_normal());
    return out.empty() ? "." : out;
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
    for (const auto& part : parts) out.path = joinPath(out.path, part);
    out.elements = std::move(parts);
    return out;
}

}  // namespace zelk::platform
