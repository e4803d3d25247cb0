// `sandbox usage` through Execute against the fake API.
#include <gtest/gtest.h>

#include "cmd/sandbox/sandbox.hpp"
#include "cmd/sandbox/sandbox_fixtures.hpp"
#include "support/command_test.hpp"
#include "util/json.hpp"

namespace zelk {
namespace {

using test::Reply;
using test::SandboxAdminTest;

// Date checks come before any request, and totals are built from the raw counters, not from the
// rounded cells of the table.
TEST_F(SandboxAdminTest, UsageChecksDatesAndTotals) {
    // 2026-02-30 has the right shape but is no calendar day; the others break the month range, the
    // zero padding or the four-digit year.
    for (const char* bad : {"2026-02-30", "2026-2-1", "2026-13-01", "26-02-01"}) {
        t.clear();
        EXPECT_EQ(t.run({"sandbox", "usage", "--from", bad}), 2) << bad;
        EXPECT_NE(t.errText().find("--from and --to are dates such as 2026-10-01"), std::string::npos);
    }
    EXPECT_EQ(api.Requests().size(), 0u);
    // 7200000000 / (1000 * 3600000) gives 2.00 core-hours, and 3686400000 / (1024 * 3600000) gives
    // 1.00 GiB-hours. A row shows its time in the largest unit, so 5400 s reads 1h, yet the total
    // is 5400 + 1800 = 7200 s, or 2h. The second record lacks a region and both counters, hence
    // "-" and 0.00.
    api.On("GET", "/sandbox-usage",
           Reply::json(200, R"({"data":[{"record_date":"2026-02-01","region_id":"r1","sandbox_count":3,
               "sandbox_seconds":5400,"cpu_mc_ms":7200000000,"memory_mib_ms":3686400000},
               {"record_date":"2026-02-02","sandbox_count":1,"sandbox_seconds":1800}]})"));
    t.clear();
    // 2024 is a leap year, so this day is accepted; an absent --to is left out of the query.
    EXPECT_EQ(t.run({"sandbox", "usage", "--from", "2024-02-29"}), 0);
    auto r = api.Last();
    EXPECT_EQ(r.Params("from"), std::vector<std::string>{"2024-02-29"});
    EXPECT_TRUE(r.Params("to").empty());
    EXPECT_EQ(t.outText(),
              "DATE         REGION   SANDBOXES   TIME   CPU CORE-HOURS   MEMORY GIB-HOURS\n"
              "2026-02-01   r1       3           1h     2.00             1.00\n"
              "2026-02-02   -        1           30m    0.00             0.00\n"
              "Total: 2h, 2.00 CPU core-hours, 1.00 memory GiB-hours\n");
}

// Counts at the top of the range: each time and the total show the longest duration, and the
// totals are not wrapped by the sum.
TEST_F(SandboxAdminTest, UsageCountsAtTheTopDoNotWrap) {
    // One row is 2562047788.015 core-hours. Twice that is 5124095576.03, while adding the two
    // rounded cells would give .04.
    api.On("GET", "/sandbox-usage",
           Reply::json(200, R"({"data":[{"record_date":"2026-02-01","sandbox_count":1,
               "sandbox_seconds":9223372036854775807,"cpu_mc_ms":9223372036854775807,"memory_mib_ms":0},
               {"record_date":"2026-02-02","sandbox_count":1,"sandbox_seconds":9223372036854775807,
               "cpu_mc_ms":9223372036854775807,"memory_mib_ms":0}]})"));
    EXPECT_EQ(t.run({"sandbox", "usage"}), 0) << t.errText();
    EXPECT_EQ(t.outText(),
              "DATE         REGION   SANDBOXES   TIME      CPU CORE-HOURS   MEMORY GIB-HOURS\n"
              "2026-02-01   -        1           106751d   2562047788.02    0.00\n"
              "2026-02-02   -        1           106751d   2562047788.02    0.00\n"
              "Total: 106751d, 5124095576.03 CPU core-hours, 0.00 memory GiB-hours\n");
}

}  // namespace
}  // namespace zelk
