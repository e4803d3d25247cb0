/*
 * Turns durations, epoch times, percentages and body markers into short table texts, and parses
 * header and duration flags into checked values. Numbers for obsMs and decimalShort pass through
 * decimalFixed, which rounds on decimal digits rather than on the binary value, and may then lose
 * trailing zeros. Clock texts convert epoch milliseconds to local time first. Bad flag values end
 * in usage errors. The functions share no state and can be called in any order.
 */
#include "cmd/observability_views/obs_text.hpp"

#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "api/observability/attrs.hpp"
#include "output/printer.hpp"
#include "cmd/root/errors.hpp"
#include "util/numtext.hpp"
#include "util/text.hpp"
#include "util/timefmt.hpp"

namespace zelk::cmd {

namespace {

std::string trimZeros(std::string s) {
    // Without a point the zeros are significant: "100" must not become "1". With one, the loop
    // below stops at the point at the latest.
    if (s.find('.') == std::string::npos) return s;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s;
}

util::CivilTime civil(int64_t epochMs) {
    return util::localTime(util::TimePoint{std::chrono::milliseconds{epochMs}});
}

}  // namespace

std::string decimalFixed(double v, int shift, int places) {
    if (!std::isfinite(v)) return fmt::format("{}", v);
    const util::Digits d = util::shortestDigits(v);
    const bool neg = d.negative;
    const char* digits = d.digits;
    const size_t count = d.count;
    const int exp = d.exp;

    // value = 0.<digits> * 10^(exp+1); `keep` digits survive at 10^-places.
    const int keep = exp + 1 + shift + places;
    std::string n;
    bool up = false;
    // With `keep` at 0 the first digit alone decides: 0.006 at two places gives 0.01. Below 0 the
    // value is under half a unit and becomes zero.
    if (keep <= 0) {
        n = "0";
        up = keep == 0 && digits[0] >= '5';
    } else {
        const auto k = static_cast<size_t>(keep);
        n.assign(digits, std::min(k, count));
        n.append(k - n.size(), '0');
        // The `k < count` test also keeps the read inside the digits; when all of them are kept,
        // nothing is left to round.
        up = k < count && digits[k] >= '5';
    }
    if (up) {
        // Carries through nines: 999.96 at one place keeps "9999", rounds to "0000" and gains a
        // leading 1, giving 1000.0.
        int i = static_cast<int>(n.size()) - 1;
        while (i >= 0 && n[i] == '9') n[i--] = '0';
        if (i < 0) n.insert(n.begin(), '1');
        else n[i]++;
    }
    const auto decimals = static_cast<size_t>(places);
    // Guarantees a digit before the point: "1" with two decimals becomes "001", hence 0.01.
    if (n.size() <= decimals) n.insert(0, decimals + 1 - n.size(), '0');
    // Zero reads as 0e+00, which leaves spare leading zeros once the point moves.
    const size_t whole = n.size() - decimals;
    size_t lead = 0;
    while (lead + 1 < whole && n[lead] == '0') lead++;
    std::string out;
    // A negative value that rounds to zero loses its sign: -0.001 at two places prints 0.00.
    if (neg && n.find_first_not_of('0') != std::string::npos) out += '-';
    out.append(n, lead, whole - lead);
    if (places > 0) {
        out += '.';
        out.append(n, whole, decimals);
    }
    return out;
}

std::string obsMs(double ms) {
    if (ms < 1) return decimalFixed(ms, 0, 2) + "ms";
    if (ms < 1000) return trimZeros(decimalFixed(ms, 0, 1)) + "ms";
    return trimZeros(decimalFixed(ms, -3, 2)) + "s";
}

std::string decimalShort(double v, int shift, int places) { return trimZeros(decimalFixed(v, shift, places)); }

std::string obsClock(int64_t epochMs) {
    if (epochMs <= 0) return "-";
    auto c = civil(epochMs);
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", c.Year, c.Month, c.Day, c.Hour, c.Minute, c.Second);
}

std::string obsTimeOfDay(int64_t epochMs) {
    auto c = civil(epochMs);
    return fmt::format("{:02}:{:02}:{:02}.{:03}", c.Hour, c.Minute, c.Second, c.Millisecond);
}

void obsHeaderNotes(output::TableWriter& t, const api::ObsAttrs& headers) {
    if (headers.empty()) {
        t.Note("  -");
        return;
    }
    for (const auto& name : headers.Keys()) t.Note("  {}: {}", name, headers.String(name));
}

std::string obsCut(bool truncated, bool base64) {
    if (!truncated && !base64) return "";
    if (truncated && base64) return " (base64, truncated)";
    return base64 ? " (base64)" : " (truncated)";
}

std::map<std::string, std::string> obsHeaders(const std::vector<std::string>& values) {
    std::map<std::string, std::string> out;
    for (const auto& v : values) {
        auto colon = v.find(':');
        std::string name(colon == std::string::npos ? "" : util::trimSpace(std::string_view(v).substr(0, colon)));
        // A missing colon also yields an empty name, so it throws here and `colon + 1` below is
        // never computed from npos.
        if (name.empty()) throw usageErrorf("--header {} is not Name: value", util::quote(v));
        out[name] = std::string(util::trimSpace(std::string_view(v).substr(colon + 1)));
    }
    return out;
}

int64_t obsSeconds(const std::string& flag, Duration d, int64_t min, int64_t max) {
    // Refuses 1500ms instead of letting the cast below cut it to 1s.
    if (d.count() % std::chrono::nanoseconds(std::chrono::seconds(1)).count() != 0)
        throw usageErrorf("{} must be whole seconds", flag);
    int64_t s = std::chrono::duration_cast<std::chrono::seconds>(d).count();
    if (s < min || s > max) throw usageErrorf("{} must be between {}s and {}s", flag, min, max);
    return s;
}

std::string obsPercent(const std::optional<double>& v) { return v ? util::plainDecimal(*v) + "%" : "-"; }

}  // namespace zelk::cmd
