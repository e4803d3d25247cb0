// UTF-8 text to std::filesystem paths and back. The narrow forms of std::filesystem use the
// ANSI code page on Windows, so every conversion goes through char8_t, which is UTF-8 on both.
#pragma once

#include <filesystem>
#include <string>

namespace zelk::platform {

inline std::filesystem::path fsPath(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string utf8Of(const std::filesystem::path& p) {
    const std::u8string u = p.u8string();
    return std::string(u.begin(), u.end());
}

}  // namespace zelk::platform
