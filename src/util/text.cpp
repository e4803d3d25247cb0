#include "util/text.hpp"

#include "util/casefold.hpp"
#include "util/gotext.hpp"

namespace zelk::util {

bool isSpace(int32_t r) {
    switch (r) {
        case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
        case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F:
        case 0x205F: case 0x3000:
            return true;
        default:
            return r >= 0x2000 && r <= 0x200A;
    }
}

std::string_view trimSpace(std::string_view s) {
    size_t start = 0;
    while (start < s.size()) {
        size_t len = 0;
        int32_t r = decodeRune(s, start, len);
        if (!isSpace(r)) break;
        start += len;
    }
    s.remove_prefix(start);
    // From the end: the last rune begins at the last byte that is not a continuation byte
    // (at most three back) and counts only when it is whole and reaches the end. A long text
    // is not walked through to trim its end.
    size_t end = s.size();
    while (end > 0) {
        size_t begin = end - 1;
        while (begin > 0 && end - begin < 4 && (static_cast<unsigned char>(s[begin]) & 0xC0) == 0x80) begin--;
        size_t len = 0;
        int32_t r = decodeRune(s, begin, len);
        if (begin + len != end || !isSpace(r)) break;
        end = begin;
    }
    return s.substr(0, end);
}

std::string toValidUTF8(std::string_view s) {
    // The size of the result first: a long text grown by doubling would be held twice over.
    size_t bad = 0;
    for (size_t i = 0; i < s.size();) {
        size_t len = sequenceLength(s, i);
        bad += len == 0;
        i += len == 0 ? 1 : len;
    }
    if (bad == 0) return std::string(s);
    std::string out;
    out.reserve(s.size() + 2 * bad);
    for (size_t i = 0; i < s.size();) {
        size_t len = sequenceLength(s, i);
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            i++;
        } else {
            out.append(s.substr(i, len));
            i += len;
        }
    }
    return out;
}


std::string simpleLower(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            out += static_cast<char>(lowerRune(c));
            i++;
            continue;
        }
        size_t len = 0;
        int32_t r = decodeRune(s, i, len);
        int32_t low = lowerRune(r);  // an invalid byte (-1) stays
        if (low == r) out.append(s.substr(i, len));
        else appendRune(out, low);
        i += len;
    }
    return out;
}

std::string withoutByteOrderMark(std::string text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    return text;
}

}  // namespace zelk::util
