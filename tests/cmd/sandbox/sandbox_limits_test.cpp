// The CPU and memory quantities of quotas and region settings.
#include <gtest/gtest.h>

#include "cmd/sandbox/sandbox.hpp"
#include "support/command_test.hpp"
#include "util/json.hpp"

namespace zelk {
namespace {

using test::Reply;

// Feeds quantity texts to the CPU and memory parsers and checks the number or the error that comes
// back. Two tables cover values and refusals, a helper then compares exact messages, and very long
// numbers close the test.
TEST(SandboxQuantities, ParseOnlyTheDecimalForms) {
    struct Case {
        std::string in;
        int64_t want;  // -1: refused
    };
    // Plain numbers are cores, rounded to the nearest millicore: 0.0004 is 0.4 and gives 0, while
    // 0.0005 is 0.5 and gives 1. The m suffix takes whole numbers, so 1.5m is refused. At 1e16
    // cores the result would be 1e19, past the 64-bit maximum.
    const Case cpu[] = {
        {"4000m", 4000}, {"+5m", 5}, {"16", 16000}, {"0.5", 500}, {"1e3", 1000000}, {"0.0004", 0},
        {"0.0005", 1}, {" 2 ", 2000}, {".5", 500}, {"9223372036854775807m", INT64_MAX},
        {"-1", -1}, {"-1m", -1}, {"0x10", -1}, {"inf", -1}, {"nan", -1}, {"1e400", -1},
        {"9223372036854775808m", -1}, {"1e16", -1}, {"", -1}, {"m", -1}, {"2 m", -1}, {"1.5m", -1}, {"+-5m", -1},
    };
    for (const auto& c : cpu) {
        if (c.want >= 0) {
            EXPECT_EQ(cmd::sbxParseMillicores(c.in), c.want) << c.in;
        } else {
            EXPECT_THROW(cmd::sbxParseMillicores(c.in), Error) << c.in;
        }
    }
    // Results are whole MiB: 1.1Gi is 1126.4 and gives 1126. Units are matched by exact case,
    // which rules out 1gi.
    const Case mem[] = {
        {"512", 512}, {"1.5Gi", 1536}, {"1.1Gi", 1126}, {"32Gi", 32768}, {"1Ti", 1048576}, {"0.5", 1},
        {"0.4", 0}, {"64Mi", 64}, {"-1", -1}, {"0x10", -1}, {"inf", -1}, {"nan", -1}, {"1e400", -1},
        {"9223372036854775808", -1}, {"1G", -1}, {"2GB", -1}, {"1gi", -1}, {"Gi", -1},
    };
    for (const auto& c : mem) {
        if (c.want >= 0) {
            EXPECT_EQ(cmd::sbxParseMiB(c.in), c.want) << c.in;
        } else {
            EXPECT_THROW(cmd::sbxParseMiB(c.in), Error) << c.in;
        }
    }
    // Returning a fixed text when nothing is thrown makes a missing error show up as a failed
    // comparison.
    auto message = [](auto f, const std::string& in) {
        try {
            f(in);
        } catch (const Error& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    EXPECT_EQ(message(cmd::sbxParseMillicores, " -5m "),
              R"("-5m" is not a CPU quantity (cores such as 4, or millicores such as 4000m))");
    // A known unit is cut off before the number is quoted, while the unknown GB below stays in the
    // quote.
    EXPECT_EQ(message(cmd::sbxParseMiB, "xGi"), R"("x" is not a memory quantity (MiB, or 512Mi, 16Gi))");
    EXPECT_EQ(message(cmd::sbxParseMiB, "2GB"), R"("2GB" is not a memory quantity (MiB, or 512Mi, 16Gi))");
    // A number too large for the limit is out of range, quoted as given.
    EXPECT_EQ(message(cmd::sbxParseMiB, " 9223372036854775807Mi "),
              R"("9223372036854775807Mi" is out of range (at most 9223372036854775807 MiB))");
    EXPECT_EQ(message(cmd::sbxParseMiB, "1e400"), R"("1e400" is out of range (at most 9223372036854775807 MiB))");
    EXPECT_EQ(message(cmd::sbxParseMillicores, "9223372036854775808m"),
              R"("9223372036854775808m" is out of range (at most 9223372036854775807 millicores))");
    EXPECT_EQ(message(cmd::sbxParseMillicores, "1e16"), R"("1e16" is out of range (at most 9223372036854775807 millicores))");
    // Long texts are read by the rule of every number text, the same on every system: 10^-400
    // written with 20,000 or 32,000 zeros is 0, and 10^32000 is past every quantity.
    for (size_t zeros : {20000, 32000}) {
        // For 20,000 zeros the exponent is -20400, which cancels the zeros and leaves 10^-400.
        const std::string tiny = "1" + std::string(zeros, '0') + "e-" + std::to_string(zeros + 400);
        EXPECT_EQ(cmd::sbxParseMillicores(tiny), 0);
        EXPECT_EQ(cmd::sbxParseMiB(tiny + "Gi"), 0);
        EXPECT_THROW(cmd::sbxParseMillicores("1" + std::string(zeros, '0')), Error);
    }
}

}  // namespace
}  // namespace zelk
