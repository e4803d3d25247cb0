// RFC 3339 time texts: parsing (with or without fractional seconds, any offset) and writing
// in UTC or in the local zone.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace zelk::util {

using TimePoint = std::chrono::system_clock::time_point;

// Parses "2026-10-01T12:00:00Z" or "2026-10-01T12:00:00.123+02:00". Returns nothing when the
// text is not such a time. Instants outside the clock's range (before 1678 or after 2261, e.g.
// the zero time "0001-01-01T00:00:00Z" some servers send) saturate to TimePoint::min() and
// TimePoint::max().
std::optional<TimePoint> parseRFC3339(std::string_view text);

// Parses a calendar date "2026-10-01" as midnight UTC of that day.
std::optional<TimePoint> parseDate(std::string_view text);

// "2026-10-01T10:00:00Z": UTC, whole seconds.
std::string formatRFC3339(TimePoint t);

// "2026-10-01T12:00:00+02:00": the local zone, whole seconds ("Z" when the offset is 0).
std::string formatRFC3339Local(TimePoint t);

// The civil date and time of an instant in the local zone (TZ when set, else the system's).
struct CivilTime {
    int Year = 0;
    unsigned Month = 0, Day = 0;
    int Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
};
CivilTime localTime(TimePoint t);

// True for a time that stands for "no time": the clock's epoch default and the saturated
// minimum (the zero time of other systems).
bool isZeroTime(TimePoint t);

}  // namespace zelk::util
