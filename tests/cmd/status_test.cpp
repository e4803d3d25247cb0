// zelk status against the fake API: the project view, the live deployment and an open rollout.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/command_test.hpp"
#include "support/fake_api.hpp"
#include "support/test_app.hpp"
#include "util/json.hpp"

using namespace zelk;
using test::EnvGuard;
using test::FakeAPI;
using test::Reply;

namespace {

// No run in these tests names a project on its command line; the constructor settles it once for
// all of them.
class StatusTest : public test::LoggedInTest {
protected:
    StatusTest() { proj.set("shop"); }

    // `extra` lands inside the project object, right after `latest_version`, so it must be empty
    // or begin with a comma, as in `,"deploy_strategy":"direct"`.
    void project(const std::string& extra) {
        api.On("GET", "/projects", Reply::json(200, R"({"data":[{"id":"p1","name":"shop","service_type":"faas",
            "runtime":"python","runtime_version":"3.12","region":{"id":"r1","name":"eu-1"},
            "config":{"trigger_type":"schedule","schedule":"*/5 * * * *","min_scale":1,"max_scale":3},
            "endpoint_url":"https://shop.example.com",
            "latest_version":{"id":"v4","number":4,"build_status":"building"})" + extra + "}]}"));
    }
};

}  // namespace

TEST_F(StatusTest, ProjectWithoutLiveDeployment) {
    project(R"(,"deploy_strategy":"direct")");
    api.On("GET", "/projects/p1/deployments", Reply::json(200, R"({"data":[]})"));
    EXPECT_EQ(t.run({"status"}), 0) << t.errText();
    // Values line up three spaces after the longest label printed. Here that is "Latest version:"
    // with 15 characters, so they start after 18; in the next test "Deploy strategy:" with 16
    // moves every value one column to the right.
    EXPECT_EQ(t.outText(),
              "Project:          shop (faas, python 3.12)\n"
              "Region:           eu-1\n"
              "URL:              https://shop.example.com\n"
              "Trigger:          schedule */5 * * * *\n"
              "Scale:            1..3\n"
              "Latest version:   v4 (build building)\n"
              "Deployment:       none (run `zelk deploy`)\n");
    // With a direct strategy and no live deployment, the rollout is not even asked for; no reply
    // is registered for it in this test.
    EXPECT_EQ(api.Count("GET", "/projects/p1/rollout"), 0);

    test::TestApp j;
    EXPECT_EQ(j.run({"status", "-o", "json"}), 0);
    auto out = nlohmann::json::parse(j.outText());
    EXPECT_TRUE(out["deployment"].is_null());
    // Without a rollout the key is left out of the JSON altogether, not set to null.
    EXPECT_FALSE(out.contains("rollout"));
    EXPECT_EQ(out["project"]["name"], "shop");
}

TEST_F(StatusTest, LiveDeploymentWithAnOpenRollout) {
    // `stopped` adds a line of its own to the output, made from its level and reason.
    project(R"(,"deploy_strategy":"canary","stopped":{"level":"platform","reason":"quota"})");
    api.On("GET", "/projects/p1/deployments", Reply::json(200, R"({"data":[
        {"id":"d2","status":"active","version":{"id":"v3","label":"v3"},"ready_at":"2026-01-02T03:04:05Z",
         "knative_message":"Revision ready","deployed_by":"ada"}]})"));
    api.On("GET", "/projects/p1/rollout", Reply::json(200, R"({"data":{"id":"ro1","deployment_id":"d2",
        "strategy":"canary","status":"waiting_promotion","open":true,"traffic":{"candidate":20,"stable":80}}})"));
    EXPECT_EQ(t.run({"status"}), 0) << t.errText();
    // The ready time prints in the local zone.
    const std::string out = t.outText();
    // Cuts the whole "Ready since:" line, its newline included, out of the actual output, so that
    // it can be put back into the expected text below. Its content is checked only by the prefix.
    const std::string ready = out.substr(out.find("Ready since:"), out.find('\n', out.find("Ready since:")) -
                                                                     out.find("Ready since:") + 1);
    // The prefix stops before the last digit of the day because 03:04 UTC on 2 January is still 1
    // January in zones far enough west. Both dates begin with "2026-01-0", so the test passes in
    // any time zone.
    EXPECT_TRUE(ready.starts_with("Ready since:       2026-01-0")) << ready;
    EXPECT_EQ(out,
              "Project:           shop (faas, python 3.12)\n"
              "Region:            eu-1\n"
              "URL:               https://shop.example.com\n"
              "Stopped:           by the platform: quota\n"
              "Trigger:           schedule */5 * * * *\n"
              "Scale:             1..3\n"
              "Deploy strategy:   canary\n"
              "Rollout:           canary, waiting promotion: 20 % on the new revision, 80 % on the previous one "
              "(zelk rollout status)\n"
              "Latest version:    v4 (build building)\n"
              "Deployment:        active v3\n" +
                  ready +
                  "Message:           Revision ready\n"
                  "Deployed by:       ada\n");

    test::TestApp j;
    EXPECT_EQ(j.run({"status", "-o", "json"}), 0);
    auto value = nlohmann::json::parse(j.outText());
    EXPECT_EQ(value["rollout"]["id"], "ro1");
    EXPECT_EQ(value["deployment"]["id"], "d2");
}

// A rollout that is already decided and one the user may not read are treated alike: the line is
// missing and the command still succeeds.
TEST_F(StatusTest, DecidedOrUnreadableRolloutIsNotShown) {
    // The project names no strategy here, yet the rollout is requested; the live deployment
    // carries a `rollout_role`.
    project("");
    api.On("GET", "/projects/p1/deployments", Reply::json(200, R"({"data":[
        {"id":"d2","status":"active","rollout_role":"candidate","version":{"id":"v3","label":"v3"}}]})"));
    for (Reply r : {Reply::json(200, R"({"data":{"id":"ro1","strategy":"canary","status":"promoted","open":false,
                                          "can":{"rollback":false}}})"),
                    Reply::json(403, R"({"message":"no"})")}) {
        api.On("GET", "/projects/p1/rollout", r);
        test::TestApp s;
        EXPECT_EQ(s.run({"status"}), 0) << s.errText();
        EXPECT_EQ(s.outText().find("Rollout:"), std::string::npos) << s.outText();
    }
    // One request per pass of the loop. This shows that the line is missing because of the reply,
    // not because the rollout was never requested.
    EXPECT_EQ(api.Count("GET", "/projects/p1/rollout"), 2);
}

// Unlike the rollout, the deployments are essential: a 403 ends the command with code 3, and no
// partial project view reaches the output.
TEST_F(StatusTest, FailsWhenTheDeploymentsCannotBeRead) {
    project("");
    api.On("GET", "/projects/p1/deployments", Reply::json(403, R"({"message":"forbidden"})"));
    EXPECT_EQ(t.run({"status"}), 3);
    EXPECT_EQ(t.outText(), "");
}
