// zelk workflows runs against the fake API: the list query and view, and the usage errors that
// come before any request.
#include <gtest/gtest.h>

#include <chrono>

#include "support/command_test.hpp"

using namespace zelk;
using namespace std::chrono_literals;
using test::Reply;

namespace {

// The commands below are given the slug shop, and this list maps it to the id p1 used in the
// request paths.
const char* kRunsListProjects = R"({"data":[{"id":"p1","name":"shop","slug":"shop","service_type":"faas"}]})";

class WorkflowRunsListTest : public test::LoggedInTest {
protected:
    void SetUp() override {
        proj.set("shop");
        api.On("GET", "/projects", Reply::json(200, kRunsListProjects));
        api.On("GET", "/projects/p1/workflows/process-order",
               Reply::json(200, R"({"data":{"id":"w1","name":"process-order"}})"));
    }
};

}  // namespace

TEST_F(WorkflowRunsListTest, ListQueryAndView) {
    // The first run has an unreadable start time, which is printed as it came. The second lacks
    // most fields, which print as dashes. A total of 9 against two rows brings up the closing line
    // about narrowing the list.
    api.On("GET", "/projects/p1/workflows/process-order/runs", Reply::json(200, R"({"data":[
        {"id":"r1","workflow":{"id":"w1","name":"process-order"},"status":"failed","trigger_source":"event",
         "event_name":"order.created","created_at":"garbage","duration_ms":1500},
        {"id":"r2","workflow":{"id":"w1","name":"process-order"},"status":"running"}],"meta":{"total":9}})"));
    // Fixes the clock at 2026-10-01 12:00 UTC, because --since is counted back from now.
    t.app->Now = [] { return std::chrono::sys_days{std::chrono::year{2026} / 10 / 1} + 12h; };
    test::EnvGuard tz{"TZ", "UTC"};
    // --since takes precedence over --from: the word "ignored" is no date, yet it neither fails
    // the command nor reaches the query.
    EXPECT_EQ(t.run({"workflows", "runs", "process-order", "--status", "failed,timed_out", "--status", "queued",
                     "--since", "90m", "--from", "ignored", "--to", "2026-10-02", "--search", "k", "--source",
                     "event", "--limit", "2", "--env", "staging"}),
              0)
        << t.errText();
    const auto r = api.Last();
    EXPECT_EQ(r.Path, "/projects/p1/workflows/process-order/runs");
    // Repeated --status flags and comma lists are merged into one parameter, in the order given.
    EXPECT_EQ(r.Params("status"), std::vector<std::string>{"failed,timed_out,queued"});
    // 12:00 less 90 minutes is 10:30, sent in UTC.
    EXPECT_EQ(r.Params("from"), std::vector<std::string>{"2026-10-01T10:30:00Z"});
    EXPECT_EQ(r.Params("to"), std::vector<std::string>{"2026-10-02"});
    EXPECT_EQ(r.Params("q"), std::vector<std::string>{"k"});
    EXPECT_EQ(r.Params("source"), std::vector<std::string>{"event"});
    EXPECT_EQ(r.Params("per_page"), std::vector<std::string>{"2"});
    EXPECT_EQ(r.Params("environment"), std::vector<std::string>{"staging"});
    EXPECT_EQ(t.outText(),
              "RUN   WORKFLOW        STATUS    SOURCE   EVENT           STARTED   DURATION\n"
              "r1    process-order   failed    event    order.created   garbage   1.5s\n"
              "r2    process-order   running   -        -               -         -\n"
              "2 of 9 runs; narrow the list with --status, --since or --search, or raise --limit.\n");

    // Without a workflow name the runs of the whole project are listed from another path. The
    // limit of 100 is the highest value accepted.
    api.On("GET", "/projects/p1/workflow-runs", Reply::json(200, R"({"data":[]})"));
    test::TestApp ls;
    EXPECT_EQ(ls.run({"workflows", "runs", "ls", "--limit", "100"}), 0) << ls.errText();
    EXPECT_EQ(api.Last().Path, "/projects/p1/workflow-runs");
    EXPECT_EQ(api.Last().RawQuery, "per_page=100");
    EXPECT_EQ(ls.outText(), "RUN   WORKFLOW   STATUS   SOURCE   EVENT   STARTED   DURATION\nNo runs.\n");
}

TEST_F(WorkflowRunsListTest, ListUsageErrorsComeFirst) {
    // An empty err means that only the exit code is checked, as for the surplus argument in the
    // last case.
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // The limits 0 and 101 lie just outside the range 1 to 100. For --since, days are no known
    // unit and a zero length is refused like malformed text.
    const Case cases[] = {
        {{"--limit", "0"}, "--limit must be between 1 and 100"},
        {{"--limit", "101"}, "--limit must be between 1 and 100"},
        {{"--since", "7d"}, "--since \"7d\" is not a duration such as 30m or 24h"},
        {{"--since", "0s"}, "--since \"0s\" is not a duration such as 30m or 24h"},
        {{"a", "b"}, ""},
    };
    for (const auto& c : cases) {
        test::TestApp u;
        std::vector<std::string> args = {"workflows", "runs"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(u.run(args), 2) << c.err;
        if (!c.err.empty()) {
            EXPECT_EQ(u.errText(), "Error: " + c.err + "\n");
        }
    }
    // Even the project lookup, which other commands make first, was not sent.
    EXPECT_EQ(api.Count("GET", "/projects"), 0);
}
