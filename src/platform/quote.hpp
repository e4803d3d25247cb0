// Double-quoted text with escapes, for the messages that name a program or an address. It lives
// here because the system layer words its own errors with it; util re-exports it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/utf8.hpp"

namespace zelk::platform {

// The escape of a code point that is not shown as it is: \a \b \f \n \r \t \v, else \xNN
// below 0x80, \uXXXX or \UXXXXXXXX.
void appendEscape(std::string& out, int32_t r);

// A byte that is not valid UTF-8, as \xNN.
void appendByteEscape(std::string& out, unsigned char b);

// Walks the text and appends each code point as it is when `shown` says so, else escaped; an
// invalid byte as \xNN.
template <class Shown>
void appendEscaped(std::string& out, std::string_view s, Shown shown) {
    for (size_t i = 0; i < s.size();) {
        size_t len;
        int32_t r = decodeRune(s, i, len);
        if (r < 0) appendByteEscape(out, static_cast<unsigned char>(s[i]));
        else if (shown(r)) out.append(s.substr(i, len));
        else appendEscape(out, r);
        i += len;
    }
}

// Double-quoted with backslash escapes: \" \\ \n \t..., \uXXXX for other non-printable code
// points and \xNN for bytes that are not valid UTF-8.
std::string quote(std::string_view text);

}  // namespace zelk::platform
