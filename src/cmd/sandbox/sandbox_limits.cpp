// What the limits of quotas and region settings share: CPU and memory quantities, and the names
// --unset takes, compared without case.
#include <algorithm>
#include <optional>

#include "cmd/root/errors.hpp"
#include "cmd/sandbox/sandbox.hpp"
#include "util/numtext.hpp"
#include "util/text.hpp"
#include "util/decimal_text.hpp"

namespace zelk::cmd {

namespace {

enum class Quantity { Read, OutOfRange, NotAQuantity };

// A decimal number (sign, digits with an optional point, optional exponent) times factor,
// rounded half up, when it is not negative; out of range when the result does not fit int64.
// Read by the rule of every number text: one below the doubles' smallest step is 0.
Quantity decimalQuantity(std::string_view s, double factor, int64_t& out) {
    const std::optional<util::DecimalText> d = util::scanDecimal(s, {.plus = true});
    if (!d || (d->negative && d->count > 0)) return Quantity::NotAQuantity;
    const std::optional<double> v = util::decimalDouble(*d, s);
    if (!v) return Quantity::OutOfRange;
    const double r = *v * factor + 0.5;
    if (!(r < 9223372036854775808.0)) return Quantity::OutOfRange;
    out = static_cast<int64_t>(r);
    return Quantity::Read;
}

// A value too large for the limit is out of range, quoted as given.
Error outOfRange(const std::string& given, const char* unit) {
    return Error(util::quote(given) + " is out of range (at most 9223372036854775807 " + unit + ")");
}

}  // namespace

int64_t sbxParseMillicores(const std::string& text) {
    const std::string s = util::trimmed(text);
    int64_t v = 0;
    Quantity q = Quantity::NotAQuantity;
    if (s.ends_with('m')) {
        util::Int128 n = 0;
        switch (util::readDecimalInteger(std::string_view(s).substr(0, s.size() - 1), true, 64, true, n)) {
            case util::IntegerText::Read:
                v = static_cast<int64_t>(n);
                q = v >= 0 ? Quantity::Read : Quantity::NotAQuantity;
                break;
            case util::IntegerText::OutOfRange: q = s[0] == '-' ? Quantity::NotAQuantity : Quantity::OutOfRange; break;
            case util::IntegerText::NotANumber: break;
        }
    } else {
        q = decimalQuantity(s, 1000, v);
    }
    if (q == Quantity::OutOfRange) throw outOfRange(s, "millicores");
    if (q != Quantity::Read)
        throw Error(util::quote(s) + " is not a CPU quantity (cores such as 4, or millicores such as 4000m)");
    return v;
}

int64_t sbxParseMiB(const std::string& text) {
    const std::string given = util::trimmed(text);
    std::string s = given;
    double factor = 1;
    for (auto [suffix, f] : {std::pair{"Mi", 1.0}, std::pair{"Gi", 1024.0}, std::pair{"Ti", 1048576.0}}) {
        if (s.ends_with(suffix)) {
            s.resize(s.size() - 2);
            factor = f;
            break;
        }
    }
    int64_t v = 0;
    switch (decimalQuantity(s, factor, v)) {
        case Quantity::Read: return v;
        case Quantity::OutOfRange: throw outOfRange(given, "MiB");
        case Quantity::NotAQuantity: break;
    }
    throw Error(util::quote(s) + " is not a memory quantity (MiB, or 512Mi, 16Gi)");
}

}  // namespace zelk::cmd
