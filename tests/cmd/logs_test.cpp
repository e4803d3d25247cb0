// zelk logs (printing and following), zelk scale and redeploying the live version, against the
// fake API.
#include <gtest/gtest.h>

#include <csignal>

#include "cmd/commands.hpp"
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
using test::Reply;

namespace {

// Compared without regard to key order.
using zelk::test::J;

const char* kProjects = R"({"data":[{"id":"p1","name":"shop","slug":"shop","service_type":"faas",
    "runtime":"nodejs","runtime_version":"20","config":{"max_scale":5},
    "endpoint_url":"https://shop.example.com"}]})";
const char* kLogsPath = "/projects/p1/deployments/d1/logs";

class OpsTest : public test::LoggedInTest {
protected:
    void SetUp() override {
        api.On("GET", "/projects", Reply::json(200, kProjects));
    }

    void liveDeployment(const std::string& status) {
        api.On("GET", "/projects/p1/deployments",
               Reply::json(200, R"({"data":[{"id":"d1","status":")" + status +
                                    R"(","version":{"id":"v2","label":"v2"}}]})"));
    }

    std::vector<std::string> sinceParams() {
        std::vector<std::string> out;
        for (const auto& r : api.Requests("GET", kLogsPath)) {
            auto s = r.Params("since");
            out.push_back(s.empty() ? "" : s[0]);
        }
        return out;
    }
};

Reply logs(const std::string& text, int64_t ts = 0) {
    Json j = {{"pods", Json::array()}, {"logs", text}};
    if (ts) j["last_ts_ms"] = ts;
    return Reply::json(200, Json({{"data", j}}).dump());
}

}  // namespace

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
    t.app->MaxFollowPolls = 4;
    EXPECT_EQ(t.run({"logs", "-p", "shop", "--deployment", "d1", "-f", "-o", "json"}), 0);
    EXPECT_EQ(t.outText(), "a\nb\nc\nd\ne\nx\ny\n");
    EXPECT_EQ(sinceParams(), (std::vector<std::string>{"", "", "", "", ""}));
    EXPECT_EQ(api.Count("GET", "/projects/p1/deployments"), 0);
}

TEST_F(OpsTest, FollowInTimeModeSendsTheCursorAndNeverGoesBack) {
    api.OnSeq("GET", kLogsPath,
              {logs("l1\n", 100), logs("l2\n", 200), logs("", 0), logs("l3", 150), logs("l4\n", 0)});
    t.app->MaxFollowPolls = 4;
    EXPECT_EQ(t.run({"logs", "-p", "shop", "--deployment", "d1", "-f"}), 0);
    EXPECT_EQ(t.outText(), "l1\nl2\nl3\nl4\n");
    EXPECT_EQ(sinceParams(), (std::vector<std::string>{"", "100", "200", "200", "200"}));
}

TEST_F(OpsTest, FollowEndsQuietlyOnInterrupt) {
    // The loop is unbounded; the third read raises Ctrl+C while the command waits for it.
    ZELK_NEEDS_INTERRUPT();
    auto old = std::signal(SIGINT, SIG_IGN);
    int reads = 0;
    api.OnFunc("GET", kLogsPath, [&](const test::Recorded&) {
        if (++reads == 3) platform::interruptSelf();
        return logs("line " + std::to_string(reads) + "\n", reads);
    });
    EXPECT_EQ(t.run({"logs", "-p", "shop", "--deployment", "d1", "--follow"}), 0);
    std::signal(SIGINT, old);
    EXPECT_TRUE(t.outText().starts_with("line 1\nline 2\n")) << t.outText();
    EXPECT_EQ(t.errText(), "");
}

TEST_F(OpsTest, FollowReturnsAReadError) {
    api.OnSeq("GET", kLogsPath, {logs("a\n"), Reply::json(403, R"({"message":"gone"})")});
    t.app->MaxFollowPolls = 3;
    EXPECT_EQ(t.run({"logs", "-p", "shop", "--deployment", "d1", "-f"}), 3);
    EXPECT_EQ(t.outText(), "a\n");
}

TEST(NewTail, FindsTheLatestOccurrenceOfTheLastLine) {
    EXPECT_EQ(cmd::newTail("a\nb\n", "b\nc\nb\nd\n"), "d");
    EXPECT_EQ(cmd::newTail("a\nb", "x\nb\n"), "");
    EXPECT_EQ(cmd::newTail("a\nb\n", "c\nd\n"), "c\nd\n");
}

TEST_F(OpsTest, ScaleSendsOnlyTheGivenFlags) {
    struct Case {
        std::vector<std::string> args;
        const char* config;
    };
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
        api.Reset();
        api.On("GET", "/projects", Reply::json(200, kProjects));
        api.OnFunc("PUT", "/projects/p1", [](const test::Recorded& r) {
            Json p = Json::parse(kProjects)["data"][0];
            p["config"] = Json::parse(r.Body)["config"];
            return Reply::json(200, Json({{"data", p}}).dump());
        });
        test::TestApp s;
        std::vector<std::string> args = {"scale", "-p", "shop", "--no-deploy"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(s.run(args), 0) << args[4] << s.errText();
        ASSERT_EQ(api.Count("PUT", "/projects/p1"), 1) << args[4];
        EXPECT_EQ(J(api.Last().Body),
                  J(R"({"config":)" + std::string(c.config) + R"(,"config_message":"zelk scale"})"))
            << args[4];
        EXPECT_EQ(api.Count("GET", "/projects/p1/deployments"), 0) << args[4];
    }
}

TEST_F(OpsTest, ScaleRefusesBadInput) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
        bool lookedUp;  // the check runs after the project lookup
    };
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

TEST_F(OpsTest, ScaleWarmerAloneDoesNotRedeploy) {
    api.On("PUT", "/projects/p1", Reply::json(200, R"({"data":{"id":"p1","name":"shop","service_type":"faas",
        "config":{"max_scale":5,"scale_schedule":[{"cron":"0 9 * * 1-5","min_scale":2}]}}})"));
    EXPECT_EQ(t.run({"scale", "-p", "shop", "--warm", "0 9 * * 1-5=2", "-o", "json"}), 0);
    EXPECT_EQ(t.errText(),
              "Scale of shop: 0..5, min set by the timed warmer\n"
              "Timed warmer of shop: 0 9 * * 1-5 → 2 (organization time zone)\n"
              "Zelk applies it to the running workload within a minute; no redeploy needed.\n");
    auto out = Json::parse(t.outText());
    EXPECT_EQ(out["redeployed"], false);
    EXPECT_EQ(out["project"]["name"], "shop");
    EXPECT_EQ(api.Count("GET", "/projects/p1/deployments"), 0);
}

TEST_F(OpsTest, ScaleRedeploysTheLiveVersion) {
    api.On("PUT", "/projects/p1", Reply::json(200, R"({"data":{"id":"p1","name":"shop","service_type":"faas",
        "config":{"min_scale":1,"max_scale":5},"endpoint_url":"https://shop.example.com"}})"));
    liveDeployment("active");
    api.On("GET", "/projects/p1/versions",
           Reply::json(200, R"({"data":[{"id":"v3","number":3,"build_status":"ready"},
                                        {"id":"v2","number":2,"build_status":"ready"}]})"));
    api.On("POST", "/projects/p1/deploy", Reply::json(201, R"({"data":{"id":"d2","status":"pending"}})"));
    api.OnSeq("GET", "/projects/p1/deployments/d2",
              {Reply::json(200, R"({"data":{"id":"d2","status":"pending"}})"),
               Reply::json(200, R"({"data":{"id":"d2","status":"active"}})")});
    api.On("GET", "/projects/p1", Reply::json(200, R"({"data":{"id":"p1","name":"shop","service_type":"faas",
        "config":{},"endpoint_url":"https://shop.example.com"}})"));
    EXPECT_EQ(t.run({"scale", "-p", "shop", "--min", "1"}), 0) << t.errText();
    ASSERT_EQ(api.Count("POST", "/projects/p1/deploy"), 1);
    EXPECT_EQ(J(api.Requests("POST", "/projects/p1/deploy")[0].Body), J(R"({"version_id":"v2"})"));
    EXPECT_TRUE(t.errText().starts_with("Scale of shop: 1..5\nDeploying v2 of shop\n")) << t.errText();
    EXPECT_EQ(t.outText(), "https://shop.example.com\n");
}

TEST_F(OpsTest, RedeployNeedsALiveDeployment) {
    for (const char* status : {"failed", ""}) {
        api.Reset();
        api.On("GET", "/projects", Reply::json(200, kProjects));
        api.On("PUT", "/projects/p1", Reply::json(200, R"({"data":{"id":"p1","name":"shop","service_type":"faas","config":{}}})"));
        if (*status) liveDeployment(status);
        else api.On("GET", "/projects/p1/deployments", Reply::json(200, R"({"data":[]})"));
        test::TestApp s;
        EXPECT_EQ(s.run({"scale", "-p", "shop", "--max", "3", "-o", "yaml"}), 0);
        EXPECT_EQ(s.errText(), "Scale of shop: 0..-\nNo live deployment; the next `zelk deploy` applies it.\n");
        EXPECT_NE(s.outText().find("redeployed: false"), std::string::npos) << s.outText();
        EXPECT_EQ(api.Count("GET", "/projects/p1/versions"), 0);
        EXPECT_EQ(api.Count("POST", "/projects/p1/deploy"), 0);
    }

    test::TestApp n;
    api.Reset();
    api.On("GET", "/projects", Reply::json(200, kProjects));
    api.On("PUT", "/projects/p1", Reply::json(200, R"({"data":{"id":"p1","name":"shop","service_type":"faas","config":{}}})"));
    EXPECT_EQ(n.run({"scale", "-p", "shop", "--min", "0", "--no-deploy"}), 0);
    EXPECT_EQ(n.errText(), "Scale of shop: 0..-\nSaved; the next deployment picks it up.\n");
    EXPECT_EQ(n.outText(), "");
    EXPECT_EQ(api.Count("GET", "/projects/p1/deployments"), 0);
}
