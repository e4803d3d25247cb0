// ASCII letter case, the one fold for the words that systems and protocols compare without it
// (device names, a pipe's prefix, a program's extension, header and method names, "inf"): only
// A-Z and a-z change, every other byte stays, whatever the user's language. util re-exports it.
#pragma once

#include <string>
#include <string_view>

namespace zelk::platform {

inline char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
inline char asciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The text with the ASCII letters A-Z in lower case; every other byte stays.
inline std::string asciiLower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = asciiLower(c);
    return out;
}

// The text with the ASCII letters a-z in upper case; every other byte stays.
inline std::string asciiUpper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = asciiUpper(c);
    return out;
}

}  // namespace zelk::platform
