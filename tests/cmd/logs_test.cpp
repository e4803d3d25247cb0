// zelk logs (printing and following) against the fake API.
#include <gtest/gtest.h>

#include <csignal>

#include "cmd/root/commands.hpp"
#include "cmd/ops_fixture.hpp"
#include "platform/platform.hpp"
#include "support/command_test.hpp"
#include "support/fake_api.hpp"
#include "support/test_app.hpp"
#include "util/json.hpp"
#include "support/json_value.hpp"

#include <nlohmann/json.hpp>

using namespace zelk;
using test::EnvGuard;
using test::FakeAPI;
using test::OpsTest;
using test::Reply;

namespace {

// Compared without regard to key order.
using zelk::test::J;

// Runs the logs command against the fake API, once and following, and checks the text, the exit
// code and the since values sent. The helper builds an answer and leaves last_ts_ms out when ts is
// 0, which decides how following works. Without a timestamp the command compares texts and prints
// what comes after the last printed line; with one it sends the timestamp back as a cursor.
// MaxFollowPolls bounds the loop, except where an interrupt ends it.
Reply logs(const std::string& text, int64_t ts = 0) {
    Json j = {{"pods", Json::array()}, {"logs", text}};
    if (ts) j["last_ts_ms"] = ts;
    return Reply::json(200, Json({{"data", j}}).dump());
}

}  // namespace

// The failed d0 comes first in the list, so taking the first entry would be wrong: the status
// picks d1. The text ends without a newline and the command adds one, but the JSON output keeps it
// as received and carries the error in place of the warning.
TEST_F(OpsTest, LogsPrintsTheLiveDeploymentAndWarnsAboutItsError) {
    api.On("GET", "/projects/p1/deployments",
           Reply::json(200, R"({"data":[{"id":"d0","status":"failed"},{"id":"d1","status":"active"}]})"));
    api.On("GET", kLogsPath, Reply::json(200, R"({"data":{"pods":[],"logs":"one\ntwo","error":"pod restarting"}})"));
    EXPECT_EQ(t.run({"logs", "-p", "shop"}), 0);
    EXPECT_EQ(t.outText(), "one\ntwo\n");
    EXPECT_EQ(t.errText(), "Warning: pod restarting\n");

    test::TestApp j;
    EXPECT_EQ(j.run({"logs", "-p", "shop", "-o", "json"}), 0);
    EXPECT_EQ(J(j.outText()),
              J(R"({"pods":[],"logs":"one\ntwo","error":"pod restarting"})"));
}

TEST_F(OpsTest, LogsWithoutDeploymentIsNotFound) {
    api.On("GET", "/projects/p1/deployments", Reply::json(200, R"({"data":[]})"));
    EXPECT_EQ(t.run({"logs", "-p", "shop"}), 4);
    EXPECT_EQ(t.errText(), "Error: deployment of project \"shop\" not found\n");
}

TEST_F(OpsTest, FollowInTextModePrintsOnlyWhatIsNew) {
    api.OnSeq("GET", kLogsPath,
              {logs("a\nb\n"),
               logs("a\nb\nc\n"),     // grew: only c
               logs("a\nb\nc\n"),     // unchanged: nothing
               logs("c\nd\ne\n"),     // the window moved on: after the last printed line
               logs("x\ny\n")});      // no known line: all of it
    // The first read is not counted as a poll, so four polls use up the five answers.
    t.app->MaxFollowPolls = 4;
    // Following prints plain text even with -o json.
    EXPECT_EQ(t.run({"logs", "-p", "shop", "--deployment", "d1", "-f", "-o", "json"}), 0);
    // After c is printed, the window "c d e" adds d and e. The last one holds no e, so x and y are
    // both printed.
    EXPECT_EQ(t.outText(), "a\nb\nc\nd\ne\nx\ny\n");
    EXPECT_EQ(sinceParams(), (std::vector<std::string>{"", "", "", "", ""}));
    // A deployment given by flag needs no lookup.
    EXPECT_EQ(api.Count("GET", "/projects/p1/deployments"), 0);
}

TEST_F(OpsTest, FollowInTimeModeSendsTheCursorAndNeverGoesBack) {
    api.OnSeq("GET", kLogsPath,
              {logs("l1\n", 100), logs("l2\n", 200), logs("", 0), logs("l3", 150), logs("l4\n", 0)});
    t.app->MaxFollowPolls = 4;
    EXPECT_EQ(t.run({"logs", "-p", "shop", "--deployment", "d1", "-f"}), 0);
    EXPECT_EQ(t.outText(), "l1\nl2\nl3\nl4\n");
    // The cursor goes from 100 to 200 and stays there: an answer without a timestamp does not
    // clear it, and the later 150 does not lower it.
    EXPECT_EQ(sinceParams(), (std::vector<std::string>{"", "100", "200", "200", "200"}));
}

TEST_F(OpsTest, FollowEndsQuietlyOnInterrupt) {
    // The loop is unbounded; the third read raises Ctrl+C while the command waits for it.
    ZELK_NEEDS_INTERRUPT();
    // Keeps an interrupt that arrives while the command has no handler installed from ending the
    // test process.
    auto old = std::signal(SIGINT, SIG_IGN);
    int reads = 0;
    api.OnFunc("GET", kLogsPath, [&](const test::Recorded&) {
        if (++reads == 3) platform::interruptSelf();
        return logs("line " + std::to_string(reads) + "\n", reads);
    });
    EXPECT_EQ(t.run({"logs", "-p", "shop", "--deployment", "d1", "--follow"}), 0);
    std::signal(SIGINT, old);
    // Just the start is compared, because the text of the third read may or may not be printed
    // before the loop ends.
    EXPECT_TRUE(t.outText().starts_with("line 1\nline 2\n")) << t.outText();
    EXPECT_EQ(t.errText(), "");
}

TEST_F(OpsTest, FollowReturnsAReadError) {
    api.OnSeq("GET", kLogsPath, {logs("a\n"), Reply::json(403, R"({"message":"gone"})")});
    t.app->MaxFollowPolls = 3;
    // The refusal ends the loop although polls are left, and what was printed before it stays.
    EXPECT_EQ(t.run({"logs", "-p", "shop", "--deployment", "d1", "-f"}), 3);
    EXPECT_EQ(t.outText(), "a\n");
}

// The search goes for the last match: b occurs twice, so the result is d and not "c b d". The tail
// comes without its final newline, but a text with no match is returned unchanged, newline
// included.
TEST(NewTail, FindsTheLatestOccurrenceOfTheLastLine) {
    EXPECT_EQ(cmd::newTail("a\nb\n", "b\nc\nb\nd\n"), "d");
    EXPECT_EQ(cmd::newTail("a\nb", "x\nb\n"), "");
    EXPECT_EQ(cmd::newTail("a\nb\n", "c\nd\n"), "c\nd\n");
}
