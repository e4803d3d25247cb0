/*
 * Pins how a double is written as text and how number texts are read back, as tables of cases
 * walked in loops. The first test writes each value in three forms, the second reads whole texts
 * as floats, and the third checks the scan of a decimal text, then the readers that turn such
 * texts into floats, integers and comparisons. A row that must be refused holds an empty optional
 * or a false flag, so refusals are checked beside the readings.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "util/numtext.hpp"
#include "util/decimal_text.hpp"

namespace {

using namespace zelk::util;

TEST(NumberTexts, ThreeForms) {
    struct Case {
        double v;
        const char* plain;
        const char* general;
        const char* json;
    };
    // The rows sit on both sides of the points where a form turns to an exponent. The general form
    // turns at 1e6 and below 0.0001, with at least two exponent digits (1e-05); the JSON form
    // turns at 1e21 and below 1e-6, without padding (1.5e-7).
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
        // A null plain text marks a value whose digits run to a hundred or more; those two are
        // built after the loop.
        if (c.plain) {
            EXPECT_EQ(plainDecimal(c.v), c.plain);
        }
        EXPECT_EQ(shortestGeneral(c.v), c.general);
        EXPECT_EQ(jsonNumber(c.v), c.json);
    }
    // The double nearest 1e100 is not exactly that power of ten, so the zeros show that the
    // shortest digits are padded, not the exact value spelled out.
    EXPECT_EQ(plainDecimal(1e100), "1" + std::string(100, '0'));
    EXPECT_EQ(plainDecimal(5e-324), "0." + std::string(323, '0') + "5");
    // The list compiles because the three functions share one type. jsonNumber answers these words
    // too, though JSON has no such numbers.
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
    // An empty want is a refusal. A hex text needs its p exponent: 0x1.8p+1 is 1.5 * 2 = 3, while
    // 0x10 is refused. Too small a value reads as 0, but too large a one is refused.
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
    // NaN equals nothing, itself included, so it cannot be a row of the table.
    auto nan = parseFloat64("nAn");
    ASSERT_TRUE(nan.has_value());
    EXPECT_TRUE(std::isnan(*nan));
}

}  // namespace

namespace {

// The one scanner of decimal texts: its grammar, and the significant digits and the power of ten
// every reading starts from.
TEST(NumberTexts, TheScannerOfDecimalTexts) {
    // The value is the digits read as a fraction after "0.", times ten to exp, whatever point the
    // digits still hold: 12.34 has exp 2 (0.1234 * 100), and 0.05 has digits 5 and exp -1. Outer
    // zeros are dropped, so a zero has no digits and exp 0 but keeps its sign.
    struct Case {
        const char* text;
        bool read;
        bool negative = false;
        const char* digits = "";
        int64_t exp = 0;
    };
    const Case cases[] = {
        {"0", true},           {"-0.000", true, true}, {"000.000e99", true},
        {"120", true, false, "12", 3},                {"0.05", true, false, "5", -1},
        {"-1.50e2", true, true, "1.5", 3},            {"12.34", true, false, "12.34", 2},
        {"100.5", true, false, "100.5", 3},           {".5", true, false, "5", 0},
        {"5.", true, false, "5", 1},                  {"1e-400", true, false, "1", -399},
        {"+7", false},         {"1e", false},         {"e5", false},         {".", false},
        {"1.2.3", false},      {" 5", false},         {"5 ", false},         {"0x10", false},
        {"", false},           {"-", false},          {"Inf", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto d = scanDecimal(c.text);
        ASSERT_EQ(d.has_value(), c.read);
        // A refused text has no parts to compare, so the defaults of its row go unused.
        if (!d) continue;
        EXPECT_EQ(d->negative, c.negative);
        EXPECT_EQ(d->digits, c.digits);
        EXPECT_EQ(d->exp, c.exp);
    }
    EXPECT_TRUE(scanDecimal("+7", {.plus = true}));
    // Without fractions both a point and an exponent are refused, even where the value is whole.
    EXPECT_FALSE(scanDecimal("7.0", {.fraction = false}));
    EXPECT_FALSE(scanDecimal("7e1", {.fraction = false}));
    // An exponent of any size keeps its sign and its order.
    const auto huge = scanDecimal("1e99999999999999999999999"), tiny = scanDecimal("1e-99999999999999999999999");
    ASSERT_TRUE(huge && tiny);
    EXPECT_GT(huge->exp, 1'000'000'000);
    EXPECT_LT(tiny->exp, -1'000'000'000);
    // Past the range of a double there is no value above, but 0 below.
    EXPECT_EQ(decimalDouble(*huge, "1e99999999999999999999999"), std::nullopt);
    EXPECT_EQ(decimalDouble(*tiny, "1e-99999999999999999999999"), 0.0);
    // One that 64 bits would wrap round to a small one (2^64 + 5, 2^64 - 5).
    for (const char* text : {"1e18446744073709551621", "1e-18446744073709551611"}) {
        SCOPED_TRACE(text);
        const auto d = scanDecimal(text);
        ASSERT_TRUE(d);
        EXPECT_GT(d->exp < 0 ? -d->exp : d->exp, 1'000'000'000);
        // The character after "1e" is the exponent's sign, if it has one. Wrapped, -(2^64 - 5)
        // would become +5, so the sign is checked along with the size.
        EXPECT_EQ(d->exp > 0, text[2] != '-');
    }

    // Every reading goes by it: the same value, an integer, a float, a whole integer text.
    EXPECT_TRUE(sameDecimalValue("1.50", "15e-1"));
    EXPECT_TRUE(sameDecimalValue("+0.0010", "1e-3"));
    // As doubles both would be 0, and so would the next pair, yet the sign and the tiny value
    // count here.
    EXPECT_FALSE(sameDecimalValue("1e-400", "0"));
    EXPECT_FALSE(sameDecimalValue("-0", "0"));
    // A text that is no number equals nothing, not even the same text.
    EXPECT_FALSE(sameDecimalValue("1.2.3", "1.2.3"));
    // Starts away from 0 so that the reading below shows it was stored.
    double f = 1;
    EXPECT_EQ(readFloatText("+1e-400", f), FloatText::Read);
    EXPECT_EQ(f, 0);
    EXPECT_EQ(readFloatText("-1e400", f), FloatText::OutOfRange);
    EXPECT_EQ(readFloatText("1,5", f), FloatText::NotANumber);
    Int128 n = 0;
    EXPECT_EQ(readDecimalInteger("9223372036854775807", false, 64, true, n), IntegerText::Read);
    // One past 2^63 - 1 is out of range although the Int128 could hold it.
    EXPECT_EQ(readDecimalInteger("9223372036854775808", false, 64, true, n), IntegerText::OutOfRange);
    EXPECT_EQ(readDecimalInteger("+5", false, 64, true, n), IntegerText::NotANumber);
    EXPECT_EQ(decimalInteger<int>("+5", true), 5);
    EXPECT_EQ(decimalInteger<int>("+-5", true), std::nullopt);
    EXPECT_EQ(decimalInteger<uint16_t>("65536"), std::nullopt);
    // Leading zeros do not count towards the range.
    EXPECT_EQ(decimalInteger<int64_t>("000000000000000000000000000000000000000042"), 42);
    // The exponent applies before the fraction is cut: -12.5e1 is exactly -125.
    const auto part = decimalIntegerPart("-12.5e1");
    ASSERT_TRUE(part);
    EXPECT_TRUE(part->fits && part->exact);
    EXPECT_EQ(static_cast<int64_t>(part->value), -125);
    EXPECT_FALSE(decimalIntegerPart("0.5")->exact);
    // Cut towards zero; rounding down would give -1.
    EXPECT_EQ(static_cast<int64_t>(decimalIntegerPart("-0.5")->value), 0);
    EXPECT_FALSE(decimalIntegerPart("1e30")->fits);
}

}  // namespace
