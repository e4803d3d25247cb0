#include "util/numtext.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace zelk::util {

namespace {

// The shortest round-trip digits of |v| (no dot) and its decimal exponent: v = d.ddd × 10^exp.
struct Digits {
    bool negative = false;
    std::string digits;
    int exp = 0;
};

Digits shortestDigits(double v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<size_t>(r.ptr - buf));  // "-1.2345e+21"
    Digits d;
    if (sci.front() == '-') {
        d.negative = true;
        sci.remove_prefix(1);
    }
    size_t e = sci.find('e');
    for (char c : sci.substr(0, e))
        if (c != '.') d.digits += c;
    d.exp = std::atoi(std::string(sci.substr(e + 1)).c_str());
    return d;
}

const char* nonFinite(double v) {
    if (std::isnan(v)) return "NaN";
    return v > 0 ? "+Inf" : "-Inf";
}

std::string fixedFrom(const Digits& d) {
    std::string out = d.negative ? "-" : "";
    const std::string& digits = d.digits;
    int point = d.exp + 1;  // digits before the decimal point
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<size_t>(-point), '0');
        out += digits;
    } else if (static_cast<size_t>(point) >= digits.size()) {
        out += digits;
        out.append(static_cast<size_t>(point) - digits.size(), '0');
    } else {
        out.append(digits, 0, static_cast<size_t>(point));
        out += '.';
        out.append(digits, static_cast<size_t>(point));
    }
    return out;
}

// "d.ddde±XX" with at least `minExpDigits` exponent digits.
std::string exponentFrom(const Digits& d, int minExpDigits) {
    std::string out = d.negative ? "-" : "";
    out += d.digits[0];
    if (d.digits.size() > 1) {
        out += '.';
        out.append(d.digits, 1);
    }
    out += d.exp < 0 ? "e-" : "e+";
    std::string e = std::to_string(std::abs(d.exp));
    if (static_cast<int>(e.size()) < minExpDigits) e.insert(0, static_cast<size_t>(minExpDigits) - e.size(), '0');
    return out + e;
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
    if (!std::isfinite(v)) return nonFinite(v);
    double a = std::fabs(v);
    Digits d = shortestDigits(v);
    if (a != 0 && (a < 1e-6 || a >= 1e21)) return exponentFrom(d, 1);
    return fixedFrom(d);
}

}  // namespace zelk::util

namespace zelk::util {

namespace {

bool equalsLower(std::string_view s, std::string_view lower) {
    if (s.size() != lower.size()) return false;
    for (size_t i = 0; i < s.size(); i++) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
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
