// The texts the observability commands share: milliseconds and clock times.
#include <gtest/gtest.h>

#include "cmd/observability_views/obs_text.hpp"
#include "support/test_app.hpp"

using namespace zelk;

// Pins how durations and clock times print: the unit of a duration is chosen before rounding, so
// 999.96 gives "1000ms" while 1000 gives "1s", and values below 1, negatives included, keep two
// decimals.
TEST(ObsText, Milliseconds) {
    const std::pair<double, const char*> cases[] = {
        {0, "0.00ms"},      {0.004, "0.00ms"},   {0.005, "0.01ms"},  {0.25, "0.25ms"},  {-3, "-3.00ms"},
        {1, "1ms"},         {1.25, "1.3ms"},     {1.15, "1.2ms"},    {12, "12ms"},      {12.5, "12.5ms"},
        {999.94, "999.9ms"}, {999.96, "1000ms"}, {1000, "1s"},       {1234, "1.23s"},   {1235, "1.24s"},
        {1999, "2s"},       {1500, "1.5s"},      {123456.789, "123.46s"},
    };
    for (const auto& [ms, want] : cases) EXPECT_EQ(cmd::obsMs(ms), want) << ms;
}

TEST(ObsText, ClockTimesInTheLocalZone) {
    test::EnvGuard tz{"TZ", "CET-1"};
    const int64_t ms = 1790856189042;  // 2026-10-01T12:03:09.042Z
    EXPECT_EQ(cmd::obsClock(ms), "2026-10-01 13:03:09");
    EXPECT_EQ(cmd::obsTimeOfDay(ms), "13:03:09.042");
    EXPECT_EQ(cmd::obsClock(0), "-");
    EXPECT_EQ(cmd::obsClock(-5), "-");
    // Changes the zone in mid-test: the same instant must now read an hour earlier, so the zone
    // may not be cached.
    test::EnvGuard utc{"TZ", "UTC0"};
    EXPECT_EQ(cmd::obsClock(ms), "2026-10-01 12:03:09");
}
