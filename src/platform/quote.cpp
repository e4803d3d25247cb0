#include "platform/quote.hpp"

#include <cstdio>

namespace zelk::platform {

int32_t decodeRune(std::string_view s, size_t i, size_t& len) {
    auto b0 = static_cast<unsigned char>(s[i]);
    len = 1;
    if (b0 < 0x80) return b0;
    int need;
    int32_t cp;
    int32_t min;
    if ((b0 & 0xE0) == 0xC0) { need = 1; cp = b0 & 0x1F; min = 0x80; }
    else if ((b0 & 0xF0) == 0xE0) { need = 2; cp = b0 & 0x0F; min = 0x800; }
    else if ((b0 & 0xF8) == 0xF0) { need = 3; cp = b0 & 0x07; min = 0x10000; }
    else return -1;
    if (i + need >= s.size()) return -1;
    for (int k = 1; k <= need; k++) {
        auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return -1;
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
    len = need + 1;
    return cp;
}

namespace {

bool isPrint(int32_t r) {
    if (r < 0x20 || r == 0x7F) return false;
    if (r < 0x7F) return true;
    if (r >= 0x80 && r <= 0xA0) return false;
    if (r == 0xAD) return false;
    if (r >= 0x200B && r <= 0x200F) return false;
    if (r >= 0x2028 && r <= 0x202E) return false;
    if (r >= 0x2060 && r <= 0x206F) return false;
    if (r == 0xFEFF) return false;
    if (r >= 0xE000 && r <= 0xF8FF) return false;
    if (r >= 0xFFF9 && r <= 0xFFFB) return false;
    if ((r & 0xFFFE) == 0xFFFE) return false;
    if (r >= 0xF0000) return false;
    return true;
}

}  // namespace

void appendEscape(std::string& out, int32_t r) {
    char tmp[16];
    switch (r) {
        case '\a': out += "\\a"; return;
        case '\b': out += "\\b"; return;
        case '\f': out += "\\f"; return;
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case '\t': out += "\\t"; return;
        case '\v': out += "\\v"; return;
        default: break;
    }
    if (r < 0x80) std::snprintf(tmp, sizeof tmp, "\\x%02x", static_cast<unsigned>(r));
    else if (r < 0x10000) std::snprintf(tmp, sizeof tmp, "\\u%04x", static_cast<unsigned>(r));
    else std::snprintf(tmp, sizeof tmp, "\\U%08x", static_cast<unsigned>(r));
    out += tmp;
}

void appendByteEscape(std::string& out, unsigned char b) {
    char tmp[8];
    std::snprintf(tmp, sizeof tmp, "\\x%02x", static_cast<unsigned>(b));
    out += tmp;
}

std::string quote(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 2);
    out += '"';
    size_t start = 0;
    // Quotes and backslashes are escaped by hand; everything else by its printability.
    for (size_t i = 0; i <= s.size(); i++) {
        if (i < s.size() && s[i] != '"' && s[i] != '\\') continue;
        appendEscaped(out, s.substr(start, i - start), isPrint);
        if (i < s.size()) {
            out += '\\';
            out += s[i];
        }
        start = i + 1;
    }
    out += '"';
    return out;
}

}  // namespace zelk::platform
