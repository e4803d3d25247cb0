// std::filesystem paths to and from the program's own texts, which are UTF-8. A path built from
// a plain std::string reads it in the ANSI code page on Windows, so a name outside that page
// (a user "Jürgen", a folder "日本") would name another file: build and read paths only here.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace zelk::platform {

// The path that the UTF-8 text names.
inline std::filesystem::path utf8Path(std::string_view text) {
    return std::filesystem::path(std::u8string_view(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

// The path as UTF-8 text.
inline std::string utf8Text(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

// The path as UTF-8 text with "/" between its names on every system.
inline std::string utf8GenericText(const std::filesystem::path& path) {
    const std::u8string text = path.generic_u8string();
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

}  // namespace zelk::platform
