// The readers of the strategy flags: --strategy of deploy and rollback, and the option flags of
// `zelk strategy set`.
#include <cctype>
#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>

#include "cmd/errors.hpp"
#include "cmd/strategy/strategy.hpp"
#include "projectfile/deploy_section.hpp"
#include "util/gotext.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace {

using util::trimmed;

// One trailing "%" removed, then trimmed again.
std::string withoutPercent(std::string_view s) {
    // The second trim handles a space before the sign: "50 %" becomes "50 " and then "50". Only
    // one sign is removed, so "50%%" keeps one and fails as a number.
    std::string t = trimmed(s);
    if (!t.empty() && t.back() == '%') t.pop_back();
    return trimmed(t);
}

// A whole decimal number with an optional sign, as the whole text.
std::optional<int64_t> wholeNumber(std::string_view s) {
    // std::from_chars reads a minus but not a plus, so the plus is removed by hand. "+-5" is
    // refused here, since the rest would otherwise read as -5.
    if (!s.empty() && s[0] == '+') {
        s.remove_prefix(1);
        if (!s.empty() && s[0] == '-') return std::nullopt;
    }
    int64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The number must fill the whole text: "15m" stops at the "m" and gives no value, as do empty
    // text and a number too large for 64 bits.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// A duration that is a whole number of `unit`, counted in that unit.
template <class Unit>
std::optional<int64_t> wholeDuration(const std::string& s) {
    Duration d;
    try {
        d = util::parseDuration(s);
    } catch (const std::exception&) {
        // An unreadable duration becomes an empty result, so the caller can write a usage error
        // that names its own flag.
        return std::nullopt;
    }
    // A remainder means the duration can't be given exactly in this unit: in minutes "90s" is
    // refused, while "1h" gives 60.
    if (d % Unit(1) != Duration::zero()) return std::nullopt;
    return std::chrono::duration_cast<Unit>(d).count();
}

}  // namespace

std::string strategyFlag(const std::string& value) {
    if (util::trimSpace(value).empty()) return "";
    auto [canon, known] = projectfile::NormalizeStrategy(value);
    if (!known)
        throw usageErrorf("--strategy {} is not a deploy strategy (direct, blue-green or canary)", util::quote(value));
    return canon;
}

bool offValue(const std::string& text) {
    std::string s = trimmed(text);
    // std::tolower is undefined for negative values other than EOF, which a plain char can hold
    // for non-ASCII bytes, hence the cast to unsigned char.
    for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s.empty() || s == "off" || s == "none" || s == "null";
}

int64_t parseMinutes(const std::string& flag, const std::string& text, int64_t lowest, int64_t highest) {
    std::string s = trimmed(text);
    // A bare number is tried first and already counts as minutes; only other text is read as a
    // duration. "15" and "15m" both give 15, and "1h30m" gives 90.
    std::optional<int64_t> minutes = wholeNumber(s);
    if (!minutes) minutes = wholeDuration<std::chrono::minutes>(s);
    if (!minutes)
        throw usageErrorf("{} {} is not minutes or a duration of whole minutes such as 15m", flag, util::quote(s));
    if (*minutes < lowest || *minutes > highest)
        throw usageErrorf("{} must be between {} and {} minutes", flag, lowest, highest);
    return *minutes;
}

std::vector<int64_t> parseSteps(const std::string& text) {
    std::vector<int64_t> steps;
    size_t start = 0;
    while (true) {
        size_t comma = text.find(',', start);
        // For the last part comma is npos, and substr cuts the oversized length at the end of the
        // text.
        std::string part = withoutPercent(std::string_view(text).substr(start, comma - start));
        auto v = wholeNumber(part);
        // Empty parts fail here, so "10,,50" and a trailing comma as in "10,50," are refused.
        if (!v) throw usageErrorf("--steps {} is not a list of percentages such as 10,50,100", util::quote(text));
        steps.push_back(*v);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    try {
        // The rules for the list as a whole are checked once all steps are read.
        projectfile::ValidateCanarySteps(steps);
    } catch (const std::exception& e) {
        throw usageErrorf("--steps {}", e.what());
    }
    return steps;
}

api::Nullable<double> parseErrorRate(const std::string& text) {
    if (offValue(text)) return api::Nullable<double>::MakeNull();
    std::string s = withoutPercent(text);
    std::string_view digits = s;
    // As in wholeNumber, std::from_chars would refuse a leading plus. "+2.5%" arrives here as
    // "+2.5" and gives 2.5.
    if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
    double v = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    // Not-a-number would slip through both bounds.
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || !std::isfinite(v) ||
        v < 0 || v > 100)
        throw usageError("--max-error-rate must be a percentage between 0 and 100, or off");
    return api::Nullable<double>::Of(v);
}

api::Nullable<int64_t> parseP95(const std::string& text) {
    if (offValue(text)) return api::Nullable<int64_t>::MakeNull();
    std::string s = trimmed(text);
    std::optional<int64_t> ms = wholeNumber(s);
    if (!ms) ms = wholeDuration<std::chrono::milliseconds>(s);
    if (!ms) throw usageErrorf("--max-p95 {} is not milliseconds or a duration such as 800ms", util::quote(s));
    // The upper bound is ten minutes in milliseconds. "1.5s" becomes 1500 and passes, while 0 is
    // refused; only off removes the limit.
    if (*ms < 1 || *ms > 600000) throw usageError("--max-p95 must be between 1 ms and 10 minutes");
    return api::Nullable<int64_t>::Of(*ms);
}

}  // namespace zelk::cmd
