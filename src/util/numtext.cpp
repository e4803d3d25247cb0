/*
 * Turns doubles into text and number texts into doubles or integers. Writing splits a finite value
 * into its shortest digits and an exponent, then lays them out in fixed or exponent form. Reading
 * decimal text goes through one scanner, which reduces it to a sign, significant digits and a
 * power of ten; conversion to a double, the integer part and the comparison of two texts all start
 * from that result. Hexadecimal floats and the words for infinity and NaN are handled apart from
 * the scanner.
 */
#include "util/numtext.hpp"
#include "util/decimal_text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "util/text.hpp"

namespace zelk::util {

// v must be finite: the digit loop stops only at the 'e', which "inf" and "nan" lack. At most 17
// digits come out, so both buffers have room. Zero gives the single digit "0" with exponent 0.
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
    // from_chars accepts a minus but no plus, so only a plus is stepped over: "e+21" is read from
    // "21", "e-07" from "-07".
    std::from_chars(p + (p[1] == '+' ? 2 : 1), end, d.exp);
    return d;
}

namespace {

const char* nonFinite(double v) {
    if (std::isnan(v)) return "NaN";
    return v > 0 ? "+Inf" : "-Inf";
}

// Three layouts by the place of the point. 0.00025 has digits "25" and exp -4, so point is -3 and
// three zeros follow "0."; 1500 has "15" and point 4, so two zeros are added; 12.5 has "125" and
// point 2, so the digits are split.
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
    // For 1e-5 the buffer holds "5": a minimum of two gives "e-05", a minimum of one "e-5". Longer
    // exponents are never cut.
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
    // Zero lies below 1e-6 too, so it is excluded by hand and comes out as "0", or "-0" for a
    // negative zero.
    if (a != 0 && (a < 1e-6 || a >= 1e21)) appendExponent(out, d, 1);
    else appendFixed(out, d);
}

}  // namespace zelk::util

namespace zelk::util {

namespace {

// `lower` must already be in lower case. Comparing sizes first spares lowering a long text that
// cannot match.
bool equalsLower(std::string_view s, std::string_view lower) {
    return s.size() == lower.size() && asciiLower(s) == lower;
}

bool isDigitOf(char c, bool hex) {
    if (c >= '0' && c <= '9') return true;
    return hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
}

}  // namespace

// The one scanner of decimal number texts and what reads from it.

namespace {

// A written exponent is held up to this bound: far past any text's length, so a sum with the
// place of the point keeps its sign and its order.
constexpr int64_t kExponentBound = 1'000'000'000'000;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// The result reads as 0.D x 10^exp, where D is the digits without zeros at either end. For
// "0012.50" the digits are "12.5", count is 3 and exp is 2. The digits may still hold the point,
// which count leaves out, so readers have to skip it.
std::optional<DecimalText> scanDecimal(std::string_view t, DecimalGrammar g) {
    DecimalText d;
    const size_t n = t.size();
    size_t i = 0;
    if (i < n && (t[i] == '-' || (g.plus && t[i] == '+'))) d.negative = t[i++] == '-';
    const size_t wholeBegin = i;
    while (i < n && isDigit(t[i])) i++;
    const size_t wholeEnd = i;
    size_t fracEnd = i;  // the end of the digits, the point's included
    if (g.fraction && i < n && t[i] == '.') {
        d.fractional = true;
        i++;
        while (i < n && isDigit(t[i])) i++;
        fracEnd = i;
    }
    // The point is not counted, so "5." and ".5" pass while "." alone is refused.
    const size_t digitCount = wholeEnd - wholeBegin + (fracEnd > wholeEnd ? fracEnd - wholeEnd - 1 : 0);
    if (digitCount == 0) return std::nullopt;
    int64_t written = 0;
    if (g.fraction && i < n && (t[i] == 'e' || t[i] == 'E')) {
        d.fractional = true;
        i++;
        bool negative = false;
        if (i < n && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
        const size_t b = i;
        // Digits past the bound are still consumed but no longer added, so `written` stays below
        // 10^13 and cannot overflow however long the exponent is.
        for (; i < n && isDigit(t[i]); i++)
            if (written < kExponentBound) written = written * 10 + (t[i] - '0');
        if (i == b) return std::nullopt;
        if (negative) written = -written;
    }
    // Without g.fraction a point or an exponent is left unread and ends up refused here, like any
    // other trailing character.
    if (i != n) return std::nullopt;

    size_t first = wholeBegin;
    while (first < fracEnd && (t[first] == '0' || t[first] == '.')) first++;
    if (first == fracEnd) return d;  // zero, however written
    // The loop needs no lower bound, because a non-zero digit is known to stand at `first`.
    size_t last = fracEnd;
    while (t[last - 1] == '0' || t[last - 1] == '.') last--;
    d.digits = t.substr(first, last - first);
    const bool pointInside = wholeEnd >= first && wholeEnd < last;  // the point lies among them
    d.count = d.digits.size() - (pointInside ? 1 : 0);
    // Digits before the point, less those before the first significant one.
    const int64_t before = first < wholeEnd ? static_cast<int64_t>(first - wholeBegin)
                                            : static_cast<int64_t>(first - wholeBegin) - 1;
    // For ".0025" there are no whole digits, `first` is 3 and `before` is 2 once the point is
    // taken off, so exp is -2: 0.25 x 10^-2.
    d.exp = static_cast<int64_t>(wholeEnd - wholeBegin) - before + written;
    return d;
}

// `text` must be the text d was scanned from: d settles zeros and extreme magnitudes, and the text
// itself is converted for the rest.
std::optional<double> decimalDouble(const DecimalText& d, std::string_view text) {
    if (d.count == 0) return d.negative ? -0.0 : 0.0;
    // 0.D x 10^exp is at least 10^(exp-1): past the largest double (1.8e308) from exp 310 on,
    // below the smallest step (4.9e-324) up to exp -324. The rest is converted.
    if (d.exp > 309) return std::nullopt;
    if (d.exp < -324) return d.negative ? -0.0 : 0.0;
    // from_chars refuses a leading plus, which the scanner may have allowed.
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    double v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    // from_chars reports too large and too small with the same error, so the sign of exp tells
    // them apart: "2e308" has exp 309 and gives nothing, "1e-324" has exp -323 and gives zero.
    if (r.ec == std::errc::result_out_of_range) {
        if (d.exp > 0) return std::nullopt;
        return d.negative ? -0.0 : 0.0;
    }
    return v;
}

// `out` is written only when the result is Read.
FloatText readFloatText(std::string_view text, double& out) {
    const std::optional<DecimalText> d = scanDecimal(text, {.plus = true});
    if (!d) return FloatText::NotANumber;
    const std::optional<double> v = decimalDouble(*d, text);
    if (!v) return FloatText::OutOfRange;
    out = *v;
    return FloatText::Read;
}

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
    // A signed "nan" is not taken here and then fails in the decimal scanner.
    if (!signed_ && equalsLower(t, "nan")) return std::numeric_limits<double>::quiet_NaN();
    if (!(t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X'))) {
        double v = 0;
        // The whole of s is passed, not t, so that the sign is read again with the digits.
        if (readFloatText(s, v) != FloatText::Read) return std::nullopt;
        return v;
    }

    // Hexadecimal: digits with at most one point and a binary exponent. The place of the first
    // non-zero digit gives the value's rough power, which tells an overflow from an underflow.
    t.remove_prefix(2);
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
        if (!isDigitOf(c, true)) break;
        if (!point) intDigits++;
        if (!firstNonZero && c != '0') firstNonZero = digits;
        digits++;
    }
    if (digits == 0) return std::nullopt;
    // The power of 16 of the first non-zero digit: "0x0.08p3" has one whole digit and its 8 at
    // index 2, so lead is -2. An all-zero mantissa gets 0.
    int64_t lead = firstNonZero ? static_cast<int64_t>(intDigits) - static_cast<int64_t>(*firstNonZero) - 1 : 0;
    if (i == t.size() || (t[i] != 'p' && t[i] != 'P')) return std::nullopt;  // a hexadecimal mantissa needs its binary exponent
    int64_t exp = 0;
    size_t j = i + 1;
    bool expNegative = false;
    if (j < t.size() && (t[j] == '+' || t[j] == '-')) expNegative = t[j++] == '-';
    if (j == t.size()) return std::nullopt;
    for (; j < t.size(); j++) {
        if (t[j] < '0' || t[j] > '9') return std::nullopt;
        if (exp < kExponentBound) exp = exp * 10 + (t[j] - '0');
    }
    if (expNegative) exp = -exp;

    // from_chars in hex form takes no "0x" and no plus, so the text is rebuilt from the minus and
    // the rest: "-0x1.8p3" becomes "-1.8p3", which reads as -12.
    std::string text = negative ? "-" : "";
    text.append(t);
    double v = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::hex);
    if (r.ptr != text.data() + text.size()) return std::nullopt;
    if (r.ec == std::errc::result_out_of_range) {
        // 4 * lead + exp is roughly the value's power of two. Range errors occur only far from
        // zero, so its sign is enough to choose between nothing and a signed zero.
        if (4 * lead + exp > 0) return std::nullopt;
        return negative ? -0.0 : 0.0;
    }
    if (r.ec != std::errc()) return std::nullopt;
    return v;
}

}  // namespace zelk::util

namespace zelk::util {

// Takes the first exp digits as the whole part and pads with zeros when there are fewer: "12.5"
// gives 12, not exact, and "15e2" gives 1500, exact. With exp at most 30 the magnitude is below
// 10^30, well within 128 bits.
IntegerPart integerPartOf(const DecimalText& d) {
    IntegerPart out;
    out.negative = d.negative;
    out.fits = true;
    out.exact = true;
    if (d.count == 0) return out;
    if (d.exp > 30) {
        out.fits = false;
        out.exact = false;
        return out;
    }
    int64_t taken = 0;
    for (char c : d.digits) {
        if (c == '.') continue;
        if (taken >= d.exp) break;
        out.value = out.value * 10 + (c - '0');
        taken++;
    }
    for (; taken < d.exp; taken++) out.value *= 10;
    // The test for a negative exp comes first, since the cast would turn it into a huge size and
    // make 0.001 look exact.
    out.exact = d.exp >= 0 && d.count <= static_cast<size_t>(d.exp);
    if (out.negative) out.value = -out.value;
    return out;
}

std::optional<IntegerPart> decimalIntegerPart(std::string_view t, bool plus) {
    const std::optional<DecimalText> d = scanDecimal(t, {.plus = plus});
    if (!d) return std::nullopt;
    return integerPartOf(*d);
}

// `bits` must stay below 127 so that the shifted one fits an Int128. Eight signed bits give -128
// to 127.
bool integerFits(Int128 v, int bits, bool isSigned) {
    if (isSigned) {
        const Int128 top = Int128(1) << (bits - 1);
        return v >= -top && v < top;
    }
    return v >= 0 && v < (Int128(1) << bits);
}

namespace {

// The range is tested after the fraction is dropped, so "255.9" fits eight unsigned bits as 255
// and "-0.5" reads as 0. `out` changes only on Read.
IntegerText readInteger(std::string_view text, DecimalGrammar g, int bits, bool isSigned, Int128& out) {
    const std::optional<DecimalText> d = scanDecimal(text, g);
    if (!d) return IntegerText::NotANumber;
    const IntegerPart part = integerPartOf(*d);
    if (!part.fits || !integerFits(part.value, bits, isSigned)) return IntegerText::OutOfRange;
    out = part.value;
    return IntegerText::Read;
}

}  // namespace

IntegerText readIntegerText(std::string_view text, int bits, bool isSigned, Int128& out) {
    std::string_view word = text;
    if (!word.empty() && (word[0] == '+' || word[0] == '-')) word.remove_prefix(1);
    // Tested before the scan, which would call these words no number instead of out of range.
    if (equalsLower(word, "inf") || equalsLower(word, "infinity")) return IntegerText::OutOfRange;
    return readInteger(text, {.plus = true}, bits, isSigned, out);
}

IntegerText readDecimalInteger(std::string_view text, bool plus, int bits, bool isSigned, Int128& out) {
    return readInteger(text, {.plus = plus, .fraction = false}, bits, isSigned, out);
}

// Scanned forms have no outer zeros, so equal values agree in sign, count and exp: "1.50" and
// "15e-1" both have count 2 and exp 1, and the loop then compares 1 and 5 across the point.
bool sameDecimalValue(const DecimalText& x, std::string_view b) {
    const std::optional<DecimalText> y = scanDecimal(b, {.plus = true});
    if (!y || x.negative != y->negative || x.count != y->count || x.exp != y->exp) return false;
    // The same significant digits, a point written among either's skipped.
    size_t i = 0, j = 0;
    while (true) {
        if (i < x.digits.size() && x.digits[i] == '.') i++;
        if (j < y->digits.size() && y->digits[j] == '.') j++;
        if (i == x.digits.size() || j == y->digits.size()) return i == x.digits.size() && j == y->digits.size();
        if (x.digits[i++] != y->digits[j++]) return false;
    }
}

bool sameDecimalValue(std::string_view a, std::string_view b) {
    const std::optional<DecimalText> x = scanDecimal(a, {.plus = true});
    return x && sameDecimalValue(*x, b);
}

}  // namespace zelk::util
