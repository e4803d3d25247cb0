/*
 * Builds double-quoted text that stays readable on one line: quote splits its input at quotes and
 * backslashes and hands the pieces between them to appendEscaped, which consults isPrint and calls
 * back into the two escape writers here for whatever must not appear raw.
 */
#include "platform/quote.hpp"

#include <cstdio>

namespace zelk::platform {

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
    // Catches the last two code points of every plane: 0x1FFFE and 0x1FFFF both mask to 0xFFFE.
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
        // The pass at i == s.size() flushes the tail. For a"b, i = 1 appends a and \", then i = 3
        // appends b. Cutting at these ASCII bytes cannot split a multi-byte UTF-8 sequence.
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
