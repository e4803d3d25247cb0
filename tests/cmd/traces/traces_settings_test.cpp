// zelk traces status, enable and disable, and traces replay enable and disable: the bodies
// sent, the report line, the settings table and the hand-over to the redeploy.
#include <gtest/gtest.h>

#include "cmd/observability_views/obs_fixture.hpp"

#include "util/json.hpp"

using namespace zelk;
using test::Reply;

namespace {

// Switches tracing and request replay on and off and checks the PUT body made from the flags, the
// refused values, the report and what follows about a redeploy. These settings are the shared
// answer: answerPut wraps them in data and adds the redeploy flags, and the status test wraps them
// by hand. They say that both features are on with a ratio of 0.2 whatever a command asked for,
// which shows that reports are built from the answer. A change here changes the expected texts
// below.
const char* kSettings = R"({"project_id":"p1","tracing_enabled":true,"tracing_sample_ratio":0.2,
    "replay_enabled":true,"replay_max_body_bytes":65536,"replay_retention_days":7,
    "replay_redact_headers":["X-Token","X-Key"],"replay_redact_query":[],"platform_redact_headers":["Authorization"],
    "region_tracing":{"mode":"managed","status":"ready","queryable":true,"accepts_spans":true},
    "replay_available":true,"replay_target":"http://shop.internal"})";

class SettingsTest : public test::ObsTest {
protected:
    // The PUT answers with the settings, the flag inside `data` and the one at the top level.
    void answerPut(const std::string& path, bool dataRedeploy, bool topRedeploy) {
        // Parsed anew on each call, so a flag set for one answer does not leak into the next.
        auto data = Json::parse(kSettings);
        data["requires_redeploy"] = dataRedeploy;
        Json answer = {{"data", data}};
        // The top-level flag is left out when false, so the other tests also cover an answer
        // without it.
        if (topRedeploy) answer["requires_redeploy"] = true;
        api.On("PUT", path, Reply::json(200, answer.dump()));
    }
};

}  // namespace

TEST_F(SettingsTest, StatusTable) {
    // The std::string is needed to start the joining, as two character pointers cannot be added.
    api.On("GET", "/projects/p1/observability", Reply::json(200, std::string(R"({"data":)") + kSettings + "}"));
    auto t = app();
    ASSERT_EQ(t->run({"traces", "status"}), 0) << t->errText();
    EXPECT_EQ(t->outText(),
              "Project:             shop\n"
              "Tracing:             on\n"
              "Sample ratio:        0.2\n"
              "Region backend:      managed (ready)\n"
              "Traces searchable:   yes\n"
              "Request replay:      on\n"
              "Max body:            65536 bytes\n"
              "Retention:           7 days\n"
              "Redacted headers:    X-Token, X-Key\n"
              "Redacted query:      -\n"
              "Replays go to:       http://shop.internal\n");

    // Most fields are missing here. A null region_tracing drops the backend and searchable rows,
    // replay being off drops its limits and target, and the absent replay_available brings the
    // closing hint.
    api.On("GET", "/projects/p1/observability",
           Reply::json(200, R"({"data":{"project_id":"p1","tracing_sample_ratio":1,"region_tracing":null}})"));
    auto bare = app();
    ASSERT_EQ(bare->run({"traces", "status"}), 0);
    EXPECT_EQ(bare->outText(),
              "Project:          shop\n"
              "Tracing:          off\n"
              "Sample ratio:     1\n"
              "Request replay:   off\n"
              "Request replay works for code runtimes with an http or queue trigger.\n");
    auto j = app();
    ASSERT_EQ(j->run({"traces", "status", "-o", "json"}), 0);
    // Missing fields are written out with their zero values, while region_tracing stays null and
    // the absent replay_target is left out.
    EXPECT_EQ(J(j->outText()), J(R"({"project_id":"p1","tracing_enabled":false,"tracing_sample_ratio":1,
        "replay_enabled":false,"replay_max_body_bytes":0,"replay_retention_days":0,"replay_redact_headers":[],
        "replay_redact_query":[],"region_tracing":null,"replay_available":false})"));
}

TEST_F(SettingsTest, SwitchBodiesAndChecks) {
    struct Case {
        std::vector<std::string> args;
        std::string body;  // the body sent, or the usage error
        bool fails = false;
    };
    // The limits are tried from both sides: a ratio of 0 and 1 passes, -0.1 and 1.5 do not;
    // 1048576 bytes passes, 1048577 does not; 1 and 30 days pass, 0 and 31 do not. An accepted 0
    // must reach the body, not be taken for a flag that was not given. Repeated --redact-header
    // flags gather into one array.
    const std::vector<Case> cases = {
        {{"enable"}, R"({"enabled":true})"},
        {{"enable", "--sample-ratio", "0"}, R"({"enabled":true,"sample_ratio":0})"},
        {{"enable", "--sample-ratio", "1"}, R"({"enabled":true,"sample_ratio":1})"},
        {{"enable", "--sample-ratio", "1.5"}, "--sample-ratio must be between 0 and 1", true},
        {{"enable", "--sample-ratio", "-0.1"}, "--sample-ratio must be between 0 and 1", true},
        {{"disable", "--no-deploy"}, R"({"enabled":false})"},
        {{"replay", "enable"}, R"({"enabled":true})"},
        {{"replay", "enable", "--max-body-bytes", "0", "--retention-days", "1"},
         R"({"enabled":true,"max_body_bytes":0,"retention_days":1})"},
        {{"replays", "enable", "--max-body-bytes", "1048576", "--retention-days", "30", "--redact-header", "X-A",
          "--redact-header", "X-B", "--redact-query", "token"},
         R"({"enabled":true,"max_body_bytes":1048576,"retention_days":30,"redact_headers":["X-A","X-B"],
             "redact_query":["token"]})"},
        {{"replay", "enable", "--max-body-bytes", "1048577"}, "--max-body-bytes must be between 0 and 1048576", true},
        {{"replay", "enable", "--max-body-bytes", "-1"}, "--max-body-bytes must be between 0 and 1048576", true},
        {{"replay", "enable", "--retention-days", "0"}, "--retention-days must be between 1 and 30", true},
        {{"replay", "enable", "--retention-days", "31"}, "--retention-days must be between 1 and 30", true},
        {{"replay", "disable"}, R"({"enabled":false})"},
    };
    for (const auto& c : cases) {
        // Starts each case with no recorded requests, so the checks below see only those of its
        // own run.
        reset();
        // Neither answer asks for a redeploy: that would look up the deployments after the PUT,
        // and api.Last would no longer be the PUT.
        answerPut("/projects/p1/observability/tracing", false, false);
        answerPut("/projects/p1/observability/replay", false, false);
        auto t = app();
        std::vector<std::string> args = {"traces"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        int code = t->run(args);
        if (c.fails) {
            EXPECT_EQ(code, 2) << c.body;
            EXPECT_EQ(t->errText(), "Error: " + c.body + "\n");
            EXPECT_EQ(api.Requests().size(), 0u) << c.body;  // not even the project lookup
            continue;
        }
        EXPECT_EQ(code, 0) << c.body << t->errText();
        // Stops before api.Last is read when no request was made.
        ASSERT_FALSE(api.Requests().empty());
        EXPECT_EQ(api.Last().Method, "PUT");
        EXPECT_EQ(J(api.Last().Body), J(c.body)) << args[1];
    }
}

TEST_F(SettingsTest, ReportNamesTheAnswersRatioAndTheTableFollowsWithoutRedeploy) {
    // requires_redeploy inside data alone does not count.
    answerPut("/projects/p1/observability/tracing", true, false);
    auto t = app();
    // Asks for 0.5, but the report gives the 0.2 of the answer.
    ASSERT_EQ(t->run({"traces", "enable", "--sample-ratio", "0.5", "--no-deploy"}), 0) << t->errText();
    EXPECT_EQ(t->errText(), "Tracing of shop is on (sample ratio 0.2).\n");
    EXPECT_EQ(t->outText().rfind("Project:             shop\nTracing:             on\n", 0), 0u) << t->outText();
    EXPECT_EQ(api.Count("GET", "/projects/p1/deployments"), 0);

    // This run has no --no-deploy, and still the settings are printed without any sign of a
    // redeploy. With -q the report line goes and the JSON stays.
    auto q = app();
    ASSERT_EQ(q->run({"traces", "disable", "-q", "-o", "json"}), 0);
    EXPECT_EQ(q->errText(), "");
    EXPECT_EQ(J(q->outText())["project_id"], "p1");
    EXPECT_FALSE(J(q->outText()).contains("requires_redeploy"));

    answerPut("/projects/p1/observability/replay", false, false);
    auto r = app();
    ASSERT_EQ(r->run({"traces", "replay", "disable"}), 0);
    EXPECT_EQ(r->errText(), "Request replay of shop is on.\n");  // as the answer says
}

TEST_F(SettingsTest, RedeployHandOver) {
    // Now the flag is at the top level and not in data, which is the one that counts.
    answerPut("/projects/p1/observability/tracing", false, true);
    answerPut("/projects/p1/observability/replay", false, true);

    auto saved = app();
    ASSERT_EQ(saved->run({"traces", "enable", "--no-deploy"}), 0) << saved->errText();
    EXPECT_EQ(saved->errText(), "Tracing of shop is on (sample ratio 0.2).\nSaved; the next deployment picks it up.\n");
    // With a redeploy due, the settings table is not printed, not even when --no-deploy puts it
    // off.
    EXPECT_EQ(saved->outText(), "");
    EXPECT_EQ(api.Count("GET", "/projects/p1/deployments"), 0);

    // An empty list means there is nothing live to redeploy: the command still succeeds and leaves
    // the change to the next deployment.
    api.On("GET", "/projects/p1/deployments", Reply::json(200, R"({"data":[]})"));
    auto none = app();
    ASSERT_EQ(none->run({"traces", "replay", "enable", "-o", "json"}), 0) << none->errText();
    EXPECT_EQ(none->errText(), "Request replay of shop is on.\nNo live deployment; the next `zelk deploy` applies it.\n");
    auto out = J(none->outText());
    // The JSON now describes the outcome, with redeployed and the project, in place of the
    // settings.
    EXPECT_EQ(out["redeployed"], false);
    EXPECT_EQ(out["project"]["id"], "p1");
    // The count spans the whole test: the one lookup belongs to this run, as the run with
    // --no-deploy made none.
    EXPECT_EQ(api.Count("GET", "/projects/p1/deployments"), 1);
}
