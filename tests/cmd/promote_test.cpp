// zelk promote: the preview, the approval hand-off and the wait for the deployment.
#include <gtest/gtest.h>

#include "cmd/environments/environments_fixture.hpp"
#include "support/command_test.hpp"
#include "support/fake_api.hpp"
#include "support/test_app.hpp"
#include "util/json.hpp"

using namespace zelk;
using test::EnvGuard;
using test::EnvironmentsTest;
using test::Reply;

TEST_F(EnvironmentsTest, PromoteDryRunAndApproval) {
    api.On("GET", "/projects/p1/environments/staging/promote",
           Reply::json(200, R"({"data":{"source":{"environment":"staging"},"target":{"environment":"production"},
               "code":{"from":{"id":"v1","number":1,"label":"v1"},"to":{"id":"v3","number":3,"label":"","image":"img:3"},"changes":true},
               "config":[{"field":"memory_mb","from":256,"to":512}],"requires_approval":true}})"));
    test::TestApp dry;
    EXPECT_EQ(dry.run({"promote", "staging", "--dry-run", "--to", "production"}), 0) << dry.errText();
    EXPECT_EQ(api.Last().RawQuery, "to=production");
    EXPECT_EQ(dry.outText(), "From:       staging (v3)\n"
                             "To:         production (runs v1)\n"
                             "Image:      img:3\n"
                             "Approval:   required\n"
                             "\n"
                             "CHANGES IN PRODUCTION   \n"
                             "code                    v1 \u2192 v3\n"
                             "memory_mb               256 \u2192 512\n");

    api.On("GET", "/projects/p1/environments/staging/promote",
           Reply::json(200, R"({"data":{"source":{"environment":"staging"},"target":{"environment":"production"},
               "code":{"changes":false},"config":[]}})"));
    test::TestApp same;
    EXPECT_EQ(same.run({"promote", "staging", "--dry-run"}), 0);
    EXPECT_EQ(same.outText(), "From:       staging (-)\n"
                              "To:         production (runs -)\n"
                              "Approval:   not required\n"
                              "Nothing changes in production.\n");

    api.On("POST", "/projects/p1/environments/staging/promote",
           Reply::json(202, R"({"data":{"id":"pr1","project_id":"p1","source":"staging","target":"production",
               "version":{"id":"v3","number":3,"label":"v3"},"status":"pending_approval","deployment_id":"d9",
               "can_approve":false,"can_cancel":true}})"));
    test::TestApp wait;
    EXPECT_EQ(wait.run({"promote", "staging", "-m", "release 1.4"}), 0) << wait.errText();
    EXPECT_EQ(api.Last().Body, R"({"message":"release 1.4"})");
    EXPECT_EQ(wait.outText(),
              "Promotion pr1 of v3 to production waits for approval: someone with environments.approve other than you\n"
              "approves it with `zelk approvals approve pr1` (or in the console).\n");
    EXPECT_EQ(api.Count("GET", "/projects/p1/deployments/d9"), 0);

    api.On("POST", "/projects/p1/environments/qa/promote", Reply::json(404, R"({"message":"Not Found"})"));
    test::TestApp old;
    EXPECT_EQ(old.run({"promote", "qa"}), 1);
    EXPECT_EQ(old.errText(), "Error: this Zelk API has no environments (an older Zelk version)\n");
}

TEST_F(EnvironmentsTest, PromoteWaitsForTheDeployment) {
    api.On("POST", "/projects/p1/environments/dev/promote",
           Reply::json(202, R"({"data":{"id":"pr2","project_id":"p1","source":"dev","target":"staging",
               "version":{"id":"v3","number":3,"label":"v3"},"status":"deploying","deployment_id":"d9"}})"));
    api.OnSeq("GET", "/projects/p1/deployments/d9",
              {Reply::json(200, R"({"data":{"id":"d9","status":"pending"}})"),
               Reply::json(200, R"({"data":{"id":"d9","status":"active"}})")});
    test::TestApp t;
    t.app->PollInterval = std::chrono::milliseconds(1);
    EXPECT_EQ(t.run({"promote", "dev"}), 0) << t.errText();
    EXPECT_EQ(api.Last().Path, "/projects/p1/deployments/d9");
    EXPECT_EQ(t.errText(), "Promoting v3 to staging\nDeployment: pending\nDeployment: active\n");
    EXPECT_EQ(t.outText(), "v3 is live in staging.\n");

    test::TestApp nowait;
    EXPECT_EQ(nowait.run({"promote", "dev", "--no-wait", "-o", "json"}), 0);
    EXPECT_EQ(Json::parse(nowait.outText())["promotion"]["id"], "pr2");
    test::TestApp nowaitTable;
    EXPECT_EQ(nowaitTable.run({"promote", "dev", "--no-wait"}), 0);
    EXPECT_EQ(nowaitTable.outText(), "Promotion pr2: deploying\n");
}
