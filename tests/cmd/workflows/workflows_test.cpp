// zelk workflows against the fake API: the list and detail views, --env in queries and bodies,
// pausing by id, sync, and the text formatters.
#include <gtest/gtest.h>

#include <limits>

#include "cmd/workflows/workflows.hpp"
#include "support/command_test.hpp"

using namespace zelk;
using test::Reply;

namespace {

// Resolves the current project shop to p1 for the paths below.
const char* kWorkflowsProjects = R"({"data":[{"id":"p1","name":"shop","slug":"shop","service_type":"faas"}]})";

// Each workflow stands for one state: active, paused, and archived while still marked active. The
// run counts come as an object, as an empty array or not at all, and the last two must both read
// as no runs.
const char* kWorkflowList = R"({"data":[
    {"id":"01J9ZQ4V6R2M8K7T3XW5YB1NCE","project_id":"p1","name":"process-order","is_active":true,
     "triggers":[{"event":"order.created","if":"data.total > 10"},{"cron":"0 3 * * *","timezone":"Europe/Berlin"},
                 {"event":"queue/orders"}],
     "run_counts":{"running":2,"completed":5},"source":"sdk","retries":3},
    {"id":"w2","name":"cleanup","is_active":false,"triggers":[],"run_counts":[]},
    {"id":"w3","name":"old","archived":true,"is_active":true}],
  "app":{"project_id":"p1","sync_status":"error","sync_error":"introspect failed"}})";

// Serves the project and its workflow list to each test; a test that needs another list registers
// the same route again.
class WorkflowsTest : public test::LoggedInTest {
protected:
    void SetUp() override {
        proj.set("shop");
        api.On("GET", "/projects", Reply::json(200, kWorkflowsProjects));
        api.On("GET", "/projects/p1/workflows", Reply::json(200, kWorkflowList));
    }
};

}  // namespace

TEST_F(WorkflowsTest, ListIsTheDefaultAndCarriesTheEnvironment) {
    EXPECT_EQ(t.run({"workflows"}), 0) << t.errText();
    // The trigger text is cut at 60 characters, the ellipsis included, so the third trigger does
    // not show. Archived wins over is_active, and completed is put before running although the
    // JSON has them the other way round. The closing line comes from the app's sync state.
    const std::string want =
        "NAME            STATE      TRIGGERS                                                       RUNS                     "
        "LAST RUN   SOURCE\n"
        "process-order   active     event order.created if data.total > 10; cron 0 3 * * * (Eur…   5 completed, 2 running   "
        "-          sdk\n"
        "cleanup         paused     -                                                              -                        "
        "-          -\n"
        "old             archived   -                                                              -                        "
        "-          -\n"
        "The last sync failed: introspect failed\n";
    EXPECT_EQ(t.outText(), want);
    EXPECT_EQ(api.Last().RawQuery, "");

    test::TestApp ls;
    // The spaces around staging are trimmed before it goes into the query; wf is a short name for
    // the same command.
    EXPECT_EQ(ls.run({"wf", "ls", "--env", " staging "}), 0);
    EXPECT_EQ(ls.outText(), want);
    EXPECT_EQ(api.Last().RawQuery, "environment=staging");

    // A value of nothing but spaces counts as no environment, so no empty parameter is sent.
    test::TestApp blank;
    EXPECT_EQ(blank.run({"workflow", "list", "--env", "   "}), 0);
    EXPECT_EQ(api.Last().RawQuery, "");
}

TEST_F(WorkflowsTest, EmptyListHintAndJSONDocument) {
    // An empty list gets a hint after the table header. The sync status is spelled with a capital
    // here, and no failed-sync line is expected.
    api.On("GET", "/projects/p1/workflows", Reply::json(200, R"({"data":[],"app":{"project_id":"p1","sync_status":"Error","sync_error":"x"}})"));
    EXPECT_EQ(t.run({"workflows", "ls"}), 0);
    EXPECT_EQ(t.outText(),
              "NAME   STATE   TRIGGERS   RUNS   LAST RUN   SOURCE\n"
              "shop has no workflows. Deploy it with the workflow trigger, or run `zelk workflows sync`.\n");
    test::TestApp j;
    EXPECT_EQ(j.run({"workflows", "-o", "json"}), 0);
    // The JSON document is built from the parsed reply and not copied from it: is_workflow_project
    // appears as false though the reply lacks it. An empty list stays an array.
    EXPECT_EQ(j.outText(),
              "{\n  \"app\": {\n    \"project_id\": \"p1\",\n    \"is_workflow_project\": false,\n"
              "    \"sync_status\": \"Error\",\n    \"sync_error\": \"x\"\n  },\n  \"workflows\": []\n}\n");
}

TEST_F(WorkflowsTest, GetShowsTheDetail) {
    // The J delimiter is needed because the JSON itself contains a closing parenthesis followed by
    // a quote, after run.id, which would end a plain raw string there.
    api.On("GET", "/projects/p1/workflows/ship", Reply::json(200, R"J({"data":{"id":"w9","name":"ship","is_active":true,
        "description":"ships orders","triggers":[{"event":"a"},{"queue":"orders"}],"retries":0,"timeout":"1h",
        "concurrency":[{"limit":2,"key":"data.customer"},{"limit":5}],"idempotency":"data.id",
        "cancel_on":[{"event":"order.cancelled","expression":"(data.id == run.id)"},{"event":"stop"}],
        "synced_at":"garbage"}})J"));
    // The name is trimmed before it becomes part of the path, so " ship " reaches the route for
    // ship.
    EXPECT_EQ(t.run({"workflows", "get", " ship "}), 0) << t.errText();
    // Further triggers and cancel events get rows of their own with an empty label. Retries of 0
    // is a real value and is printed, unlike the absent source, which is a dash.
    EXPECT_EQ(t.outText(),
              "Workflow:      ship\n"
              "State:         active\n"
              "Description:   ships orders\n"
              "Source:        -\n"
              "Triggers:      event a\n"
              ":              queue orders\n"
              "Retries:       0 per step\n"
              "Timeout:       1h\n"
              "Concurrency:   2 per data.customer, 5\n"
              "Idempotency:   data.id\n"
              "Cancel on:     order.cancelled if (data.id == run.id)\n"
              ":              stop\n"
              "Runs:          -\n"
              "Last run:      -\n"
              "Synced:        garbage ago\n");

    api.On("GET", "/projects/p1/workflows/nope", Reply::json(404, R"({"message":"no"})"));
    test::TestApp m;
    EXPECT_EQ(m.run({"workflows", "get", "nope"}), 4);
    EXPECT_EQ(m.errText(), "Error: workflow \"nope\" not found\n");
    test::TestApp e;
    // A blank name is caught by the command itself, with exit code 1 and not the 4 of a workflow
    // the server does not know.
    EXPECT_EQ(e.run({"workflows", "get", " "}), 1);
    EXPECT_EQ(e.errText(), "Error: no workflow given\n");
}

TEST_F(WorkflowsTest, EnableByIdAddressesTheName) {
    // Only the path with the name is registered, while the command is given the id; the fixture's
    // workflow list is what links the two.
    api.On("PATCH", "/projects/p1/workflows/process-order",
           Reply::json(200, R"({"data":{"name":"process-order","is_active":false}})"));
    EXPECT_EQ(t.run({"workflows", "pause", "01J9ZQ4V6R2M8K7T3XW5YB1NCE", "--env", "staging"}), 0) << t.errText();
    // A change carries the environment in its body, where the list view puts it in the query.
    EXPECT_EQ(api.Last().Body, R"({"is_active":false,"environment":"staging"})");
    EXPECT_EQ(t.errText(), "Workflow process-order is paused.\n");
    EXPECT_EQ(t.outText().rfind("Workflow:   process-order\nState:      paused\n", 0), 0u) << t.outText();
}

TEST_F(WorkflowsTest, SyncNotesTheSource) {
    api.On("POST", "/projects/p1/workflows/sync",
           Reply::json(200, R"({"message":"synced","source":"manifest","data":[{"name":"a","is_active":true}]})"));
    EXPECT_EQ(t.run({"workflows", "sync"}), 0) << t.errText();
    EXPECT_EQ(t.outText(),
              "NAME   STATE    TRIGGERS   RUNS   LAST RUN   SOURCE\n"
              "a      active   -          -      -          -\n"
              "Synced from zelk.workflows.json.\n");
    // Without --env the request has no body at all, not an empty object.
    EXPECT_EQ(api.Last().Body, "");

    test::TestApp j;
    EXPECT_EQ(j.run({"workflows", "sync", "-o", "json", "--env", "qa"}), 0);
    EXPECT_NE(j.outText().find("\"message\": \"synced\""), std::string::npos) << j.outText();
    EXPECT_EQ(api.Last().Body, R"({"environment":"qa"})");

    // A reply without a source still prints the closing line, with a dash in its place.
    api.On("POST", "/projects/p1/workflows/sync", Reply::json(200, R"({"data":[]})"));
    test::TestApp none;
    EXPECT_EQ(none.run({"workflows", "sync"}), 0);
    EXPECT_NE(none.outText().find("Synced from -.\n"), std::string::npos) << none.outText();
}

TEST(WorkflowFormatters, Texts) {
    // Below a second the unit is ms, below a minute seconds with one decimal, so 59999 rounds to
    // 60.0s and 60000 is the first to print as 1m. The largest input is capped at what 64 bits of
    // nanoseconds can hold, about 9.22e18, which is 106751 whole days.
    const std::pair<std::optional<int64_t>, std::string> durations[] = {
        {std::nullopt, "-"}, {0, "0ms"},     {999, "999ms"},  {1000, "1.0s"},
        {1500, "1.5s"},      {59999, "60.0s"}, {60000, "1m"}, {7200000, "2h"},
        {std::numeric_limits<int64_t>::max(), "106751d"},  // the longest a duration holds, not wrapped
    };
    for (const auto& [ms, want] : durations) EXPECT_EQ(cmd::wfDuration(ms), want) << want;

    // Whitespace between the tokens goes, the space inside "x y" stays.
    EXPECT_EQ(cmd::wfCompact(std::optional<Json>(Json::parse("{\n  \"a\": [1, 2],\n  \"b\": \"x y\"\n}\n"))),
              R"({"a":[1,2],"b":"x y"})");
    // A JSON null and an absent value both give empty text.
    EXPECT_EQ(cmd::wfCompact(std::optional<Json>(Json())), "");
    EXPECT_EQ(cmd::wfCompact(std::nullopt), "");
    EXPECT_EQ(cmd::wfCompact(std::optional<Json>(Json::parse(R"({"s":"a<b"})"))), R"({"s":"a<b"})");

    // The known sources match by exact case: sdk is translated, while SDK passes through
    // unchanged. A blank source becomes a dash.
    EXPECT_EQ(cmd::wfSyncSource("sdk"), "the function (SDK)");
    EXPECT_EQ(cmd::wfSyncSource("manifest"), "zelk.workflows.json");
    EXPECT_EQ(cmd::wfSyncSource("SDK"), "SDK");
    EXPECT_EQ(cmd::wfSyncSource(" "), "-");
    EXPECT_EQ(cmd::wfCounts({}), "-");
    EXPECT_EQ(cmd::wfTriggers({}), "-");
}
