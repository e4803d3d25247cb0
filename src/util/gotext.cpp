#include "util/gotext.hpp"
#include "util/visible.hpp"

#include <cstdio>
#include <limits>

#include "util/errors.hpp"

namespace zelk::util {

namespace {

// Writes v / 10^prec's fraction into buf ending at w, omitting trailing zeros.
size_t fmtFrac(char* buf, size_t w, uint64_t& v, int prec) {
    bool print = false;
    for (int i = 0; i < prec; i++) {
        int digit = static_cast<int>(v % 10);
        print = print || digit != 0;
        if (print) buf[--w] = static_cast<char>('0' + digit);
        v /= 10;
    }
    if (print) buf[--w] = '.';
    return w;
}

size_t fmtInt(char* buf, size_t w, uint64_t v) {
    if (v == 0) {
        buf[--w] = '0';
    } else {
        while (v > 0) {
            buf[--w] = static_cast<char>('0' + v % 10);
            v /= 10;
        }
    }
    return w;
}

}  // namespace

std::string formatDuration(Duration d) {
    char buf[40];
    size_t w = sizeof buf;
    int64_t n = d.count();
    bool neg = n < 0;
    uint64_t u = neg ? (~static_cast<uint64_t>(n) + 1) : static_cast<uint64_t>(n);
    if (u < 1000000000ULL) {
        int prec = 0;
        buf[--w] = 's';
        if (u == 0) return "0s";
        if (u < 1000ULL) {
            prec = 0;
            buf[--w] = 'n';
        } else if (u < 1000000ULL) {
            prec = 3;
            // "µ" in UTF-8
            buf[--w] = '\xb5';
            buf[--w] = '\xc2';
        } else {
            prec = 6;
            buf[--w] = 'm';
        }
        w = fmtFrac(buf, w, u, prec);
        w = fmtInt(buf, w, u);
    } else {
        buf[--w] = 's';
        w = fmtFrac(buf, w, u, 9);
        w = fmtInt(buf, w, u % 60);
        u /= 60;
        if (u > 0) {
            buf[--w] = 'm';
            w = fmtInt(buf, w, u % 60);
            u /= 60;
            if (u > 0) {
                buf[--w] = 'h';
                w = fmtInt(buf, w, u);
            }
        }
    }
    if (neg) buf[--w] = '-';
    return std::string(buf + w, sizeof buf - w);
}

Duration parseDuration(std::string_view orig) {
    auto invalid = [&]() { return Error("time: invalid duration " + quote(orig)); };
    std::string_view s = orig;
    bool neg = false;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        neg = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s == "0") return Duration(0);
    if (s.empty()) throw invalid();
    uint64_t total = 0;
    const uint64_t max = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    while (!s.empty()) {
        if (!(s[0] == '.' || (s[0] >= '0' && s[0] <= '9'))) throw invalid();
        // integer part
        uint64_t v = 0;
        size_t i = 0;
        bool overflow = false;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            if (v > (max - (s[i] - '0')) / 10) overflow = true;
            else v = v * 10 + (s[i] - '0');
            i++;
        }
        if (overflow) throw invalid();
        bool pre = i > 0;
        s.remove_prefix(i);
        uint64_t f = 0;
        double scale = 1;
        bool post = false;
        if (!s.empty() && s[0] == '.') {
            s.remove_prefix(1);
            size_t j = 0;
            while (j < s.size() && s[j] >= '0' && s[j] <= '9') {
                if (f <= (max - 9) / 10) {  // drop digits that no longer fit
                    f = f * 10 + (s[j] - '0');
                    scale *= 10;
                }
                j++;
            }
            post = j > 0;
            s.remove_prefix(j);
        }
        if (!pre && !post) throw invalid();
        size_t k = 0;
        while (k < s.size() && s[k] != '.' && !(s[k] >= '0' && s[k] <= '9')) k++;
        if (k == 0) throw Error("time: missing unit in duration " + quote(orig));
        std::string_view unit = s.substr(0, k);
        s.remove_prefix(k);
        uint64_t mult;
        if (unit == "ns") mult = 1;
        else if (unit == "us" || unit == "\xc2\xb5s" || unit == "\xce\xbcs") mult = 1000;
        else if (unit == "ms") mult = 1000000;
        else if (unit == "s") mult = 1000000000ULL;
        else if (unit == "m") mult = 60ULL * 1000000000ULL;
        else if (unit == "h") mult = 3600ULL * 1000000000ULL;
        else throw Error("time: unknown unit " + quote(unit) + " in duration " + quote(orig));
        if (v > max / mult) throw invalid();
        v *= mult;
        if (f > 0) {
            v += static_cast<uint64_t>(static_cast<double>(f) * (static_cast<double>(mult) / scale));
            if (v > max) throw invalid();
        }
        total += v;
        if (total > max) throw invalid();
    }
    int64_t r = static_cast<int64_t>(total);
    return Duration(neg ? -r : r);
}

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

size_t runeCount(std::string_view s) {
    size_t n = 0;
    for (size_t i = 0; i < s.size();) {
        size_t len;
        decodeRune(s, i, len);
        i += len;
        n++;
    }
    return n;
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

// The escape of a code point that is not shown as it is: \a \b \f \n \r \t \v, else \xNN
// below 0x80, \uXXXX or \UXXXXXXXX.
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

// Walks the text and appends each code point as it is or escaped; an invalid byte as \xNN.
template <class Shown>
void appendEscaped(std::string& out, std::string_view s, Shown shown) {
    char tmp[8];
    for (size_t i = 0; i < s.size();) {
        size_t len;
        int32_t r = decodeRune(s, i, len);
        if (r < 0) {
            std::snprintf(tmp, sizeof tmp, "\\x%02x", static_cast<unsigned char>(s[i]));
            out += tmp;
        } else if (shown(r)) {
            out.append(s.substr(i, len));
        } else {
            appendEscape(out, r);
        }
        i += len;
    }
}

}  // namespace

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

std::string visible(std::string_view s, std::string_view keep) {
    std::string out;
    out.reserve(s.size());
    appendEscaped(out, s, [&](int32_t r) {
        bool control = r < 0x20 || (r >= 0x7f && r <= 0x9f);
        return !control || (r < 0x80 && keep.find(static_cast<char>(r)) != keep.npos);
    });
    return out;
}

}  // namespace zelk::util
