// What the limits of quotas and region settings share: CPU and memory quantities, and the names
// --unset takes, compared without case.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

#include "cmd/root/errors.hpp"
#include "cmd/sandbox/sandbox.hpp"
#include "util/numtext.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// [+-]digits, without the sign's "+" in `out`; false for anything else.
bool decimalInt(std::string_view s, int64_t& out) {
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    std::string_view digits = !s.empty() && s[0] == '-' ? s.substr(1) : s;
    if (digits.empty()) return false;
    for (char c : digits)
        if (!isDigit(c)) return false;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size();
}

// A decimal number (sign, digits with an optional point, optional exponent) times factor,
// rounded half up, when it is not negative and the result fits in int64.
bool decimalQuantity(std::string_view s, double factor, int64_t& out) {
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) i++;
    size_t mant = 0;
    while (i < s.size() && isDigit(s[i])) i++, mant++;
    if (i < s.size() && s[i] == '.') {
        i++;
        while (i < s.size() && isDigit(s[i])) i++, mant++;
    }
    if (mant == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        i++;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) i++;
        size_t exp = 0;
        while (i < s.size() && isDigit(s[i])) i++, exp++;
        if (exp == 0) return false;
    }
    if (i != s.size()) return false;
    // Read by the rule of every number text (not the C library's, which some read wrong for
    // long texts): a value past the doubles is no quantity, one below their smallest step is 0.
    const std::optional<double> parsed = util::parseFloat64(s);
    if (!parsed || !(*parsed >= 0) || std::isinf(*parsed)) return false;
    const double v = *parsed;
    double r = v * factor + 0.5;
    if (!(r < 9223372036854775808.0)) return false;
    out = static_cast<int64_t>(r);
    return true;
}

}  // namespace

int64_t sbxParseMillicores(const std::string& text) {
    std::string s = util::trimmed(text);
    int64_t v = 0;
    bool ok = s.ends_with('m') ? decimalInt(std::string_view(s).substr(0, s.size() - 1), v) && v >= 0
                               : decimalQuantity(s, 1000, v);
    if (!ok)
        throw Error(util::quote(s) + " is not a CPU quantity (cores such as 4, or millicores such as 4000m)");
    return v;
}

int64_t sbxParseMiB(const std::string& text) {
    std::string s = util::trimmed(text);
    double factor = 1;
    for (auto [suffix, f] : {std::pair{"Mi", 1.0}, std::pair{"Gi", 1024.0}, std::pair{"Ti", 1048576.0}}) {
        if (s.ends_with(suffix)) {
            s.resize(s.size() - 2);
            factor = f;
            break;
        }
    }
    int64_t v = 0;
    if (!decimalQuantity(s, factor, v)) throw Error(util::quote(s) + " is not a memory quantity (MiB, or 512Mi, 16Gi)");
    return v;
}


}  // namespace zelk::cmd
