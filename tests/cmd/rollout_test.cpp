// zelk rollout status, promote, abort and rollback against the fake API.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/commands.hpp"
#include "cmd/root/errors.hpp"
#include "support/command_test.hpp"
#include "support/run_stoppable.hpp"
#include "support/fake_api.hpp"
#include "support/test_app.hpp"
#include "util/json.hpp"
#include "util/timefmt.hpp"

using namespace zelk;
using namespace std::chrono;
using test::EnvGuard;
using test::FakeAPI;
using test::Reply;

namespace {

// Ages and deadlines are shown relative to the clock, so the records are built around the current
// time. The time is cut to whole seconds before it is formatted.
std::string at(system_clock::duration fromNow) {
    return util::formatRFC3339(time_point_cast<seconds>(system_clock::now() + fromNow));
}

// Several replies below come without this wrapper, so the tests cover both forms of the answer.
std::string data(const std::string& record) { return R"({"data":)" + record + "}"; }

// A canary halfway through in the staging environment.
std::string canaryRollout() {
    // Several values are picked for how they print: the error rate is a text, "1.26", and shows as
    // 1.3 %; 812.4 shows as 812 ms; the null threshold shows as not checked; step index 1 counts
    // from 0 and shows as 2 of 3; and the first actor is a blank, which shows as a dash.
    Json r = Json::parse(R"({"id":"r1","project_id":"p1","deployment_id":"d2","stable_deployment_id":"d1",
        "environment":"staging","strategy":"canary","status":"progressing","open":true,
        "traffic":{"candidate":50,"stable":50},"revision":"shop-00002","stable_revision":"shop-00001",
        "test_url":"https://candidate.example",
        "step":{"index":1,"count":3,"percent":50,"next_percent":100},
        "metrics":{"tracing":false,"source":"knative","error_rate":"1.26","p95_ms":812.4,"volume":340,
                   "window_minutes":5,"error_rate_threshold":5,"p95_threshold_ms":null},
        "events":[{"type":"started","message":"new revision starting","traffic":0,"actor":" "},
                  {"type":"step","traffic":50,"actor":"ana"}],
        "can":{"promote":true,"abort":true,"rollback":false},"created_by":"ana"})");
    // The spare half hour keeps the text at "in 2h" while the test runs, because the remaining
    // time is rounded down. The extra 10 seconds on the past times do the same for "3h" and "1h".
    r["step"]["ends_at"] = at(2h + 30min);
    r["events"][0]["at"] = at(-(3h + 10s));
    r["events"][1]["at"] = at(-(1h + 10s));
    // The table cuts this message to 79 characters and an ellipsis, 80 in total.
    r["events"][1]["message"] = std::string(100, 'x');
    r["created_at"] = at(-(3h + 10s));
    return r.dump();
}

// A promoted blue-green rollout whose previous revision is still warm.
std::string promotedRollout(bool released) {
    // The record has no created_at, so the view prints "- ago" behind Started. Its health block
    // does not show up in the table.
    Json r = Json::parse(R"({"id":"r2","deployment_id":"d2","stable_deployment_id":"d1","environment":"production",
        "strategy":"blue_green","status":"promoted","open":false,"traffic":{"candidate":100,"stable":0},
        "health":{"path":"/healthz","passes":3,"required":3,"last_status":200},
        "can":{"promote":false,"abort":false,"rollback":true}})");
    r["keep_until"] = at(1h + 30min);
    // A released revision can no longer take the traffic back, so the two fields change together.
    // The keep_until time stays set, and the view must ignore it once released_at is there.
    if (released) {
        r["released_at"] = at(-1min);
        r["can"]["rollback"] = false;
    }
    return r.dump();
}

// The doubled braces are how fmt writes a literal brace; just the one around the status is a
// placeholder. The result has no data wrapper, so callers add it when they want one. It also has
// no environment, which leaves the label of a report at the bare project name.
std::string closedRollout(const char* status) {
    return fmt::format(R"({{"id":"r3","deployment_id":"d2","strategy":"blue_green","status":"{}","open":false,
        "traffic":{{"candidate":0,"stable":100}},"reason":"smoke test failed",
        "can":{{"promote":false,"abort":false,"rollback":false}}}})",
                       status);
}

class RolloutTest : public test::LoggedInTest {
protected:
    void SetUp() override {
        // This picks the project for the commands, none of which pass -p here. Tests that need
        // another project set ZELK_PROJECT over it.
        proj.set("shop");
        reset();
    }

    // Forgets routes and requests, then answers the project list and two environments again.
    void reset() {
        api.Reset();
        // The projects differ in what a printed command can use for them: p1 has a slug equal to
        // its name, p2 has a slug that needs no quotes where its name would, and p3 has no slug
        // and a name full of characters the shell would interpret.
        api.On("GET", "/projects", Reply::json(200, R"({"data":[{"id":"p1","name":"shop","slug":"shop"},
            {"id":"p2","name":"my shop","slug":"my-shop"},{"id":"p3","name":"odd \"one\" `touch x`"}]})"));
        api.On("GET", "/projects/p1/environments/staging", Reply::json(200, data(R"({"name":"staging"})")));
        // The path carries the capital letter as typed, and the answer has the name in lower case.
        // Messages take the answer's spelling, and is_primary decides whether their hint names the
        // environment.
        api.On("GET", "/projects/p1/environments/Production",
               Reply::json(200, data(R"({"name":"production","is_primary":true})")));
    }

    // The paths requested, in order, as "METHOD path?query".
    std::vector<std::string> calls() const {
        std::vector<std::string> out;
        for (const auto& r : api.Requests())
            out.push_back(r.Method + " " + r.Path + (r.RawQuery.empty() ? "" : "?" + r.RawQuery));
        return out;
    }
};

}  // namespace

TEST_F(RolloutTest, StatusTableView) {
    // The route is registered without a query although the command sends one; the query is checked
    // through calls().
    api.On("GET", "/projects/p1/rollout", Reply::json(200, data(canaryRollout())));
    test::TestApp t;
    EXPECT_EQ(t.run({"rollout", "status", "--env", "staging"}), 0) << t.errText();
    // The step line reads index 1 as the second of three steps, with ends_at giving the "in 2h".
    // The hints at the end repeat --env staging, so that a copied command acts on the same
    // environment.
    EXPECT_EQ(t.outText(),
              "Project:       shop\n"
              "Environment:   staging\n"
              "Rollout:       r1 (canary)\n"
              "Status:        progressing\n"
              "Traffic:       50 % on the new revision, 50 % on the previous one\n"
              "New:           deployment d2 (revision shop-00002)\n"
              "Previous:      deployment d1 (revision shop-00001)\n"
              "Test URL:      https://candidate.example\n"
              "Step:          2 of 3 at 50 %, 100 % in 2h\n"
              "Metrics:       error rate 1.3 % (limit 5 %), p95 812 ms (not checked), 340 requests in 5 min of "
              "the new revision (Knative request metrics)\n"
              "Started:       3h ago by ana\n"
              "\n"
              "AGE   EVENT     TRAFFIC   BY    MESSAGE\n"
              "3h    started   0 %       -     new revision starting\n"
              "1h    step      50 %      ana   " +
                  std::string(79, 'x') +
                  "…\n"
                  "The canary moves on by itself: `zelk rollout status -p shop --env staging --watch` follows it, "
                  "`zelk rollout promote -p shop --env staging` gives it all the traffic now, `zelk rollout abort "
                  "-p shop --env staging` stops it.\n");
    // The order matters: the project gives the id for the path, the environment is confirmed next,
    // and then the rollout is asked for with the environment as its query.
    EXPECT_EQ(calls(), (std::vector<std::string>{"GET /projects", "GET /projects/p1/environments/staging",
                                                 "GET /projects/p1/rollout?environment=staging"}));

    // The group alone shows the same.
    test::TestApp group;
    EXPECT_EQ(group.run({"rollouts", "--env", "staging"}), 0);
    EXPECT_EQ(group.outText(), t.outText());
}

TEST_F(RolloutTest, PromotedViewKeepsPreviousWarmAndQuotesTheProject) {
    // The guard replaces the fixture's project for this test. The name with the blank finds p2,
    // and the printed command then uses its slug, my-shop, which needs no quoting.
    EnvGuard other{"ZELK_PROJECT", "my shop"};
    api.On("GET", "/projects/p2/rollout", Reply::json(200, promotedRollout(false)));
    test::TestApp t;
    EXPECT_EQ(t.run({"rollout"}), 0) << t.errText();
    // The time left is 1h 30min and shows as 1h in both places. No environment was asked for, so
    // there is no Environment line although the record names one.
    EXPECT_EQ(t.outText(),
              "Project:             my shop\n"
              "Rollout:             r2 (blue-green)\n"
              "Status:              promoted\n"
              "Traffic:             100 % on the new revision, 0 % on the previous one\n"
              "New:                 deployment d2\n"
              "Previous:            deployment d1\n"
              "Previous released:   in 1h\n"
              "Started:             - ago\n"
              "The previous revision stays warm (released in 1h): `zelk rollout rollback -p my-shop` gives it the "
              "traffic back.\n");

    // Released: neither the key nor the note.
    api.On("GET", "/projects/p2/rollout", Reply::json(200, promotedRollout(true)));
    test::TestApp released;
    EXPECT_EQ(released.run({"rollout"}), 0);
    // The word must be gone from the whole output, which covers the Previous released line and the
    // closing note at once.
    EXPECT_EQ(released.outText().find("released"), std::string::npos) << released.outText();

    // No slug and a quote in the name: the name quoted for the shell (in double quotes a
    // backquoted command would still run).
    EnvGuard odd{"ZELK_PROJECT", "odd \"one\" `touch x`"};
    // The can object is empty, yet the hints for promote and abort are printed, so they follow
    // from the waiting status. The underscore of that status becomes a blank in the view.
    api.On("GET", "/projects/p3/rollout", Reply::json(200, R"({"id":"r4","deployment_id":"d5","strategy":"blue_green",
        "status":"waiting_promotion","open":true,"traffic":{"candidate":0,"stable":100},"can":{}})"));
    test::TestApp quoted;
    EXPECT_EQ(quoted.run({"rollout"}), 0);
    EXPECT_NE(quoted.outText().find("Status:     waiting promotion\n"), std::string::npos) << quoted.outText();
#ifdef _WIN32
    // No quoting carries the quote and the backquotes through cmd.exe and PowerShell alike.
    EXPECT_NE(quoted.outText().find("then the command with \"odd \\\"one\\\" `touch x`\" (not printed: cmd.exe or "
                                    "PowerShell would read part of it) gives it all the traffic; "),
              std::string::npos)
        << quoted.outText();
#else
    // Inside single quotes a POSIX shell leaves double quotes and backquotes as they are, so the
    // printed command can be pasted without running touch.
    EXPECT_NE(quoted.outText().find("`zelk rollout promote -p 'odd \"one\" `touch x`'` gives it all the traffic; "
                                    "`zelk rollout abort -p 'odd \"one\" `touch x`'` stops the rollout.\n"),
              std::string::npos)
        << quoted.outText();
#endif
}

TEST_F(RolloutTest, StatusJSON) {
    // The reply has a field named unknown, which must not appear in the output, and options, which
    // the table leaves out but the JSON keeps. An aborted rollout is still a successful status
    // call with code 0.
    api.On("GET", "/projects/p1/rollout",
           Reply::json(200, R"({"id":"r3","deployment_id":"d2","strategy":"canary","status":"aborted","open":false,
               "traffic":{"candidate":0,"stable":100},"options":{"steps":[10,50],"interval_minutes":5},
               "events":[{"at":"2026-01-01T00:00:00Z","type":"aborted","message":"by hand","traffic":0}],
               "can":{"promote":false,"abort":false,"rollback":false},"unknown":1})"));
    test::TestApp t;
    EXPECT_EQ(t.run({"rollout", "status", "-o", "json"}), 0);
    // The text is compared whole, so it also fixes the order of the fields, the indent of two
    // blanks and the final line break. Fields missing from the reply, such as environment, are
    // left out and not printed as null.
    EXPECT_EQ(t.outText(), R"({
  "id": "r3",
  "deployment_id": "d2",
  "strategy": "canary",
  "status": "aborted",
  "open": false,
  "traffic": {
    "candidate": 0,
    "stable": 100
  },
  "options": {
    "steps": [
      10,
      50
    ],
    "interval_minutes": 5
  },
  "events": [
    {
      "at": "2026-01-01T00:00:00Z",
      "type": "aborted",
      "message": "by hand",
      "traffic": 0
    }
  ],
  "can": {
    "promote": false,
    "abort": false,
    "rollback": false
  }
}
)");
}

TEST_F(RolloutTest, MissingRollouts) {
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* err;
    };
    // A 200 with null data means that the API knows rollouts and the project has none. That is
    // code 4, not found, unlike the 404 on this same path further down.
    api.On("GET", "/projects/p1/rollout", Reply::json(200, R"({"data":null})"));
    api.On("GET", "/projects/p1/deployments/d9/rollout", Reply::json(404, R"({"message":"no rollout"})"));
    // The hint repeats --env for staging but not for production, because the answer marks
    // production as primary. With --deployment the message speaks of the deployment and gives no
    // hint about strategies, and an unknown environment is reported before the rollout is asked
    // for.
    const Case cases[] = {
        {{"rollout"}, 4,
         "Error: rollout of project \"shop\" not found: deploys with the blue-green or canary strategy open one "
         "(zelk strategy set)\n"},
        {{"rollout", "promote", "--env", "staging"}, 4,
         "Error: rollout of project \"shop (staging)\" not found: deploys with the blue-green or canary strategy "
         "open one (zelk strategy set --env staging)\n"},
        {{"rollout", "status", "--env", "Production"}, 4,
         "Error: rollout of project \"shop (production)\" not found: deploys with the blue-green or canary "
         "strategy open one (zelk strategy set)\n"},
        {{"rollout", "--deployment", "d9"}, 4,
         "Error: rollout of deployment \"d9\" not found: it is not the new deployment of a rollout\n"},
        {{"rollout", "abort", "--deployment", "d9"}, 4,
         "Error: rollout of deployment \"d9\" not found: it is not the new deployment of a rollout\n"},
        {{"rollout", "--env", "qa"}, 4, "Error: environment \"qa\" not found\n"},
    };
    api.On("GET", "/projects/p1/environments/qa", Reply::json(404, R"({"code":"environment_not_found"})"));
    for (const auto& c : cases) {
        test::TestApp t;
        EXPECT_EQ(t.run(c.args), c.code) << c.args.back();
        EXPECT_EQ(t.errText(), c.err);
        EXPECT_EQ(t.outText(), "");
    }

    // A server without rollouts.
    api.On("GET", "/projects/p1/rollout", Reply::json(404, R"({"message":"no route"})"));
    test::TestApp old;
    EXPECT_EQ(old.run({"rollout"}), 1);
    EXPECT_EQ(old.errText(), "Error: rollouts: not supported by this Zelk API\n");
}

TEST_F(RolloutTest, ActionsRequestSequences) {
    api.On("GET", "/projects/p1/rollout", Reply::json(200, data(canaryRollout())));
    // One answer serves both promote and rollback. It carries no environment, so the promote
    // message says shop and not shop (staging).
    const std::string answer = data(closedRollout("promoted"));
    api.On("POST", "/projects/p1/deployments/d2/rollout/promote", Reply::json(200, answer));
    api.On("POST", "/projects/p1/deployments/d2/rollout/abort", Reply::json(200, data(canaryRollout())));
    api.On("POST", "/projects/p1/deployments/d7/rollout/rollback", Reply::json(200, answer));

    test::TestApp promote;
    // The command reads the project's rollout first and takes d2 from its deployment_id; the
    // action is then sent to that deployment and not to the project.
    EXPECT_EQ(promote.run({"rollout", "promote"}), 0) << promote.errText();
    EXPECT_EQ(calls(), (std::vector<std::string>{"GET /projects", "GET /projects/p1/rollout",
                                                 "POST /projects/p1/deployments/d2/rollout/promote"}));
    EXPECT_EQ(api.Last().Body, "");
    EXPECT_EQ(promote.errText(), "Promoted: the new revision of shop has all the traffic.\n");
    EXPECT_NE(promote.outText().find("Status:     promoted\n"), std::string::npos) << promote.outText();

    // The label takes the answer's environment.
    reset();
    api.On("GET", "/projects/p1/rollout", Reply::json(200, data(canaryRollout())));
    api.On("POST", "/projects/p1/deployments/d2/rollout/abort", Reply::json(200, data(canaryRollout())));
    test::TestApp abort;
    EXPECT_EQ(abort.run({"rollout", "abort", "--env", "staging", "--reason", "errors ↑"}), 0) << abort.errText();
    EXPECT_EQ(calls(),
              (std::vector<std::string>{"GET /projects", "GET /projects/p1/environments/staging",
                                        "GET /projects/p1/rollout?environment=staging",
                                        "POST /projects/p1/deployments/d2/rollout/abort"}));
    // The arrow is not ASCII and must arrive unchanged, which is compared after parsing so that an
    // escaped form would pass too.
    EXPECT_EQ(Json::parse(api.Last().Body), Json::parse(R"({"reason":"errors ↑"})"));
    EXPECT_EQ(abort.errText(), "Rollout of shop (staging) aborted: the traffic stays on the previous revision.\n");

    // --deployment skips the project's rollout; -q silences the report.
    reset();
    api.On("POST", "/projects/p1/deployments/d7/rollout/rollback", Reply::json(200, answer));
    test::TestApp rollback;
    EXPECT_EQ(rollback.run({"rollout", "rollback", "--deployment", "d7", "-q"}), 0) << rollback.errText();
    EXPECT_EQ(calls(), (std::vector<std::string>{"GET /projects", "POST /projects/p1/deployments/d7/rollout/rollback"}));
    EXPECT_EQ(rollback.errText(), "");

    // Without --deployment a refused action stays the server's error.
    api.On("POST", "/projects/p1/deployments/d2/rollout/rollback",
           Reply::json(409, R"({"message":"the previous revision is released"})"));
    api.On("GET", "/projects/p1/rollout", Reply::json(200, data(canaryRollout())));
    test::TestApp refused;
    EXPECT_EQ(refused.run({"rollout", "rollback"}), 5);
    EXPECT_NE(refused.errText().find("the previous revision is released"), std::string::npos) << refused.errText();
}

TEST_F(RolloutTest, AbortReasonLimit) {
    api.On("GET", "/projects/p1/rollout", Reply::json(200, data(canaryRollout())));
    api.On("POST", "/projects/p1/deployments/d2/rollout/abort", Reply::json(200, data(closedRollout("aborted"))));
    test::TestApp tooLong;
    EXPECT_EQ(tooLong.run({"rollout", "abort", "--reason", std::string(501, 'r')}), 2);
    // A search that may match just at position 0 is a test for the start of the text, so more
    // lines may follow the error.
    EXPECT_EQ(tooLong.errText().rfind("Error: --reason is 501 characters long; the limit is 500\n", 0), 0u)
        << tooLong.errText();
    // This has to stand before the second run, which does send requests. It shows that the length
    // is checked before the project is looked up.
    EXPECT_TRUE(api.Requests().empty());

    // Counted in characters, not bytes.
    std::string wide;
    // In UTF-8 this letter takes two bytes, so the reason is 500 characters but 1000 bytes long. A
    // limit on bytes would refuse it.
    for (int i = 0; i < 500; i++) wide += "é";
    test::TestApp limit;
    EXPECT_EQ(limit.run({"rollout", "abort", "--reason", wide}), 0) << limit.errText();
    EXPECT_EQ(Json::parse(api.Last().Body)["reason"], wide);
}

TEST_F(RolloutTest, WatchFollowsToTheEnd) {
    cmd::App* app = nullptr;
    const std::string open = data(canaryRollout());
    // The second state keeps the ids and the first two events of the open rollout, so the watch
    // sees the same rollout move on. The status, the open flag and the reason decide how the wait
    // ends.
    Json second = Json::parse(canaryRollout());
    second["traffic"] = {{"candidate", 0}, {"stable", 100}};
    second["status"] = "rolled_back";
    second["open"] = false;
    second["reason"] = "error rate 7 % above 5 %";
    // This is the one event the open record lacks. The watch prints it a single time, and the two
    // older events do not appear among the progress lines.
    second["events"].push_back({{"at", at(-1s)}, {"type", "rolled_back"}, {"message", "error rate too high"},
                                {"traffic", 0}});
    api.On("GET", "/projects/p1/rollout", Reply::json(200, open));
    // The first read goes through the project and finds d2; the polling then uses the path of that
    // deployment. Its first answer is unchanged and prints no second progress line, and the next
    // one ends the wait.
    api.OnSeq("GET", "/projects/p1/deployments/d2/rollout",
              {Reply::json(200, open), Reply::json(200, data(second.dump()))});
    test::TestApp t;
    app = t.app.get();
    // The short interval keeps the test quick.
    app->PollInterval = milliseconds(5);
    // A rollout that is rolled back while being watched ends with code 6, and its reason becomes
    // the last part of the error.
    EXPECT_EQ(t.run({"rollout", "status", "-w", "--env", "staging"}), 6);
    EXPECT_EQ(t.errText(), "Rollout: progressing, 50 % of the traffic on the new revision\n"
                           "Rollout: rolled_back: error rate too high\n"
                           "Rollout: rolled_back, 0 % of the traffic on the new revision\n"
                           "Error: rollout r1 failed: rolled back: error rate 7 % above 5 %\n");
    // The rollout as the wait left it is shown first.
    EXPECT_NE(t.outText().find("Status:        rolled back\n"), std::string::npos) << t.outText();
    EXPECT_NE(t.outText().find("Reason:        error rate 7 % above 5 %\n"), std::string::npos);

    // A rollout already decided is shown at once, and succeeds even when aborted.
    reset();
    // The closed record ends the command after the first read, so the count of polls below must be
    // 0. Code 0 fits here because the command did not see the rollout fail while waiting.
    api.On("GET", "/projects/p1/rollout", Reply::json(200, closedRollout("aborted")));
    test::TestApp closed;
    EXPECT_EQ(closed.run({"rollout", "status", "--watch"}), 0);
    EXPECT_EQ(api.Count("GET", "/projects/p1/deployments/d2/rollout"), 0);
}

TEST_F(RolloutTest, WatchInterruptedIsNotSuccess) {
    const std::string open = data(canaryRollout());
    api.On("GET", "/projects/p1/rollout", Reply::json(200, open));
    // The rollout stays open in both replies, so the watch has no end of its own and can stop only
    // through the token.
    api.On("GET", "/projects/p1/deployments/d2/rollout", Reply::json(200, open));
    test::TestApp t;
    t.app->PollInterval = milliseconds(10);

    // A stop source the test holds in place of Ctrl+C.
    std::stop_source stop;
    // Waiting for two polls makes sure that the stop arrives while the watch is running and not
    // before it has read the rollout.
    std::jthread interrupt([&] {
        while (api.Count("GET", "/projects/p1/deployments/d2/rollout") < 2) std::this_thread::sleep_for(5ms);
        stop.request_stop();
    });
    // The rollout is still undecided, so an interrupted watch must not end with 0; a script would
    // take that for a finished rollout.
    EXPECT_EQ(test::runStoppable(t, {"rollout", "status", "--watch", "--env", "staging"}, stop.get_token()), 1);
    EXPECT_NE(t.errText().find("Error: context canceled\n"), std::string::npos) << t.errText();
    // The last rollout read is still shown.
    EXPECT_EQ(t.outText().rfind("Project:       shop\n", 0), 0u) << t.outText();
}
