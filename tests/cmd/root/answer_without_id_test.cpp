// An answer whose record lacks the id that later requests need ends the command as a malformed
// answer (exit 1, the missing member named), before any result is printed or a further request
// is sent; never as a usage error about an empty name.
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "support/command_test.hpp"

using namespace zelk;
using test::Reply;

namespace {

// Runs commands against a fake API whose records lack an id, and checks whether each one stops or
// can go on without it. The fixture registers good answers for the lookups many commands share,
// and a test then registers its own answer for the one request it is about, so the command gets
// that far before it meets the bad record. Exit code, both output streams and the recorded
// requests together show where the command stopped. The later tests hold the opposite side: cases
// where the id is known from elsewhere, is not needed, or matters less than another failure.
class AnswerWithoutIDTest : public test::LoggedInTest {
protected:
    // The project is chosen by name, not by id, so a command has to find "shop" in the GET
    // /projects list before it can build a path such as /projects/p1/versions.
    AnswerWithoutIDTest() { proj.set("shop"); }
    // Two tests call this again after api.Reset() to bring the good answers back, so it must stay
    // repeatable and only register answers.
    void SetUp() override {
        api.On("GET", "/projects", Reply::json(200, R"({"data":[{"id":"p1","name":"shop","config":{}}]})"));
        api.On("GET", "/projects/p1", Reply::json(200, R"({"data":{"id":"p1","name":"shop","config":{}}})"));
        // This is the one active region, so it is picked both by the name eu-1 and when a command
        // names no region.
        api.On("GET", "/knative-regions", Reply::json(200, R"({"data":[{"id":"r1","name":"eu-1","is_active":true}]})"));
        api.On("GET", "/models", Reply::json(200, R"({"data":[{"id":"m1","name":"minilm"}]})"));
        // This list is a bare array without a "data" member, unlike the others here. Its id s1 is
        // what leads `models services start svc` to POST /model-services/s1/deploy.
        api.On("GET", "/model-services", Reply::json(200, R"([{"id":"s1","name":"svc","status":"stopped"}])"));
        api.On("GET", "/projects/p1/access",
               Reply::json(200, R"({"data":{"grants":[{"subject_type":"user","subject_id":"u1","role":"viewer"}]}})"));
        api.On("GET", "/observability/alert-rules", Reply::json(200, R"({"data":[{"id":"r1","name":"api-errors"}]})"));
    }
};

}  // namespace

// Each case goes through good lookups up to one request whose answer lacks the needed member, and
// that request must be the last one sent.
TEST_F(AnswerWithoutIDTest, IsAMalformedAnswerBeforeAnyResult) {
    struct Case {
        std::vector<std::string> args;
        std::string method, path, answer;  // the last request, answered without an id unless noted
        // Holds the message without the leading "Error: " and the final line end, which the check
        // adds.
        std::string error;
    };
    // A region is checked where it is picked, by name or as the one active region.
    const std::string noRegionID = R"({"data":[{"name":"eu-1","is_active":true}]})";
    // Method and path must name the request after which the command stops, not the one that would
    // use the id. For `models snapshot minilm`, the fixture's list turns minilm into m1, POST
    // /models/m1/snapshots answers {"status":"pending"}, and the command must end there with
    // "decode snapshot: the answer has no id". The missing member is not "id" everywhere: a role
    // lacks its key, a rollout its deployment_id and an environment its name.
    const Case cases[] = {
        {{"topics", "create", "t1", "--region", "eu-1"}, "GET", "/knative-regions", noRegionID,
         "decode region: the answer has no id"},
        {{"images", "push", "app.tar", "--region", "EU-1"}, "GET", "/knative-regions", noRegionID,
         "decode region: the answer has no id"},
        {{"images", "push", "app.tar"}, "GET", "/knative-regions", noRegionID, "decode region: the answer has no id"},
        {{"runtimes", "ls", "--region", "eu-1"}, "GET", "/knative-regions", noRegionID,
         "decode region: the answer has no id"},
        {{"models", "services", "ls", "--region", "eu-1"}, "GET", "/knative-regions", noRegionID,
         "decode region: the answer has no id"},
        {{"sandbox", "metrics", "--region", "eu-1"}, "GET", "/knative-regions", noRegionID,
         "decode region: the answer has no id"},
        {{"regions", "get", "eu-1"}, "GET", "/knative-regions", noRegionID, "decode region: the answer has no id"},
        {{"sandbox", "create"}, "POST", "/sandboxes", R"({"data":{"status":"running"}})",
         "decode sandbox: the answer has no id"},
        {{"sandbox", "start", "sb1", "--", "true"}, "POST", "/sandboxes/sb1/processes",
         R"({"data":{"status":"running","pid":7}})", "decode process: the answer has no id"},
        {{"images", "rm", "myapp", "--yes"}, "GET", "/images", R"({"data":[{"name":"myapp:latest"}]})",
         "decode image: the answer has no id"},
        {{"members", "rm", "ann@example.com", "--yes"}, "GET", "/members",
         R"({"members":[{"email":"ann@example.com"}]})", "decode member: the answer has no id"},
        {{"domains", "rm", "shop.example.com", "--yes"}, "GET", "/projects/p1/domains",
         R"({"data":[{"domain":"shop.example.com"}]})", "decode domain: the answer has no id"},
        {{"gateway", "routes", "rm", "eu-1", "/api", "--yes"}, "GET", "/gateways",
         R"({"data":[{"region":{"id":"r1","name":"eu-1"},"routes":[]}]})", "decode gateway: the answer has no id"},
        {{"rollback", "v3"}, "GET", "/projects/p1/versions", R"({"data":[{"number":3,"label":"v3"}]})",
         "decode version: the answer has no id"},
        {{"sandbox", "regions", "set", "eu-1", "--max-ttl", "1h"}, "GET", "/sandbox-regions",
         R"({"data":[{"region":{"name":"eu-1"}}]})", "decode sandbox region: the answer has no id"},
        {{"loadtest", "run", "-o", "json"}, "POST", "/projects/p1/load-tests", R"({"data":{"status":"queued"}})",
         "decode load test: the answer has no id"},
        {{"models", "rm", "minilm", "--yes"}, "GET", "/models", R"({"data":[{"name":"minilm"}]})",
         "decode model: the answer has no id"},
        {{"models", "snapshot", "minilm"}, "POST", "/models/m1/snapshots", R"({"status":"pending"})",
         "decode snapshot: the answer has no id"},
        {{"models", "deploy", "minilm", "-o", "json"}, "POST", "/model-services", R"({"name":"svc","status":"deploying"})",
         "decode model service: the answer has no id"},
        {{"models", "services", "start", "svc", "-o", "yaml"}, "POST", "/model-services/s1/deploy",
         R"({"name":"svc","status":"deploying"})", "decode model service: the answer has no id"},
        {{"models", "services", "stop", "svc"}, "GET", "/model-services", R"([{"name":"svc"}])",
         "decode model service: the answer has no id"},
        {{"org", "export", "--no-wait", "-o", "json"}, "POST", "/org-transfers/export",
         R"({"data":{"kind":"export","status":"queued"}})", "decode transfer: the answer has no id"},
        {{"rollout", "promote"}, "GET", "/projects/p1/rollout", R"({"data":{"status":"in_progress"}})",
         "decode rollout: the answer has no deployment_id"},
        {{"mcp-server", "get"}, "GET", "/projects", R"({"data":[{"name":"shop","config":{}}]})",
         "decode project: the answer has no id"},
        {{"mcp-server", "rm", "--yes"}, "GET", "/projects", R"({"data":[{"name":"Shop","config":{}}]})",
         "decode project: the answer has no id"},
        {{"logs"}, "GET", "/projects/p1/deployments", R"({"data":[{"status":"active"}]})",
         "decode deployment: the answer has no id"},
        {{"shell"}, "GET", "/projects/p1/deployments", R"({"data":[{"status":"active"}]})",
         "decode deployment: the answer has no id"},
        {{"security", "--live"}, "GET", "/projects/p1/deployments", R"({"data":[{"status":"active"}]})",
         "decode deployment: the answer has no id"},
        // A record picked from a list is checked before its id goes into a request.
        {{"alerts", "rules", "update", "api-errors", "--channel", "oncall"}, "GET", "/observability/alert-channels",
         R"({"data":[{"name":"oncall","type":"email"}]})", "decode alert channel: the answer has no id"},
        {{"bindings", "attach", "db1"}, "GET", "/projects/p1/bindings", R"({"data":[],"available":[{"name":"db1"}]})",
         "decode binding: the answer has no id"},
        {{"images", "rm", " ", "--yes"}, "GET", "/images", R"({"data":[{"name":"myapp:latest"}]})",
         "decode image: the answer has no id"},
        {{"groups", "get", "team"}, "GET", "/groups", R"({"data":{"groups":[{"name":"team"}]}})",
         "decode group: the answer has no id"},
        {{"roles", "rm", "auditor", "--yes"}, "GET", "/roles", R"({"data":{"roles":[{"name":"Auditor"}]}})",
         "decode role: the answer has no key"},
        {{"status-page", "set", "--slug", "s", "--title", "t", "--show", "api"}, "GET", "/observability/status-page",
         R"({"data":{"page":{},"components":[{"name":"api"}]}})", "decode uptime check: the answer has no id"},
        {{"models", "snapshots", "rm", "minilm", "eu-1", "--yes"}, "GET", "/models/m1/snapshots",
         R"({"data":[{"region_name":"eu-1"}]})", "decode snapshot: the answer has no id"},
        {{"git", "installations"}, "GET", "/projects/p1/git", R"({"data":{"providers":[{"name":"gh","type":"github"}]}})",
         "decode git provider: the answer has no id"},
        // The grant found by its member (the project's grants are listed without ids).
        {{"access", "revoke", "ann@example.com", "--yes"}, "GET", "/members",
         R"({"members":[{"id":"u1","email":"ann@example.com"}]})", "decode access grant: the answer has no id"},
        {{"residency", "set", "--tenant", "t1", "--default-region", "eu-1"}, "GET", "/tenants/t1/security-policy",
         R"({"data":{"tenant_id":"t1","regions":[{"name":"eu-1"}]}})", "decode region: the answer has no id"},
        {{"projects", "patch", "pin", "shop", "8.3-r1"}, "GET", "/projects/p1/runtime-patches",
         R"({"data":{"state":{"state":"current"},"patches":[{"tag":"8.3-r1","available":true}]}})",
         "decode runtime patch: the answer has no id"},
        {{"bindings", "detach", "db1", "--env", "staging"}, "GET", "/projects/p1/environments/staging", R"({"data":{}})",
         "decode environment: the answer has no name"},
        {{"sandbox", "rm", "--all", "--yes"}, "GET", "/sandboxes", R"({"data":[{"status":"active"}]})",
         "decode sandbox: the answer has no id"},
    };
    for (const auto& c : cases) {
        // Without the reset, a bad answer from an earlier case, such as the region list without
        // ids, would still be served here, and its requests would still be on record.
        api.Reset();
        SetUp();
        // This has to come after SetUp, because several cases replace an answer registered there:
        // `models rm minilm` needs its own GET /models in place of the good one.
        api.On(c.method, c.path, Reply::json(200, c.answer));
        // Output adds up over runs of the same app, and the comparisons below are exact.
        t.clear();
        SCOPED_TRACE(fmt::format("{}", fmt::join(c.args, " ")));
        // Exit code 1 sets a malformed answer apart from a usage error, which exits with 2.
        EXPECT_EQ(t.run(c.args), 1);
        // Comparing the whole text also rules out progress lines or a second error next to the
        // expected one.
        EXPECT_EQ(t.errText(), "Error: " + c.error + "\n");
        // This holds for the json and yaml cases too: no partial record may be printed before the
        // id is checked.
        EXPECT_EQ(t.outText(), "");
        // If the command had gone on, the last recorded request would be a different one. After
        // `rollback v3`, for instance, it must still be GET /projects/p1/versions.
        EXPECT_EQ(api.Last().Method + " " + api.Last().Path, c.method + " " + c.path) << "a request followed";
    }
}

// A removal already knows its target from the command line, so an answer without an id is no error
// here.
TEST_F(AnswerWithoutIDTest, SandboxRemovalFillsInTheTargetID) {
    api.On("DELETE", "/sandboxes/sb1", Reply::json(200, R"({"data":{"status":"terminating"}})"));
    ASSERT_EQ(t.run({"sandbox", "rm", "sb1", "--yes", "-o", "json"}), 0) << t.errText();
    // The server's answer holds only a status, so "sb1" in the output can come only from the
    // argument.
    EXPECT_NE(t.outText().find(R"("id": "sb1")"), std::string::npos) << t.outText();
}

// A saved change is reported before the redeploy that needs the project's id; with --no-deploy
// nothing needs it.
TEST_F(AnswerWithoutIDTest, ASavedChangeIsReportedBeforeTheRedeployNeedsTheID) {
    struct Case {
        std::vector<std::string> args;
        std::string reported;  // what standard error starts with
    };
    // The variable B has to exist in the project served below for `env unset B` to have something
    // to remove. The scale text stops after the colon because only the start of standard error is
    // compared.
    const Case cases[] = {
        {{"env", "set", "A=1"}, "Variables set: A\n"},
        {{"env", "unset", "B"}, "Variables unset: B\n"},
        {{"env", "set", "--secret", "S=x"}, "Secret variables set: S\n"},
        {{"scale", "--min", "1"}, "Scale of shop: "},
    };
    // Each of the four changes runs twice, with the redeploy first and then with --no-deploy,
    // against the same answers.
    for (const bool noDeploy : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.args[0] + " " + c.args[1] + (noDeploy ? " --no-deploy" : ""));
            api.Reset();
            SetUp();
            // The lookup still gives the id p1, so the change can be saved under /projects/p1.
            api.On("GET", "/projects", Reply::json(200, R"({"data":[{"id":"p1","name":"shop",
                "config":{"env_vars":{"B":"2"},"secret_env_keys":[]}}]})"));
            // From here on the project's answers lack the id, both to the save itself and to a
            // later read of the project, so neither can supply it to the redeploy.
            api.On("PUT", "/projects/p1", Reply::json(200, R"({"data":{"name":"shop","config":{}}})"));
            api.On("PUT", "/projects/p1/secrets/S", Reply::json(200, R"({"data":{"name":"S"}})"));
            api.On("GET", "/projects/p1", Reply::json(200, R"({"data":{"name":"shop","config":{}}})"));
            // The table is shared by both passes, so the flag is added to a copy.
            auto args = c.args;
            if (noDeploy) args.push_back("--no-deploy");
            t.clear();
            if (noDeploy) {
                EXPECT_EQ(t.run(args), 0) << t.errText();
                EXPECT_TRUE(t.errText().ends_with("Saved; the next deployment picks it up.\n")) << t.errText();
            } else {
                // The command fails even though the change was saved, since the redeploy it was
                // also asked for did not happen.
                EXPECT_EQ(t.run(args), 1);
                // The line end in front of "Error:" checks that the error follows the report on a
                // line of its own.
                EXPECT_TRUE(t.errText().ends_with("\nError: decode project: the answer has no id\n")) << t.errText();
                EXPECT_EQ(t.outText(), "");
                // A redeploy that went on would ask for the project's deployments, so a count of
                // zero shows it stopped before that.
                EXPECT_EQ(api.Count("GET", "/projects/p1/deployments"), 0) << "the redeploy went on";
            }
            // Checked on both passes: the saved change must be the first thing reported, whether
            // the run then fails or succeeds.
            EXPECT_TRUE(t.errText().starts_with(c.reported)) << t.errText();
        }
    }
}

TEST_F(AnswerWithoutIDTest, SandboxesKeepTheirFallbacks) {
    // A failed start is the failure the server reports, id or not.
    api.On("POST", "/sandboxes", Reply::json(200, R"({"data":{"status":"failed","error":"no capacity"}})"));
    // Exit code 6 instead of 1 shows that the failed status is looked at before the missing id.
    EXPECT_EQ(t.run({"sandbox", "create"}), 6);
    EXPECT_NE(t.errText().find("no capacity"), std::string::npos) << t.errText();
    EXPECT_EQ(t.errText().find("has no id"), std::string::npos) << t.errText();

    // The wait reads the sandbox it asked for, whether or not the poll repeats the id.
    api.On("POST", "/sandboxes", Reply::json(200, R"({"data":{"id":"sb1","status":"pending"}})"));
    // The create answer is "pending", which makes the command poll. This poll answer has no id, so
    // the one printed below must be kept from the create answer.
    api.On("GET", "/sandboxes/sb1", Reply::json(200, R"({"data":{"status":"running"}})"));
    // The failed run above left its error in the buffers.
    t.clear();
    EXPECT_EQ(t.run({"sandbox", "create", "--quiet"}), 0) << t.errText();
    EXPECT_EQ(t.outText(), "sb1\n");
}

// The listing shows the regions as they came; only a pick needs the id.
TEST_F(AnswerWithoutIDTest, RegionListShowsRowsWithoutIDs) {
    // This is the same answer that makes `regions get eu-1` fail in the first test. Here it
    // replaces the fixture's good list and must be printed with exit code 0.
    api.On("GET", "/knative-regions", Reply::json(200, R"({"data":[{"name":"eu-1","is_active":true}]})"));
    EXPECT_EQ(t.run({"regions", "ls", "-o", "json"}), 0) << t.errText();
    EXPECT_NE(t.outText().find(R"("name": "eu-1")"), std::string::npos) << t.outText();
}
