// The duration cells of sandbox tables.
#include <gtest/gtest.h>

#include <limits>

#include "cmd/sandbox/sandbox.hpp"
#include "support/command_test.hpp"
#include "util/json.hpp"

namespace zelk {
namespace {

using test::Reply;

TEST(SandboxQuantities, DurationTexts) {
    const std::pair<int64_t, std::string> cases[] = {
        {0, "-"},   {-5, "-"},      {45, "45s"},    {60, "1m"},        {90, "1m30s"},
        {600, "10m"}, {3600, "1h"}, {3660, "1h1m"}, {3601, "1h0m1s"}, {86400, "24h"},
        // The server's count past what a duration holds shows the longest one, not a wrapped one.
        {std::numeric_limits<int64_t>::max(), "2562047h47m16.854775807s"},
    };
    for (const auto& [secs, want] : cases) EXPECT_EQ(cmd::sbxDuration(secs), want) << secs;
}

}  // namespace
}  // namespace zelk
