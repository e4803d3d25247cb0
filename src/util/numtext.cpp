#include "util/numtext.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "util/text.hpp"

namespace zelk::util {

namespace {

// The shortest round-trip digits of |v| (no dot) and its decimal exponent: v = d.ddd × 10^exp.
// Long outputs print many numbers: the digits stay in a buffer of their own.
struct Digits {
    bool negative = false;
    char digits[32];
    size_t count = 0;
    int exp = 0;
    std::string_view view() const { return {digits, count}; }
};

Digits shortestDigits(double v) {
    char buf[64];
    const char* end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific).ptr;  // "-1.2345e+21"
    const char* p = buf;
    Digits d;
    if (*p == '-') {
        d.negative = true;
        p++;
    }
    for (; *p != 'e'; p++)
        if (*p != '.') d.digits[d.count++] = *p;
    std::from_chars(p + (p[1] == '+' ? 2 : 1), end, d.exp);
    return d;
}

const char* nonFinite(double v) {
    if (std::isnan(v)) return "NaN";
    return v > 0 ? "+Inf" : "-Inf";
}

void appendFixed(std::string& out, const Digits& d) {
    if (d.negative) out += '-';
    const std::string_view digits = d.view();
    int point = d.exp + 1;  // digits before the decimal point
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<size_t>(-point), '0');
        out += digits;
    } else if (static_cast<size_t>(point) >= digits.size()) {
        out += digits;
        out.append(static_cast<size_t>(point) - digits.size(), '0');
    } else {
        out += digits.substr(0, static_cast<size_t>(point));
        out += '.';
        out += digits.substr(static_cast<size_t>(point));
    }
}

std::string fixedFrom(const Digits& d) {
    std::string out;
    appendFixed(out, d);
    return out;
}

// "d.ddde±XX" with at least `minExpDigits` exponent digits.
void appendExponent(std::string& out, const Digits& d, int minExpDigits) {
    if (d.negative) out += '-';
    out += d.digits[0];
    if (d.count > 1) {
        out += '.';
        out += d.view().substr(1);
    }
    out += d.exp < 0 ? "e-" : "e+";
    char e[16];
    const char* end = std::to_chars(e, e + sizeof e, std::abs(d.exp)).ptr;
    if (end - e < minExpDigits) out.append(static_cast<size_t>(minExpDigits - (end - e)), '0');
    out.append(e, static_cast<size_t>(end - e));
}

std::string exponentFrom(const Digits& d, int minExpDigits) {
    std::string out;
    appendExponent(out, d, minExpDigits);
    return out;
}

}  // namespace

std::string plainDecimal(double v) {
    if (!std::isfinite(v)) return nonFinite(v);
    return fixedFrom(shortestDigits(v));
}

std::string shortestGeneral(double v) {
    if (!std::isfinite(v)) return nonFinite(v);
    Digits d = shortestDigits(v);
    if (d.exp < -4 || d.exp >= 6) return exponentFrom(d, 2);
    return fixedFrom(d);
}

std::string jsonNumber(double v) {
    std::string out;
    appendJSONNumber(out, v);
    return out;
}

void appendJSONNumber(std::string& out, double v) {
    if (!std::isfinite(v)) {
        out += nonFinite(v);
        return;
    }
    double a = std::fabs(v);
    Digits d = shortestDigits(v);
    if (a != 0 && (a < 1e-6 || a >= 1e21)) appendExponent(out, d, 1);
    else appendFixed(out, d);
}

}  // namespace zelk::util

namespace zelk::util {

namespace {

bool equalsLower(std::string_view s, std::string_view lower) {
    return s.size() == lower.size() && asciiLower(s) == lower;
}

bool isDigitOf(char c, bool hex) {
    if (c >= '0' && c <= '9') return true;
    return hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
}

}  // namespace

std::optional<double> parseFloat64(std::string_view s) {
    std::string_view t = s;
    bool negative = false, signed_ = false;
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
        negative = t[0] == '-';
        signed_ = true;
        t.remove_prefix(1);
    }
    if (equalsLower(t, "inf") || equalsLower(t, "infinity"))
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    if (!signed_ && equalsLower(t, "nan")) return std::numeric_limits<double>::quiet_NaN();

    bool hex = t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X');
    if (hex) t.remove_prefix(2);
    // Mantissa: digits with at most one point. The place of the first non-zero digit gives
    // the value's rough power, which tells an overflow from an underflow when it does not fit.
    size_t i = 0, digits = 0, intDigits = 0;
    bool point = false;
    std::optional<size_t> firstNonZero;  // index among the digits
    for (; i < t.size(); i++) {
        char c = t[i];
        if (c == '.') {
            if (point) return std::nullopt;
            point = true;
            continue;
        }
        if (!isDigitOf(c, hex)) break;
        if (!point) intDigits++;
        if (!firstNonZero && c != '0') firstNonZero = digits;
        digits++;
    }
    if (digits == 0) return std::nullopt;
    int64_t lead = firstNonZero ? static_cast<int64_t>(intDigits) - static_cast<int64_t>(*firstNonZero) - 1 : 0;
    int64_t exp = 0;
    if (i < t.size()) {
        char e = t[i];
        if (hex ? (e != 'p' && e != 'P') : (e != 'e' && e != 'E')) return std::nullopt;
        size_t j = i + 1;
        bool expNegative = false;
        if (j < t.size() && (t[j] == '+' || t[j] == '-')) expNegative = t[j++] == '-';
        if (j == t.size()) return std::nullopt;
        for (; j < t.size(); j++) {
            if (t[j] < '0' || t[j] > '9') return std::nullopt;
            if (exp < 1'000'000'000) exp = exp * 10 + (t[j] - '0');
        }
        if (expNegative) exp = -exp;
    } else if (hex) {
        return std::nullopt;  // a hexadecimal mantissa needs its binary exponent
    }

    std::string text = negative ? "-" : "";
    text.append(t);
    double v = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), v,
                             hex ? std::chars_format::hex : std::chars_format::general);
    if (r.ptr != text.data() + text.size()) return std::nullopt;
    if (r.ec == std::errc::result_out_of_range) {
        int64_t magnitude = (hex ? 4 : 1) * lead + exp;
        if (magnitude > 0) return std::nullopt;
        return negative ? -0.0 : 0.0;
    }
    if (r.ec != std::errc()) return std::nullopt;
    return v;
}

}  // namespace zelk::util

namespace zelk::util {

std::optional<IntegerPart> decimalIntegerPart(std::string_view t, bool plus) {
    IntegerPart out;
    size_t i = 0;
    if (i < t.size() && (t[i] == '-' || (plus && t[i] == '+'))) out.negative = t[i++] == '-';
    const size_t wholeBegin = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') i++;
    const std::string_view whole = t.substr(wholeBegin, i - wholeBegin);
    std::string_view frac;
    if (i < t.size() && t[i] == '.') {
        const size_t b = ++i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') i++;
        frac = t.substr(b, i - b);
    }
    if (whole.empty() && frac.empty()) return std::nullopt;
    int64_t exp = 0;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        i++;
        bool expNegative = false;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) expNegative = t[i++] == '-';
        const size_t b = i;
        for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; i++)
            if (exp < 1'000'000'000'000) exp = exp * 10 + (t[i] - '0');  // far past any digit count
        if (i == b) return std::nullopt;
        if (expNegative) exp = -exp;
    }
    if (i != t.size()) return std::nullopt;

    // The digits of whole and frac as one run, the point after whole.size() + exp of them.
    const size_t count = whole.size() + frac.size();
    auto digitAt = [&](size_t k) { return k < whole.size() ? whole[k] : frac[k - whole.size()]; };
    size_t lead = 0;
    while (lead < count && digitAt(lead) == '0') lead++;
    out.fits = true;
    out.exact = true;
    if (lead == count) return out;  // zero, however written
    // Significant digits before the point.
    const int64_t point = static_cast<int64_t>(whole.size()) - static_cast<int64_t>(lead) + exp;
    if (point > 30) {
        out.fits = false;
        out.exact = false;
        return out;
    }
    for (int64_t k = 0; k < point; k++) {
        const size_t at = lead + static_cast<size_t>(k);
        out.value = out.value * 10 + (at < count ? digitAt(at) - '0' : 0);
    }
    for (size_t k = lead + static_cast<size_t>(std::max<int64_t>(point, 0)); k < count; k++)
        if (digitAt(k) != '0') {
            out.exact = false;
            break;
        }
    if (out.negative) out.value = -out.value;
    return out;
}

bool integerFits(Int128 v, int bits, bool isSigned) {
    if (isSigned) {
        const Int128 top = Int128(1) << (bits - 1);
        return v >= -top && v < top;
    }
    return v >= 0 && v < (Int128(1) << bits);
}

IntegerText readIntegerText(std::string_view text, int bits, bool isSigned, Int128& out) {
    std::string_view word = text;
    if (!word.empty() && (word[0] == '+' || word[0] == '-')) word.remove_prefix(1);
    if (equalsLower(word, "inf") || equalsLower(word, "infinity")) return IntegerText::OutOfRange;
    const std::optional<IntegerPart> part = decimalIntegerPart(text, true);
    if (!part) return IntegerText::NotANumber;
    if (!part->fits || !integerFits(part->value, bits, isSigned)) return IntegerText::OutOfRange;
    out = part->value;
    return IntegerText::Read;
}

namespace {

// A decimal number text as its sign, significant digits (no zero at either end) and the power of
// ten before the first of them: 0.d1d2... x 10^exp. Zero has no digits.
struct Decimal {
    bool negative = false;
    std::string digits;
    long long exp = 0;
};

Decimal decimalOf(std::string_view s) {
    Decimal d;
    size_t i = 0;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) d.negative = s[i++] == '-';
    long long pointExp = 0;
    bool point = false;
    for (; i < s.size(); i++) {
        const char c = s[i];
        if (c == '.') {
            point = true;
            continue;
        }
        if (c < '0' || c > '9') break;
        if (d.digits.empty() && c == '0') {
            if (point) pointExp--;
            continue;
        }
        d.digits += c;
        if (!point) pointExp++;
    }
    long long e = 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        i++;
        bool negExp = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) negExp = s[i++] == '-';
        for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; i++)
            if (e < 1000000000000LL) e = e * 10 + (s[i] - '0');  // held far past any text's length
        if (negExp) e = -e;
    }
    while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
    d.exp = d.digits.empty() ? 0 : pointExp + e;
    return d;
}

}  // namespace

bool sameDecimalValue(std::string_view a, std::string_view b) {
    const Decimal x = decimalOf(a), y = decimalOf(b);
    return x.negative == y.negative && x.digits == y.digits && x.exp == y.exp;
}

}  // namespace zelk::util
