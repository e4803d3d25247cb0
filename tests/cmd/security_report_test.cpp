// The fail-on gate of supply-chain reports and their finding counts.
#include <gtest/gtest.h>

#include "api/errors.hpp"
#include "cmd/security_report/security_report.hpp"

using namespace zelk;

namespace {

// A report with the given counts (critical, high, medium, low, unknown).
api::SecurityReport counted(int64_t c, int64_t h, int64_t m, int64_t l, int64_t u = 0) {
    // The image reference is what a failed gate names in its message; the ID stands in when the
    // reference is empty.
    api::SecurityReport r;
    r.ID = "r1";
    r.ImageRef = "reg/shop:7";
    r.Counts = {c, h, m, l, u};
    return r;
}

// Runs the gate and turns its outcome into text that a table can compare: empty for a pass, the
// message for a failure. Only api::FailedError is caught, so an exception of another type fails
// the test.
std::string gateText(const std::string& failOn, std::optional<api::SecurityReport> r,
                     std::optional<api::SecurityDecision> d = std::nullopt) {
    try {
        cmd::securityGate(failOn, r, d);
        return "";
    } catch (const api::FailedError& e) {
        return e.what();
    }
}

}  // namespace

TEST(SecurityGate, Cases) {
    api::SecurityDecision blocked{.Applicable = true, .Blocked = true};
    struct Case {
        std::string failOn;
        std::optional<api::SecurityReport> report;
        std::optional<api::SecurityDecision> decision;
        std::string error;  // empty: passes
    };
    // A level takes in its own severity and those above it, and zero counts stay out of the
    // message: with 3 medium and 7 low, "medium" reports 3 medium, "low" reports both and "high"
    // passes. Unknown findings don't trip even "low". Under "policy" the decision alone counts, so
    // nine findings of each severity pass without one.
    const Case cases[] = {
        {"", std::nullopt, blocked, ""},
        {"critical", counted(0, 5, 0, 0), std::nullopt, ""},
        {"high", counted(1, 0, 0, 0), std::nullopt,
         "security check of reg/shop:7 failed: 1 critical (--fail-on high)"},
        {"High", counted(0, 2, 0, 0), std::nullopt, "security check of reg/shop:7 failed: 2 high (--fail-on High)"},
        {"medium", counted(0, 0, 3, 7), std::nullopt, "security check of reg/shop:7 failed: 3 medium (--fail-on medium)"},
        {"low", counted(0, 0, 3, 7), std::nullopt,
         "security check of reg/shop:7 failed: 3 medium, 7 low (--fail-on low)"},
        {"high", counted(0, 0, 3, 7), std::nullopt, ""},
        {"low", counted(0, 0, 0, 0, 9), std::nullopt, ""},
        {"critical", std::nullopt, std::nullopt,
         "security check of the version failed: the version has no supply-chain report"},
        {"policy", counted(9, 9, 9, 9), std::nullopt, ""},
        {"policy", counted(0, 0, 0, 0), api::SecurityDecision{.Applicable = true}, ""},
        {"policy", counted(0, 0, 0, 0), blocked,
         "security policy check of reg/shop:7 failed: the region's policy blocks this version"},
        {"policy", std::nullopt, blocked,
         "security policy check of the version failed: the region's policy blocks this version"},
    };
    for (const auto& c : cases) EXPECT_EQ(gateText(c.failOn, c.report, c.decision), c.error) << c.failOn;

    // With no image reference the message falls back to the report ID, r1.
    auto noRef = counted(1, 0, 0, 0);
    noRef.ImageRef.clear();
    EXPECT_EQ(gateText("critical", noRef), "security check of r1 failed: 1 critical (--fail-on critical)");
    EXPECT_EQ(cmd::securityCounts(std::nullopt), (std::array<std::string, 4>{"-", "-", "-", "-"}));
    // The fifth count, unknown, has no place among the four strings.
    EXPECT_EQ(cmd::securityCounts(counted(1, 2, 3, 4, 5)), (std::array<std::string, 4>{"1", "2", "3", "4"}));
}
