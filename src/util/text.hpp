// Small text helpers with Go's semantics: white-space trimming as strings.TrimSpace does it,
// and UTF-8 repair as the JSON encoder does it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zelk::util {

// True for the code points Go's unicode.IsSpace accepts.
bool isSpace(int32_t r);

// The text without leading and trailing white space (Unicode spaces included).
std::string_view trimSpace(std::string_view s);
// trimSpace as a text of its own.
inline std::string trimmed(std::string_view s) { return std::string(trimSpace(s)); }

// True when the text is empty or only white space.
inline bool isBlank(std::string_view s) { return trimSpace(s).empty(); }

// The text with the ASCII letters A-Z in lower case; every other byte stays.
std::string asciiLower(std::string s);
// The text with every code point in its simple lower case as util::lowerRune gives it (the
// capitals of Latin, Greek and Cyrillic, the Kelvin sign, capital I with dot above); invalid
// bytes stay.
std::string simpleLower(std::string_view s);

// The length of the UTF-8 sequence that begins at byte i of s: 1 for an ASCII byte, 2 to 4 for a
// whole valid sequence, 0 when the byte there begins none (a stray, cut or overlong byte, an
// encoded surrogate).
size_t sequenceLength(std::string_view s, size_t i);

// True when the whole text is valid UTF-8.
bool validUTF8(std::string_view s);

// The text with every byte that is not part of valid UTF-8 replaced by U+FFFD.
std::string toValidUTF8(std::string_view s);

// The text of a file without the UTF-8 byte-order mark (EF BB BF) that Windows editors write at
// its start; any other text unchanged. For every file the user gives as text.
std::string withoutByteOrderMark(std::string text);

// Appends the UTF-8 form of code point r (at most U+10FFFF) to out.
void appendRune(std::string& out, int32_t r);

}  // namespace zelk::util
