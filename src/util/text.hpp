// Small text helpers with Go's semantics: white-space trimming as strings.TrimSpace does it,
// and UTF-8 repair as the JSON encoder does it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ascii_case.hpp"
#include "platform/utf8.hpp"

namespace zelk::util {

// True for the code points Go's unicode.IsSpace accepts.
bool isSpace(int32_t r);

// The text without leading and trailing white space (Unicode spaces included).
std::string_view trimSpace(std::string_view s);
// trimSpace as a text of its own.
inline std::string trimmed(std::string_view s) { return std::string(trimSpace(s)); }

// True when the text is empty or only white space.
inline bool isBlank(std::string_view s) { return trimSpace(s).empty(); }

// ASCII letter case: a byte or a text with A-Z in lower (a-z in upper) case, every other byte
// as it is (platform/ascii_case.hpp).
using platform::asciiLower;
using platform::asciiUpper;
// The text with every code point in its simple lower case as util::lowerRune gives it (the
// capitals of Latin, Greek and Cyrillic, the Kelvin sign, capital I with dot above); invalid
// bytes stay.
std::string simpleLower(std::string_view s);

// The length of the UTF-8 sequence that begins at byte i of s, and whether a whole text is
// valid UTF-8: the system layer's one decoder (platform/utf8.hpp).
using platform::sequenceLength;
using platform::validUTF8;

// The text with every byte that is not part of valid UTF-8 replaced by U+FFFD.
std::string toValidUTF8(std::string_view s);

// The text of a file without the UTF-8 byte-order mark (EF BB BF) that Windows editors write at
// its start; any other text unchanged. For every file the user gives as text.
std::string withoutByteOrderMark(std::string text);

using platform::appendRune;

}  // namespace zelk::util
