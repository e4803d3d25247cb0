// The one UTF-8 decoder and its encoder: every reading of the program's texts as characters
// (quoting, trimming, the JSON reader's repair, archive entry names, file names on Windows) goes
// through it, so a text is valid or not in one way everywhere. util re-exports it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zelk::platform {

// Decodes one UTF-8 code point at s[i]; returns the code point and sets `len`, or returns -1
// with `len` 1 where no whole valid sequence begins (a stray or cut byte, an overlong form, an
// encoded surrogate, past U+10FFFF).
int32_t decodeRune(std::string_view s, size_t i, size_t& len);

// The length of the UTF-8 sequence that begins at byte i of s: 1 for an ASCII byte, 2 to 4 for a
// whole valid sequence, 0 when the byte there begins none.
size_t sequenceLength(std::string_view s, size_t i);

// The offset of the first byte where no whole valid sequence begins; npos for valid UTF-8.
size_t firstInvalidUTF8(std::string_view s);

// True when the whole text is valid UTF-8.
bool validUTF8(std::string_view s);

// True when the text holds a C0 or C1 control character, DEL, or a byte that is not UTF-8: a
// terminal acts on it or shows something else in its place.
bool holdsControl(std::string_view s);

// Appends the UTF-8 form of code point r (at most U+10FFFF) to out.
void appendRune(std::string& out, int32_t r);

}  // namespace zelk::platform
