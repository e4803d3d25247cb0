/*
 * Converts between instants and calendar text, in RFC 3339 or plain date form. The parsers walk
 * the text with one index through `digits` and `expect`, turn the date into a day count and pass
 * seconds to `fromSeconds`, which clamps them to the clock's range. Both formatters go through
 * `formatWith`, with offset zero for UTC or `localOffset` for the local zone. Malformed text and
 * impossible dates give an empty optional.
 */
#include "util/timefmt.hpp"

#include <ctime>
#include <limits>

#include <fmt/format.h>

namespace zelk::util {

namespace {

using namespace std::chrono;

// Reads exactly n digits at s[i].
bool digits(std::string_view s, size_t& i, int n, int& out) {
    if (i + n > s.size()) return false;
    int v = 0;
    for (int k = 0; k < n; k++) {
        char c = s[i + k];
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    // The index and the result change only on success.
    i += n;
    out = v;
    return true;
}

bool expect(std::string_view s, size_t& i, char c) {
    if (i >= s.size() || s[i] != c) return false;
    ++i;
    return true;
}

// Seconds since the epoch of a civil date, or nothing when the date does not exist.
std::optional<int64_t> civilDays(int y, int m, int d) {
    if (m < 1 || m > 12 || d < 1) return std::nullopt;
    year_month_day ymd{year{y}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}};
    // Refuses days the month lacks, such as 2023-02-29.
    if (!ymd.ok()) return std::nullopt;
    // A count of days, negative before 1970: 1970-01-02 gives 1. Callers multiply by 86400.
    return sys_days{ymd}.time_since_epoch().count();
}

TimePoint fromSeconds(int64_t secs, int64_t nanos) {
    // system_clock counts nanoseconds in 64 bits: about 1678 to 2261.
    constexpr int64_t maxSecs = std::numeric_limits<int64_t>::max() / 1000000000 - 1;
    // Clamped before the conversion to nanoseconds, which would overflow: a date in year 9999
    // becomes `TimePoint::max()`.
    if (secs > maxSecs) return TimePoint::max();
    if (secs < -maxSecs) return TimePoint::min();
    return TimePoint{duration_cast<system_clock::duration>(seconds{secs} + nanoseconds{nanos})};
}

std::string formatWith(TimePoint t, int64_t offsetSecs) {
    auto secs = duration_cast<seconds>(t.time_since_epoch());
    // The cast rounds toward zero: half a second before the epoch gives 0, which is later than
    // `t`, so it becomes -1 and prints as 23:59:59.
    if (secs > t.time_since_epoch()) secs -= seconds{1};  // floor for times before 1970
    // Shifted before the split into day and time, so the date can change too: 23:30 UTC at +01:00
    // is 00:30 the next day.
    auto local = sys_seconds{secs} + seconds{offsetSecs};
    auto dayPoint = floor<days>(local);
    year_month_day ymd{dayPoint};
    hh_mm_ss hms{local - dayPoint};
    std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", int(ymd.year()),
                                  unsigned(ymd.month()), unsigned(ymd.day()), hms.hours().count(),
                                  hms.minutes().count(), hms.seconds().count());
    if (offsetSecs == 0) return out + "Z";
    char sign = offsetSecs < 0 ? '-' : '+';
    int64_t a = offsetSecs < 0 ? -offsetSecs : offsetSecs;
    // An offset of -12600 gives "-03:30"; odd seconds in an offset are dropped.
    return out + fmt::format("{}{:02}:{:02}", sign, a / 3600, a / 60 % 60);
}

}  // namespace

std::optional<TimePoint> parseRFC3339(std::string_view s) {
    size_t i = 0;
    int y, mo, d, h, mi, se;
    if (!digits(s, i, 4, y) || !expect(s, i, '-') || !digits(s, i, 2, mo) || !expect(s, i, '-') ||
        !digits(s, i, 2, d) || !expect(s, i, 'T') || !digits(s, i, 2, h) || !expect(s, i, ':') ||
        !digits(s, i, 2, mi) || !expect(s, i, ':') || !digits(s, i, 2, se))
        return std::nullopt;
    // A leap second, written as :60, is refused.
    if (h > 23 || mi > 59 || se > 59) return std::nullopt;
    int64_t nanos = 0;
    if (i < s.size() && (s[i] == '.' || s[i] == ',')) {
        ++i;
        int n = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            // Digits past the ninth are read but dropped, so the fraction is cut and not rounded.
            if (n < 9) nanos = nanos * 10 + (s[i] - '0');
            ++n;
            ++i;
        }
        if (n == 0) return std::nullopt;
        // Scales a short fraction to nanoseconds: ".25" is 25 after two digits, and seven more
        // steps make it 250000000.
        for (int k = n; k < 9; k++) nanos *= 10;
    }
    int64_t offset = 0;
    if (i < s.size() && s[i] == 'Z') {
        ++i;
    } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        int sign = s[i] == '-' ? -1 : 1;
        ++i;
        int oh, om;
        if (!digits(s, i, 2, oh) || !expect(s, i, ':') || !digits(s, i, 2, om)) return std::nullopt;
        if (oh > 23 || om > 59) return std::nullopt;
        offset = sign * (oh * 3600 + om * 60);
    } else {
        return std::nullopt;
    }
    if (i != s.size()) return std::nullopt;
    auto days = civilDays(y, mo, d);
    if (!days) return std::nullopt;
    // The offset is subtracted to reach UTC: 12:00:00+02:00 is 43200 - 7200 = 36000, or 10:00:00Z.
    int64_t secs = *days * 86400 + h * 3600 + mi * 60 + se - offset;
    return fromSeconds(secs, nanos);
}

// Gives midnight UTC of that day; anything after the date is refused.
std::optional<TimePoint> parseDate(std::string_view s) {
    size_t i = 0;
    int y, mo, d;
    if (!digits(s, i, 4, y) || !expect(s, i, '-') || !digits(s, i, 2, mo) || !expect(s, i, '-') ||
        !digits(s, i, 2, d) || i != s.size())
        return std::nullopt;
    auto days = civilDays(y, mo, d);
    if (!days) return std::nullopt;
    return fromSeconds(*days * 86400, 0);
}

std::string formatRFC3339(TimePoint t) { return formatWith(t, 0); }

namespace {

// Seconds east of UTC in the local zone at that instant.
int64_t localOffset(TimePoint t) {
    ::tzset();  // pick up a TZ set after start
    std::time_t tt = system_clock::to_time_t(t);
    std::tm tm{};
    if (!localtime_r(&tt, &tm)) return 0;
    // The local wall time less the UTC one (tm_gmtoff is not on every system).
    auto days = civilDays(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    if (!days) return 0;
    int64_t local = *days * 86400 + tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
    // Both sides describe one instant, so the difference is the offset in force then, daylight
    // saving included: 14:00 local at 12:00 UTC gives 7200.
    return local - static_cast<int64_t>(tt);
}

}  // namespace

std::string formatRFC3339Local(TimePoint t) { return formatWith(t, localOffset(t)); }

CivilTime localTime(TimePoint t) {
    // Floors rather than truncates, so times before 1970 keep a millisecond part from 0 to 999.
    auto ms = floor<milliseconds>(t.time_since_epoch()) + seconds{localOffset(t)};
    auto dayPoint = floor<days>(ms);
    year_month_day ymd{sys_days{dayPoint}};
    hh_mm_ss hms{ms - dayPoint};
    return CivilTime{int(ymd.year()),           unsigned(ymd.month()),
                     unsigned(ymd.day()),       int(hms.hours().count()),
                     int(hms.minutes().count()), int(hms.seconds().count()),
                     int(hms.subseconds().count())};
}

// The epoch and the lower clamp both count as unset, so a parsed year 0001 does too.
bool isZeroTime(TimePoint t) { return t == TimePoint{} || t == TimePoint::min(); }

}  // namespace zelk::util
