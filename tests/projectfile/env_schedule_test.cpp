/*
 * Pins down which variable names, timed-scale rows and error texts the project file code accepts
 * or produces. Both validators report a refusal by throwing zelk::Error, so two small helpers turn
 * the outcome into a string and the tests compare it with the exact message, where an empty string
 * stands for acceptance. The row tests cover reading one "cron=count" text, checking a whole list
 * against a maximum, and comparing and printing lists.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "projectfile/env_names.hpp"
#include "projectfile/scale_schedule.hpp"
#include "util/errors.hpp"
#include "util/json.hpp"

using namespace zelk::projectfile;

namespace {

// Only zelk::Error is turned into text; another exception type escapes and fails the running test,
// so a wrong type cannot pass as a message.
std::string envError(const std::string& name) {
    try {
        ValidateEnvName(name);
    } catch (const zelk::Error& e) {
        return e.what();
    }
    return "";
}

std::string scheduleError(const std::vector<ScaleScheduleRow>& rows, int64_t max) {
    try {
        ValidateScaleSchedule(rows, max);
    } catch (const zelk::Error& e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST(EnvNames, Table) {
    struct Case { std::string name; std::string want; };
    // The length limit is checked on both sides: 255 letters pass and 256 fail, with the message
    // cut to the first 32 characters plus an ellipsis (the bytes E2 80 A6). Reserved names match
    // without regard to case but only as whole names, so "port" is refused while "PORTS" passes.
    const Case cases[] = {
        {"_X1", ""},
        {"Api_Key", ""},
        {"PORTS", ""},
        {std::string(255, 'A'), ""},
        {"", "empty variable name"},
        {"1X", "invalid variable name \"1X\": use letters, digits and _ and do not start with a digit"},
        {"MY-VAR", "invalid variable name \"MY-VAR\": use letters, digits and _ and do not start with a digit"},
        {"caf\xC3\xA9", "invalid variable name \"caf\xC3\xA9\": use letters, digits and _ and do not start with a digit"},
        {std::string(256, 'A'), "invalid variable name \"" + std::string(32, 'A') + "\xE2\x80\xA6\": at most 255 characters"},
        {"port", "port is set by Zelk and cannot be changed"},
        {"K_Service", "K_Service is set by Zelk and cannot be changed"},
        {"ZELK_FILENAME", "ZELK_FILENAME is set by Zelk and cannot be changed"},
    };
    for (const auto& c : cases) EXPECT_EQ(envError(c.name), c.want) << c.name;
}

TEST(ScaleSchedule, Parse) {
    EXPECT_EQ(ParseScaleScheduleRow("0 9 * * 1-5=3"), std::make_pair(std::string("0 9 * * 1-5"), int64_t{3}));
    EXPECT_EQ(ParseScaleScheduleRow("  0   9 * *\t1-5  =  3 "), std::make_pair(std::string("0 9 * * 1-5"), int64_t{3}));
    // The split is at the last "=", so a cron text that itself holds one survives: "a=b * * * *"
    // and -2. Neither the cron nor the count range is judged at this stage.
    EXPECT_EQ(ParseScaleScheduleRow("a=b * * * *=-2"), std::make_pair(std::string("a=b * * * *"), int64_t{-2}));
    struct Bad { const char* in; const char* want; };
    const Bad bad[] = {
        {"0 9 * * 1-5", "\"0 9 * * 1-5\": want \"<cron>=<count>\", e.g. \"0 9 * * 1-5=3\""},
        {"0 9 * * 1-5=three", "\"0 9 * * 1-5=three\": the container count after \"=\" must be a whole number"},
        {"0 9 * * 1-5=", "\"0 9 * * 1-5=\": the container count after \"=\" must be a whole number"},
        {"0 9 * * 1-5=99999999999999999999", "\"0 9 * * 1-5=99999999999999999999\": the container count after \"=\" must be a whole number"},
    };
    for (const auto& b : bad) {
        try {
            ParseScaleScheduleRow(b.in);
            // ADD_FAILURE records the missing exception and lets the loop go on to the remaining
            // rows, where FAIL would leave the test.
            ADD_FAILURE() << b.in;
        } catch (const zelk::Error& e) {
            EXPECT_STREQ(e.what(), b.want);
        }
    }
}

TEST(ScaleSchedule, Validate) {
    // These rows are also wrong one by one (a macro, and a count of 11), yet the size message
    // comes back, so the list length is checked first.
    std::vector<ScaleScheduleRow> eleven(11, {"@daily", 11});
    EXPECT_EQ(scheduleError(eleven, 0), "the timed warmer takes at most 10 rows, got 11");
    EXPECT_EQ(scheduleError({{"@daily", 1}}, 0), "row 1: \"@daily\": use a five-field cron expression instead of a macro");
    EXPECT_EQ(scheduleError({{"0 9 * * *", 1}, {"0 9 * *", 1}}, 0),
              "row 2: \"0 9 * *\" must be a cron expression with five fields (minute hour day-of-month month "
              "day-of-week), e.g. \"0 9 * * 1-5\"");
    EXPECT_EQ(scheduleError({{"0 9 * * *", 4}}, 3), "row 1: 4 containers is above the maximum scale 3");
    // A maximum of 0 means no maximum, so 4 containers pass here although they fail against 3
    // above.
    EXPECT_EQ(scheduleError({{"0 9 * * *", 4}}, 0), "");
    EXPECT_EQ(scheduleError({{"0 9 * * *", 11}}, 0), "row 1: the container count must be between 0 and 10");
    // The 0 to 10 range holds even when the maximum scale, here 20, is higher.
    EXPECT_EQ(scheduleError({{"0 9 * * *", -1}}, 20), "row 1: the container count must be between 0 and 10");
}

TEST(ScaleSchedule, EqualLabelString) {
    std::vector<ScaleScheduleRow> a = {{"0 9 * * 1-5", 3}, {"0 18 * * *", 0}};
    std::vector<ScaleScheduleRow> b = {{"0  9 * * 1-5 ", 3}, {"0 18 * * *", 0}};
    // The same rows in swapped order, to show that order is part of equality while extra blanks
    // are not.
    std::vector<ScaleScheduleRow> c = {b[1], b[0]};
    EXPECT_TRUE(EqualScaleSchedules(a, b));
    EXPECT_FALSE(EqualScaleSchedules(a, c));
    EXPECT_FALSE(EqualScaleSchedules(a, {a[0]}));
    EXPECT_EQ(ScaleScheduleLabel(a), "0 9 * * 1-5 \xE2\x86\x92 3, 0 18 * * * \xE2\x86\x92 0");
    EXPECT_EQ(ScaleScheduleLabel({}), "");
    EXPECT_EQ(a[0].String(), "0 9 * * 1-5=3");
    EXPECT_EQ(zelk::Json(a[0]).dump(), R"({"cron":"0 9 * * 1-5","min_scale":3})");
}
