// zelk workflows run against the fake API: starting with event data, following a run to its
// end, the limit, Ctrl+C, and the run commands also under runs.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/command_test.hpp"
#include "support/run_stoppable.hpp"

using namespace zelk;
using namespace std::chrono_literals;
using test::Reply;

namespace {

// Gives the slug shop the id p1, which is why the other routes in these tests sit under
// /projects/p1.
const char* kRunsProjects = R"({"data":[{"id":"p1","name":"shop","slug":"shop","service_type":"faas"}]})";

// Builds a one-run reply. The function closes the quote after the status itself and pastes extra
// in as raw text, so extra must begin with a comma: runJSON("queued") ends in "status":"queued"}},
// with nothing between the quote and the braces.
std::string runJSON(const std::string& status, const std::string& extra = "") {
    return R"({"data":{"id":"r1","workflow":{"id":"w1","name":"process-order"},"status":")" + status + "\"" + extra +
           "}}";
}

// Makes shop the current project and serves the two lookups that turn the names shop and
// process-order into p1 and w1, so a test registers only the run routes it is about.
class WorkflowRunsTest : public test::LoggedInTest {
protected:
    void SetUp() override {
        proj.set("shop");
        api.On("GET", "/projects", Reply::json(200, kRunsProjects));
        api.On("GET", "/projects/p1/workflows/process-order",
               Reply::json(200, R"({"data":{"id":"w1","name":"process-order"}})"));
    }
};

}  // namespace

TEST_F(WorkflowRunsTest, StartWithEventData) {
    test::TempDir files;
    // The line break and the number 1.50 are deliberate: the request body expected below loses the
    // whitespace but keeps 1.50, so the number must not pass through a double and come out as 1.5.
    files.write("order.json", "{\"order_id\": \"o-1\",\n \"n\": 1.50}");
    // A start time far in the future keeps the output independent of the clock: a negative age is
    // shown as "0s ago".
    api.On("POST", "/projects/p1/workflows/process-order/runs",
           Reply::json(200, R"({"created":true,"data":{"id":"r1","workflow":{"name":"process-order"},"status":"queued",
               "created_at":"2999-01-01 00:00:00"}})"));
    EXPECT_EQ(t.run({"workflows", "run", "process-order", "--data", "@" + files.file("order.json"), "--test",
                     "--idempotency-key", "k1", "--env", "staging"}),
              0)
        << t.errText();
    EXPECT_EQ(api.Last().Body,
              R"({"data":{"order_id":"o-1","n":1.50},"idempotency_key":"k1","test":true,"environment":"staging"})");
    EXPECT_EQ(t.errText(), "Started run r1 of process-order.\n");
    EXPECT_EQ(t.outText(),
              "Run:        r1\nWorkflow:   process-order\nStatus:     queued\nSource:     -\nStarted:    0s ago\n");

    // With created false the server hands back an earlier run. This reply carries no workflow
    // name, so the name in the message has to come from the command's own side.
    api.On("POST", "/projects/p1/workflows/process-order/runs",
           Reply::json(200, R"({"created":false,"data":{"id":"r0","status":"completed"}})"));
    test::TestApp again;
    // Under -q the notice about the existing run is dropped as well, and reusing a key is still a
    // success.
    EXPECT_EQ(again.run({"workflows", "run", "process-order", "--idempotency-key", "k1", "-q"}), 0);
    EXPECT_EQ(again.errText(), "");
    test::TestApp loud;
    EXPECT_EQ(loud.run({"workflows", "run", "process-order", "--idempotency-key", "k1"}), 0);
    EXPECT_EQ(loud.errText(), "Run r0 of process-order already exists for idempotency key \"k1\".\n");
    // Without event data or flags, their keys are left out of the body rather than sent as null or
    // false.
    EXPECT_EQ(api.Last().Body, R"({"idempotency_key":"k1"})");

    // The first value is valid JSON of the wrong kind and the second is cut off; they get
    // different messages but the same exit code 2.
    const std::pair<std::string, std::string> bad[] = {
        {"[1,2]", "--event must be a JSON object"},
        {"{\"a\":", "--event is not valid JSON"},
    };
    for (const auto& [value, err] : bad) {
        test::TestApp u;
        EXPECT_EQ(u.run({"workflows", "run", "process-order", "--event", value}), 2);
        EXPECT_EQ(u.errText(), "Error: " + err + "\n");
    }
}

TEST_F(WorkflowRunsTest, WaitFollowsTheRunAndFailsWithExitSix) {
    // substr(1) drops the opening brace of runJSON, so that its data member joins this object:
    // {"created":true,"data":{...}}.
    api.On("POST", "/projects/p1/workflows/process-order/runs", Reply::json(200, R"({"created":true,)" + runJSON("queued").substr(1)));
    // The replies are served in order, one per poll. The steps arrive with position 2 before
    // position 1, so the table below only matches if the command sorts them by position.
    api.OnSeq("GET", "/projects/p1/workflow-runs/r1",
              {Reply::json(200, runJSON("running")),
               Reply::json(200, runJSON("failed", R"(,"error":{"name":"Error","message":"card declined"},
                   "ended_at":"x","duration_ms":61000,"output":null,"steps":[
                   {"id":"s2","step_key":"charge","type":"run","status":"failed","position":2,"attempt":3,"max_attempts":3,
                    "error":{"message":"card declined"},"duration_ms":20},
                   {"id":"s1","step_key":"reserve","type":"run","status":"completed","position":1,"attempt":0,
                    "error":null}])"))});
    EXPECT_EQ(t.run({"workflows", "run", "process-order", "--wait", "--env", "staging"}), 6);
    // One progress line per status: queued comes from the reply that started the run, running and
    // failed from the two polls.
    EXPECT_EQ(t.errText(),
              "Started run r1 of process-order.\n"
              "Run r1: queued\nRun r1: running\nRun r1: failed\n"
              "Error: workflow run r1 failed: Error: card declined\n");
    // The run's 61000 ms print as 1m, the odd second being dropped. Attempt 0 and a missing
    // duration print as a dash, while attempt 3 of 3 prints as 3/3.
    EXPECT_EQ(t.outText(),
              "Run:        r1\nWorkflow:   process-order\nStatus:     failed\nSource:     -\nStarted:    -\n"
              "Duration:   1m\nError:      Error: card declined\n"
              "\n"
              "#   STEP      TYPE   STATUS      ATTEMPT   DURATION   ERROR\n"
              "1   reserve   run    completed   -         -          -\n"
              "2   charge    run    failed      3/3       20ms       card declined\n");
    // --env staging belongs to the request that starts the run; a poll addresses the run by its id
    // and carries no query.
    EXPECT_EQ(api.Requests("GET", "/projects/p1/workflow-runs/r1").back().RawQuery, "");
}

TEST_F(WorkflowRunsTest, WaitRunsOutOfTimeWithExitSeven) {
    api.On("POST", "/projects/p1/workflow-runs/r1/retry", Reply::json(200, runJSON("running")));
    // This single reply answers each poll, so the run never ends and only the timeout can stop the
    // wait.
    api.On("GET", "/projects/p1/workflow-runs/r1", Reply::json(200, runJSON("running")));
    // At 5ms there is room for many polls within the 300ms, yet the output has one "running" line,
    // since progress is printed when the status changes and not on each poll.
    t.app->PollInterval = 5ms;
    EXPECT_EQ(t.run({"workflows", "run", "retry", "r1", "--wait", "--timeout", "300ms"}), 7);
    EXPECT_EQ(t.errText(),
              "Retrying run r1.\nRun r1: running\n"
              "Error: timed out after 300ms waiting for workflow run r1 (last status: running)\n");
    // The last known state of the run still goes to standard output after a timeout. Here rfind
    // with position 0 tests for a prefix.
    EXPECT_EQ(t.outText().rfind("Run:        r1\n", 0), 0u) << t.outText();
}

TEST_F(WorkflowRunsTest, CtrlCDuringTheWaitIsACancellation) {
    api.On("POST", "/projects/p1/workflow-runs/r1/replay", Reply::json(201, runJSON("queued")));
    api.On("GET", "/projects/p1/workflow-runs/r1", Reply::json(200, runJSON("running")));
    t.app->PollInterval = 5ms;

    // A stop source the test holds in place of Ctrl+C.
    std::stop_source stop;
    // Waiting for the second poll puts the stop inside the wait loop and not before it. The thread
    // uses stop by reference, so it is declared after it: it is then joined before stop is
    // destroyed.
    std::jthread interrupt([&] {
        while (api.Count("GET", "/projects/p1/workflow-runs/r1") < 2) std::this_thread::sleep_for(2ms);
        stop.request_stop();
    });
    // A cancelled wait exits with 1, apart from 6 for a failed run and 7 for a timeout.
    EXPECT_EQ(test::runStoppable(t, {"workflows", "runs", "replay", "r1", "--from-step", "s2", "--wait"}, stop.get_token()), 1);
    EXPECT_NE(t.errText().find("Error: context canceled\n"), std::string::npos) << t.errText();
    EXPECT_EQ(t.errText().find("timed out"), std::string::npos) << t.errText();
    EXPECT_EQ(api.Requests("POST", "/projects/p1/workflow-runs/r1/replay").at(0).Body, R"({"from_step":"s2"})");
    EXPECT_EQ(t.outText().rfind("Run:        r1\n", 0), 0u) << t.outText();
}

// A stop that cancels the status request of a run the command started names the run, under
// --quiet, with the command that cancels it in its project and environment: the script reading
// standard output is stopped with the command. Without --quiet the progress line named it.
TEST_F(WorkflowRunsTest, AStartedRunStoppedMidPollIsNamedWithWhatCancelsIt) {
    api.On("POST", "/projects/p1/workflows/process-order/runs", Reply::json(201, R"({"created":true,)" + runJSON("queued").substr(1)));
    const struct {
        std::vector<std::string> flags;
        std::string named;  // "" when nothing more is said
    } cases[] = {
        {{"-q"}, "Warning: the run r1 is left on the server; `zelk workflows run cancel r1 --yes -p shop` cancels it\n"},
        {{"-q", "--env", "staging"},
         "Warning: the run r1 is left on the server; `zelk workflows run cancel r1 --yes -p shop --env staging` cancels it\n"},
        {{}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.flags));
        // The same app runs each case, so the output captured by the case before has to go first.
        t.clear();
        // A stop request cannot be taken back, so each case needs a new source, and the handler
        // below is registered again to hold it.
        std::stop_source stop;
        // The copy in the handler shares its stop state with the source outside, so this call
        // cancels the token given to runStoppable. The stop is raised while the request is open
        // and the reply is held, so only the cancellation can end it.
        api.OnFunc("GET", "/projects/p1/workflow-runs/r1", [stop](const test::Recorded&) mutable {
            stop.request_stop();
            return Reply::pieces({}, "application/json").hold();  // nothing until the client leaves
        });
        std::vector<std::string> args = {"workflows", "run", "process-order", "--wait"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        EXPECT_NE(test::runStoppable(t, args, stop.get_token()), 0);
        const std::string err = t.errText();
        EXPECT_EQ(err.find("Warning:"), c.named.empty() ? std::string::npos : err.find(c.named)) << err;
        // The comparison above also holds when both searches find nothing, npos being equal to
        // npos, so the presence of the text needs a check of its own.
        if (!c.named.empty()) EXPECT_NE(err.find(c.named), std::string::npos) << err;
        else EXPECT_NE(err.find("Started run r1 of process-order.\n"), std::string::npos) << err;
    }
}

TEST_F(WorkflowRunsTest, CancelAsksFirst) {
    api.On("POST", "/projects/p1/workflow-runs/r1/cancel", Reply::json(200, runJSON("cancelled")));
    // With no terminal to ask on, the command refuses with the usage code 2, and the count below
    // shows that no cancel request was sent.
    EXPECT_EQ(t.run({"workflows", "run", "cancel", "r1"}), 2);
    EXPECT_EQ(t.errText(), "Error: Cancel run r1 of shop: pass --yes to confirm in a non-interactive session\n");
    EXPECT_EQ(api.Count("POST", "/projects/p1/workflow-runs/r1/cancel"), 0);

    test::TestApp y;
    EXPECT_EQ(y.run({"workflows", "runs", "cancel", "r1", "-y", "-o", "json"}), 0) << y.errText();
    // The notice goes to standard error, which leaves standard output as plain JSON for a script.
    EXPECT_EQ(y.errText(), "Cancelled run r1.\n");
    EXPECT_NE(y.outText().find("\"status\": \"cancelled\""), std::string::npos);

    // A 404 becomes exit code 4 and a message that names the run; the server's own text is not
    // shown.
    api.On("GET", "/projects/p1/workflow-runs/gone", Reply::json(404, R"({"message":"no"})"));
    test::TestApp g;
    EXPECT_EQ(g.run({"workflows", "run", "get", "gone"}), 4);
    EXPECT_EQ(g.errText(), "Error: workflow run \"gone\" not found\n");
}
