/*
 * Turns bytes into code points and back, and answers questions about a text by walking it one
 * sequence at a time. The checks all rest on decodeRune, which sets a length of at least 1 even on
 * failure, so a walk can step over a bad byte. sequenceLength turns that failure into 0, at which
 * the validity check stops. Callers must pass an index inside the text, since the first byte is
 * read unchecked.
 */
#include "platform/utf8.hpp"

namespace zelk::platform {

int32_t decodeRune(std::string_view s, size_t i, size_t& len) {
    auto b0 = static_cast<unsigned char>(s[i]);
    len = 1;
    if (b0 < 0x80) return b0;
    int need;
    int32_t cp;
    // The smallest code point that needs this many bytes; anything below it is an overlong form.
    int32_t min;
    if ((b0 & 0xE0) == 0xC0) { need = 1; cp = b0 & 0x1F; min = 0x80; }
    else if ((b0 & 0xF0) == 0xE0) { need = 2; cp = b0 & 0x0F; min = 0x800; }
    else if ((b0 & 0xF8) == 0xF0) { need = 3; cp = b0 & 0x07; min = 0x10000; }
    else return -1;
    // The last continuation byte sits at i + need, so that index must lie inside the text.
    if (i + need >= s.size()) return -1;
    for (int k = 1; k <= need; k++) {
        auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return -1;
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    // C0 80 decodes to 0, below its minimum of 0x80, and is refused here.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
    len = need + 1;
    return cp;
}

size_t sequenceLength(std::string_view s, size_t i) {
    if (static_cast<unsigned char>(s[i]) < 0x80) return 1;
    size_t len = 0;
    return decodeRune(s, i, len) < 0 ? 0 : len;
}

size_t firstInvalidUTF8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        size_t len = sequenceLength(s, i);
        if (len == 0) return i;
        i += len;
    }
    return std::string_view::npos;
}

bool validUTF8(std::string_view s) { return firstInvalidUTF8(s) == std::string_view::npos; }

bool holdsControl(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        size_t len;
        const int32_t r = decodeRune(s, i, len);
        // The first test also catches the -1 of an invalid byte.
        if (r < 0x20 || (r >= 0x7f && r <= 0x9f)) return true;
        i += len;
    }
    return false;
}

void appendRune(std::string& out, int32_t r) {
    if (r < 0x80) {
        out += static_cast<char>(r);
    } else if (r < 0x800) {
        out += static_cast<char>(0xC0 | (r >> 6));
        out += static_cast<char>(0x80 | (r & 0x3F));
    } else if (r < 0x10000) {
        // 0x20AC is written as E2 82 AC.
        out += static_cast<char>(0xE0 | (r >> 12));
        out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (r & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (r >> 18));
        out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (r & 0x3F));
    }
}

}  // namespace zelk::platform
