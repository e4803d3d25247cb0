/*
 * Checks the text helpers for durations, quoting, escaping of control characters and rune counts,
 * and the duration arithmetic that stops at the type's limits. Most tests walk a table of inputs
 * and expected results, and stream the input on failure where the value alone would not identify
 * the row. The tests share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <limits>

#include "util/errors.hpp"
#include "util/gotext.hpp"

using namespace std::chrono_literals;
using zelk::util::formatDuration;
using zelk::util::parseDuration;
using zelk::util::quote;

TEST(GoText, FormatDuration) {
    struct Case { zelk::Duration d; const char* want; };
    // Hours are the largest unit, so 8760h is not turned into days, and smaller units stay even
    // when zero, as in "10m0s". Below a second the unit itself shrinks to ms, µs or ns.
    const Case cases[] = {
        {0s, "0s"}, {10min, "10m0s"}, {90min, "1h30m0s"}, {250ms, "250ms"}, {1500ms, "1.5s"},
        {8760h, "8760h0m0s"}, {1us, "1\xc2\xb5s"}, {5ns, "5ns"}, {-2s, "-2s"},
        {1h + 1s + 500ms, "1h0m1.5s"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatDuration(c.d), c.want);
}

TEST(GoText, ParseDuration) {
    EXPECT_EQ(parseDuration("90s"), 90s);
    EXPECT_EQ(parseDuration("1h30m"), 90min);
    EXPECT_EQ(parseDuration("250ms"), 250ms);
    EXPECT_EQ(parseDuration("1.5s"), 1500ms);
    // Zero alone may lack a unit; "1" is refused below.
    EXPECT_EQ(parseDuration("0"), 0s);
    EXPECT_EQ(parseDuration("-1s"), -1s);
    EXPECT_EQ(parseDuration("+5m"), 5min);
    EXPECT_EQ(parseDuration("1us"), 1us);
    struct Bad { const char* in; const char* msg; };
    // The last row is well formed but too large: 99999999999 hours is about 3.6e23 ns, while 64
    // bits hold about 9.2e18.
    const Bad bad[] = {
        {"", "time: invalid duration \"\""},
        {"1", "time: missing unit in duration \"1\""},
        {"1d", "time: unknown unit \"d\" in duration \"1d\""},
        {"abc", "time: invalid duration \"abc\""},
        {".s", "time: invalid duration \".s\""},
        {"99999999999h", "time: invalid duration \"99999999999h\""},
    };
    for (const auto& b : bad) {
        try {
            parseDuration(b.in);
            // Reached only when nothing was thrown; the loop then goes on to the remaining rows.
            ADD_FAILURE() << b.in;
        } catch (const zelk::Error& e) {
            EXPECT_STREQ(e.what(), b.msg);
        }
    }
}

TEST(GoText, Quote) {
    EXPECT_EQ(quote("abc"), "\"abc\"");
    EXPECT_EQ(quote("a\"b\\c"), "\"a\\\"b\\\\c\"");
    EXPECT_EQ(quote("x\ny\t\r"), "\"x\\ny\\t\\r\"");
    EXPECT_EQ(quote(std::string("\x01", 1)), "\"\\x01\"");
    EXPECT_EQ(quote("caf\xc3\xa9"), "\"caf\xc3\xa9\"");
    // A byte that is not valid UTF-8 is escaped as a byte, whereas the valid but unprintable
    // U+2028 below is escaped as a code point.
    EXPECT_EQ(quote("\xff"), "\"\\xff\"");
    EXPECT_EQ(quote("\xe2\x80\xa8"), "\"\\u2028\"");
}

#include "util/visible.hpp"

TEST(Visible, ControlCharactersShowAsEscapes) {
    struct Case { std::string in; const char* keep; std::string want; };
    // The literal is split after \x9b because a hex escape would otherwise swallow the digits
    // "31". The explicit length 8 carries the text past its embedded NUL. A backslash is not
    // doubled, so the result cannot be turned back unambiguously.
    const Case cases[] = {
        {"plain text, äöü €", "", "plain text, äöü €"},
        {"a\tb\nc\rd", "", "a\\tb\\nc\\rd"},
        {"\x1b]0;title\x07\x1b[2J", "", "\\x1b]0;title\\a\\x1b[2J"},
        {std::string("nul\0del\x7f", 8), "", "nul\\x00del\\x7f"},
        {"csi\xc2\x9b" "31m", "", "csi\\u009b31m"},
        {"bad\xff\xfe utf8", "", "bad\\xff\\xfe utf8"},
        {"two\nlines\tkept\r", "\n\t", "two\nlines\tkept\\r"},
        {"back\\slash", "", "back\\slash"},
        // Within and after long runs of plain bytes, which are passed on eight at a time.
        {"a long plain run\x1b[31m, then \x7f and more plain text\xc2\x9b" "and \xe2\x82\xac",
         "", "a long plain run\\x1b[31m, then \\x7f and more plain text\\u009band \xe2\x82\xac"},
        {"eight ok\tand eight\n", "\n", "eight ok\\tand eight\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(zelk::util::visible(c.in, c.keep), c.want) << c.in;
}

TEST(GoText, RuneCount) {
    EXPECT_EQ(zelk::util::runeCount(""), 0u);
    EXPECT_EQ(zelk::util::runeCount("0123456789abcdef0"), 17u);
    // Bytes that are not UTF-8 count one each: 2 + ä + € + 18 + 2 bad bytes + 4 = 28.
    EXPECT_EQ(zelk::util::runeCount("ab\xc3\xa4\xe2\x82\xac longer plain text\xff\xfe end"), 28u);
}

TEST(GoText, SaturatingDurations) {
    using zelk::Duration;
    using namespace std::chrono;
    constexpr int64_t top = std::numeric_limits<int64_t>::max(), bottom = std::numeric_limits<int64_t>::min();
    struct Case { int64_t count; Duration unit; Duration want; };
    // 9223372036 s is the last whole second that fits in 64-bit nanoseconds. The sign of the
    // product picks the limit, so top times -2 gives the minimum.
    const Case products[] = {
        {30, seconds(1), seconds(30)},        {-3, minutes(1), minutes(-3)},
        {top, seconds(1), Duration::max()},   {bottom, seconds(1), Duration::min()},
        {9223372036, seconds(1), seconds(9223372036)}, {9223372037, seconds(1), Duration::max()},
        {-9223372037, seconds(1), Duration::min()},    {top, Duration(-2), Duration::min()},
    };
    for (const auto& c : products)
        EXPECT_EQ(zelk::util::saturatingDuration(c.count, c.unit), c.want) << c.count << " x " << c.unit.count();
    EXPECT_EQ(zelk::util::saturatingAdd(seconds(1), minutes(5)), seconds(301));
    EXPECT_EQ(zelk::util::saturatingAdd(Duration::max(), minutes(5)), Duration::max());
    EXPECT_EQ(zelk::util::saturatingAdd(Duration::min(), -minutes(5)), Duration::min());
    // Operands of opposite sign cannot overflow, so this sum is exact.
    EXPECT_EQ(zelk::util::saturatingAdd(Duration::max(), Duration::min()), Duration(-1));
}
