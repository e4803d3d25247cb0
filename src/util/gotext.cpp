#include "util/gotext.hpp"
#include "util/visible.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <ostream>

#include "platform/quote.hpp"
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

namespace {

constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;

// The eight bytes at s[i].
uint64_t word(std::string_view s, size_t i) {
    uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    return w;
}

// Past the run of printable ASCII bytes (0x20 to 0x7E) that starts at i: each is one code point,
// shown as it is. Most text in cells is such a run from end to end.
size_t pastPrintable(std::string_view s, size_t i) {
    const size_t n = s.size();
    for (; i + 8 <= n; i += 8) {
        uint64_t w = word(s, i), del = w ^ (kOnes * 0x7F);
        // Any byte below 0x20, any 0x7F, any byte from 0x80 up ends the run within these eight.
        if ((((w - kOnes * 0x20) & ~w) | ((del - kOnes) & ~del) | w) & kHighs) break;
    }
    while (i < n && s[i] >= 0x20 && s[i] < 0x7F) i++;
    return i;
}

}  // namespace

size_t runeCount(std::string_view s) {
    size_t n = 0;
    for (size_t i = 0; i < s.size();) {
        // ASCII bytes count one each, eight at a time.
        if (i + 8 <= s.size() && (word(s, i) & kHighs) == 0) {
            i += 8;
            n += 8;
            continue;
        }
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            i++;
            n++;
            continue;
        }
        size_t len;
        decodeRune(s, i, len);
        i += len;
        n++;
    }
    return n;
}

std::string visible(std::string_view s, std::string_view keep) {
    std::string out;
    appendVisible(out, s, keep);
    return out;
}

void appendVisible(std::string& out, std::string_view s, std::string_view keep) {
    // Room for the text as it is, keeping the growth by doubling of many small appends.
    if (out.capacity() < out.size() + s.size()) out.reserve(std::max(out.size() + s.size(), 2 * out.capacity()));
    for (size_t i = 0; i < s.size();) {
        size_t run = pastPrintable(s, i);
        out.append(s.data() + i, run - i);
        if (run == s.size()) break;
        // One code point past the run, as platform::appendEscaped shows it.
        size_t len;
        int32_t r = decodeRune(s, run, len);
        bool control = r < 0x20 || (r >= 0x7f && r <= 0x9f);
        if (r < 0) platform::appendByteEscape(out, static_cast<unsigned char>(s[run]));
        else if (!control || (r < 0x80 && keep.find(static_cast<char>(r)) != keep.npos)) out.append(s.substr(run, len));
        else platform::appendEscape(out, r);
        i = run + len;
    }
}

void writeVisible(std::ostream& os, std::string_view s, std::string_view keep) {
    constexpr size_t kSlice = 64 * 1024;
    std::string slice;
    while (!s.empty()) {
        // A slice ends before a byte that does not continue a sequence, so no UTF-8 sequence is
        // cut in two (a sequence has at most three such bytes; a longer run is of bytes that are
        // not UTF-8, each shown on its own wherever the slice ends).
        size_t n = std::min(s.size(), kSlice);
        for (int k = 0; k < 3 && n < s.size() && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80; k++) n++;
        slice.clear();
        appendVisible(slice, s.substr(0, n), keep);
        os.write(slice.data(), static_cast<std::streamsize>(slice.size()));
        s.remove_prefix(n);
    }
}

Duration saturatingDuration(int64_t count, Duration unit) {
    int64_t ns = 0;
    if (!__builtin_mul_overflow(count, unit.count(), &ns)) return Duration(ns);
    return (count < 0) != (unit.count() < 0) ? Duration::min() : Duration::max();
}

Duration saturatingAdd(Duration a, Duration b) {
    int64_t ns = 0;
    if (!__builtin_add_overflow(a.count(), b.count(), &ns)) return Duration(ns);
    return a.count() < 0 ? Duration::min() : Duration::max();
}

}  // namespace zelk::util
