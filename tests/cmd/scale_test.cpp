// zelk scale and redeploying the live version, against the fake API.
#include <gtest/gtest.h>

#include "cmd/ops_fixture.hpp"
#include "support/command_test.hpp"
#include "support/fake_api.hpp"
#include "support/test_app.hpp"
#include "util/json.hpp"
#include "support/json_value.hpp"

using namespace zelk;
using test::OpsTest;
using test::Reply;

namespace {

// Compared without regard to key order.
using zelk::test::J;

}  // namespace

// Each row pairs flags with the exact config they must produce. A flag that was not given must
// leave no key behind, since its presence in the body would look like a requested change.
TEST_F(OpsTest, ScaleSendsOnlyTheGivenFlags) {
    struct Case {
        std::vector<std::string> args;
        const char* config;
    };
    // An explicit false, a 0 and an empty schedule are all sent, as they differ from an absent
    // key. Repeated --warm flags become rows in the order given, and the spaces in " 0  18 * * * =
    // 0" shrink to "0 18 * * *" with count 0. In the last row the count 6 passes because --max 6
    // of the same run sets the limit, even though it comes after --warm.
    const std::vector<Case> cases = {
        {{"--min", "2", "--max", "8"}, R"({"min_scale":2,"max_scale":8})"},
        {{"--to-zero=false"}, R"({"scale_to_zero":false})"},
        {{"--min", "0", "--max", "1000", "--to-zero"}, R"({"min_scale":0,"max_scale":1000,"scale_to_zero":true})"},
        {{"--warm", "0 9 * * 1,3=2", "--warm", " 0  18 * * * = 0"},
         R"({"scale_schedule":[{"cron":"0 9 * * 1,3","min_scale":2},{"cron":"0 18 * * *","min_scale":0}]})"},
        {{"--no-warm"}, R"({"scale_schedule":[]})"},
        {{"--warm", "0 9 * * *=6", "--max", "6"},
         R"({"max_scale":6,"scale_schedule":[{"cron":"0 9 * * *","min_scale":6}]})"},
    };
    for (const auto& c : cases) {
        // Resetting drops the requests of the previous row; otherwise the count of one PUT below
        // would fail from the second row on.
        api.Reset();
        api.On("GET", "/projects", Reply::json(200, kProjects));
        // The reply carries back the config that was just received, so the command reads a project
        // that agrees with what it sent, whichever row is running.
        api.OnFunc("PUT", "/projects/p1", [](const test::Recorded& r) {
            Json p = Json::parse(kProjects)["data"][0];
            p["config"] = Json::parse(r.Body)["config"];
            return Reply::json(200, Json({{"data", p}}).dump());
        });
        test::TestApp s;
        std::vector<std::string> args = {"scale", "-p", "shop", "--no-deploy"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(s.run(args), 0) << args[4] << s.errText();
        // A fatal check, because the body read next is only meaningful if the PUT took place. With
        // --no-deploy nothing follows the PUT, so it is also the last request.
        ASSERT_EQ(api.Count("PUT", "/projects/p1"), 1) << args[4];
        EXPECT_EQ(J(api.Last().Body),
                  J(R"({"config":)" + std::string(c.config) + R"(,"config_message":"zelk scale"})"))
            << args[4];
        EXPECT_EQ(api.Count("GET", "/projects/p1/deployments"), 0) << args[4];
    }
}

// Refusals come in two stages. Missing, conflicting or malformed flags fail before any request;
// the number ranges and the warmer limit are checked after the project lookup. Either way the exit
// code is 2 and nothing is saved.
TEST_F(OpsTest, ScaleRefusesBadInput) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
        bool lookedUp;  // the check runs after the project lookup
    };
    // The rows go just past the limits: 11 for a minimum of at most 10, and 0 for a maximum of at
    // least 1. The final row gives no --max, so the 5 in its message does not come from the flags.
    const std::vector<Case> cases = {
        {{}, "give --min, --max, --to-zero, --warm or --no-warm", false},
        {{"--warm", "0 9 * * *=1", "--no-warm"}, "--warm and --no-warm exclude each other", false},
        {{"--warm", "daily"}, "--warm \"daily\": want \"<cron>=<count>\", e.g. \"0 9 * * 1-5=3\"", false},
        {{"--warm", "@daily=1"}, "--warm: row 1: \"@daily\": use a five-field cron expression instead of a macro", false},
        {{"--min", "11"}, "--min must be between 0 and 10", true},
        {{"--max", "0"}, "--max must be between 1 and 1000", true},
        {{"--min", "5", "--max", "3"}, "--min must not be greater than --max", true},
        {{"--warm", "0 9 * * *=6"}, "--warm: row 1: 6 containers is above the maximum scale 5", true},
    };
    for (const auto& c : cases) {
        api.Reset();
        api.On("GET", "/projects", Reply::json(200, kProjects));
        test::TestApp s;
        std::vector<std::string> args = {"scale", "-p", "shop"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(s.run(args), 2) << c.message;
        EXPECT_EQ(s.errText(), "Error: " + c.message + "\n");
        EXPECT_EQ(api.Count("GET", "/projects"), c.lookedUp ? 1 : 0) << c.message;
        EXPECT_EQ(api.Count("PUT", "/projects/p1"), 0) << c.message;
    }
}

// A timed warmer change takes effect on the running workload, so even without --no-deploy the
// command must not look for a live deployment.
TEST_F(OpsTest, ScaleWarmerAloneDoesNotRedeploy) {
    // The reply has a maximum but no min_scale, which the summary prints as 0..5.
    api.On("PUT", "/projects/p1", Reply::json(200, R"({"data":{"id":"p1","name":"shop","service_type":"faas",
        "config":{"max_scale":5,"scale_schedule":[{"cron":"0 9 * * 1-5","min_scale":2}]}}})"));
    EXPECT_EQ(t.run({"scale", "-p", "shop", "--warm", "0 9 * * 1-5=2", "-o", "json"}), 0);
    EXPECT_EQ(t.errText(),
              "Scale of shop: 0..5, min set by the timed warmer\n"
              "Timed warmer of shop: 0 9 * * 1-5 → 2 (organization time zone)\n"
              "Zelk applies it to the running workload within a minute; no redeploy needed.\n");
    // Parsing the whole of stdout as JSON also shows that the notices above stay on stderr.
    auto out = Json::parse(t.outText());
    EXPECT_EQ(out["redeployed"], false);
    EXPECT_EQ(out["project"]["name"], "shop");
    EXPECT_EQ(api.Count("GET", "/projects/p1/deployments"), 0);
}

// A changed minimum needs a new deployment: the command saves the config, finds the live version,
// posts a deploy of it and follows that deployment until it is active.
TEST_F(OpsTest, ScaleRedeploysTheLiveVersion) {
    api.On("PUT", "/projects/p1", Reply::json(200, R"({"data":{"id":"p1","name":"shop","service_type":"faas",
        "config":{"min_scale":1,"max_scale":5},"endpoint_url":"https://shop.example.com"}})"));
    liveDeployment("active");
    // Version 3 is newer and ready, yet v2 must be posted below: scaling may not roll out a
    // version that is not live.
    api.On("GET", "/projects/p1/versions",
           Reply::json(200, R"({"data":[{"id":"v3","number":3,"build_status":"ready"},
                                        {"id":"v2","number":2,"build_status":"ready"}]})"));
    api.On("POST", "/projects/p1/deploy", Reply::json(201, R"({"data":{"id":"d2","status":"pending"}})"));
    // The first status is pending, so the command has to ask again before it can see active.
    api.OnSeq("GET", "/projects/p1/deployments/d2",
              {Reply::json(200, R"({"data":{"id":"d2","status":"pending"}})"),
               Reply::json(200, R"({"data":{"id":"d2","status":"active"}})")});
    api.On("GET", "/projects/p1", Reply::json(200, R"({"data":{"id":"p1","name":"shop","service_type":"faas",
        "config":{},"endpoint_url":"https://shop.example.com"}})"));
    EXPECT_EQ(t.run({"scale", "-p", "shop", "--min", "1"}), 0) << t.errText();
    ASSERT_EQ(api.Count("POST", "/projects/p1/deploy"), 1);
    EXPECT_EQ(J(api.Requests("POST", "/projects/p1/deploy")[0].Body), J(R"({"version_id":"v2"})"));
    // Only the beginning is compared, which leaves the progress text after it free to change.
    EXPECT_TRUE(t.errText().starts_with("Scale of shop: 1..5\nDeploying v2 of shop\n")) << t.errText();
    EXPECT_EQ(t.outText(), "https://shop.example.com\n");
}

// Saving succeeds with exit code 0 even if there is nothing to redeploy; the versions are then not
// fetched and no deploy is posted.
TEST_F(OpsTest, RedeployNeedsALiveDeployment) {
    for (const char* status : {"failed", ""}) {
        api.Reset();
        api.On("GET", "/projects", Reply::json(200, kProjects));
        api.On("PUT", "/projects/p1", Reply::json(200, R"({"data":{"id":"p1","name":"shop","service_type":"faas","config":{}}})"));
        // The empty string stands for a project with no deployments at all, as opposed to one
        // whose deployment failed.
        if (*status) liveDeployment(status);
        else api.On("GET", "/projects/p1/deployments", Reply::json(200, R"({"data":[]})"));
        test::TestApp s;
        EXPECT_EQ(s.run({"scale", "-p", "shop", "--max", "3", "-o", "yaml"}), 0);
        // The range is taken from the reply, not from the flags: the returned config is empty, so
        // it reads 0..- although --max 3 was sent.
        EXPECT_EQ(s.errText(), "Scale of shop: 0..-\nNo live deployment; the next `zelk deploy` applies it.\n");
        EXPECT_NE(s.outText().find("redeployed: false"), std::string::npos) << s.outText();
        EXPECT_EQ(api.Count("GET", "/projects/p1/versions"), 0);
        EXPECT_EQ(api.Count("POST", "/projects/p1/deploy"), 0);
    }

    // With --no-deploy the command skips even the deployment lookup, so its message speaks of the
    // next deployment without saying whether one is live.
    test::TestApp n;
    api.Reset();
    api.On("GET", "/projects", Reply::json(200, kProjects));
    api.On("PUT", "/projects/p1", Reply::json(200, R"({"data":{"id":"p1","name":"shop","service_type":"faas","config":{}}})"));
    EXPECT_EQ(n.run({"scale", "-p", "shop", "--min", "0", "--no-deploy"}), 0);
    EXPECT_EQ(n.errText(), "Scale of shop: 0..-\nSaved; the next deployment picks it up.\n");
    EXPECT_EQ(n.outText(), "");
    EXPECT_EQ(api.Count("GET", "/projects/p1/deployments"), 0);
}
