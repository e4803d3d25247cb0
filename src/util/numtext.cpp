#include "util/numtext.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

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
