#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "util/numtext.hpp"

namespace {

using namespace zelk::util;

TEST(NumberTexts, ThreeForms) {
    struct Case {
        double v;
        const char* plain;
        const char* general;
        const char* json;
    };
    const Case cases[] = {
        {0, "0", "0", "0"},
        {-0.0, "-0", "-0", "-0"},
        {5, "5", "5", "5"},
        {0.25, "0.25", "0.25", "0.25"},
        {-2.5, "-2.5", "-2.5", "-2.5"},
        {0.1, "0.1", "0.1", "0.1"},
        {123456.75, "123456.75", "123456.75", "123456.75"},
        {999999, "999999", "999999", "999999"},
        {1e6, "1000000", "1e+06", "1000000"},
        {1048576, "1048576", "1.048576e+06", "1048576"},
        {0.0001, "0.0001", "0.0001", "0.0001"},
        {0.00001, "0.00001", "1e-05", "0.00001"},
        {1e-6, "0.000001", "1e-06", "0.000001"},
        {1.5e-7, "0.00000015", "1.5e-07", "1.5e-7"},
        {1e21, "1000000000000000000000", "1e+21", "1e+21"},
        {1e23, "100000000000000000000000", "1e+23", "1e+23"},
        {1.2345678901234568e+22, "12345678901234568000000", "1.2345678901234568e+22", "1.2345678901234568e+22"},
        {1e100, nullptr, "1e+100", "1e+100"},
        {5e-324, nullptr, "5e-324", "5e-324"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.general);
        if (c.plain) {
            EXPECT_EQ(plainDecimal(c.v), c.plain);
        }
        EXPECT_EQ(shortestGeneral(c.v), c.general);
        EXPECT_EQ(jsonNumber(c.v), c.json);
    }
    EXPECT_EQ(plainDecimal(1e100), "1" + std::string(100, '0'));
    EXPECT_EQ(plainDecimal(5e-324), "0." + std::string(323, '0') + "5");
    for (auto f : {plainDecimal, shortestGeneral, jsonNumber}) {
        EXPECT_EQ(f(std::nan("")), "NaN");
        EXPECT_EQ(f(std::numeric_limits<double>::infinity()), "+Inf");
        EXPECT_EQ(f(-std::numeric_limits<double>::infinity()), "-Inf");
    }
}

}  // namespace

namespace {

TEST(NumberTexts, ReadingAWholeTextAsAFloat) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* text;
        std::optional<double> want;
    };
    const Case cases[] = {
        {"5", 5},          {"+5", 5},          {"-0.5", -0.5},   {"5.", 5},          {".5", 0.5},
        {"1E3", 1000},     {"1e-3", 0.001},    {"0x1p4", 16},    {"-0X.8P1", -1},    {"0x1.8p+1", 3},
        {"Inf", inf},      {"-infinity", -inf}, {"+INF", inf},   {"1e-400", 0},
        {"1.7976931348623157e308", 1.7976931348623157e308},
        {"1e309", {}},     {"0x1p1024", {}},   {"-1e400", {}},   {"0x10", {}},       {"0x1p", {}},
        {"1e", {}},        {"e5", {}},         {".", {}},        {"1.2.3", {}},      {" 5", {}},
        {"5 ", {}},        {"1_000", {}},      {"infin", {}},    {"+nan", {}},       {"nan(1)", {}},
        {"", {}},          {"-", {}},          {"12abc", {}},
    };
    for (const auto& c : cases) {
        auto got = parseFloat64(c.text);
        EXPECT_EQ(got, c.want) << c.text;
    }
    auto nan = parseFloat64("nAn");
    ASSERT_TRUE(nan.has_value());
    EXPECT_TRUE(std::isnan(*nan));
}

}  // namespace
