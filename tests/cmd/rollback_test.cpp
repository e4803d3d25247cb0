// zelk rollback against the fake API.
#include <gtest/gtest.h>

#include "support/command_test.hpp"
#include "support/fake_api.hpp"
#include "support/test_app.hpp"
#include "util/json.hpp"
#include "support/json_value.hpp"
#include "cmd/projects/projects_fixture.hpp"

#include <nlohmann/json.hpp>

using namespace zelk;
using test::EnvGuard;
using test::FakeAPI;
using test::Reply;

namespace {

// Compared without regard to key order.
using zelk::test::J;
using test::projects_fixture::list;
using test::projects_fixture::project;
using test::projects_fixture::ProjectsTest;

}  // namespace

// With a current API the server restores the config itself, so one POST with restore_config is
// enough. The 403 for the environments must not be taken for an older API; RollbackOnAnOlderAPI
// uses a 404 for that. The flag's blue-green is sent as blue_green, while the message keeps the
// spelling of the flag.
TEST_F(ProjectsTest, RollbackRestoresTheConfigOnACurrentAPI) {
    projects(project());
    api.On("GET", "/projects/p1/versions",
           Reply::json(200, R"({"data":[{"id":"v4","number":4,"build_status":"ready"},{"id":"v3","number":3,"build_status":"ready"}]})"));
    api.On("GET", "/projects/p1/environments", Reply::json(403, R"({"message":"no"})"));
    api.On("POST", "/projects/p1/deploy", Reply::json(201, R"({"data":{"id":"d9","status":"pending"}})"));
    // With --no-wait the command ends once the deployment has started, so the deploy POST is still
    // the last request when its body is checked.
    EXPECT_EQ(t.run({"rollback", "v3", "-p", "shop", "--no-wait", "--strategy", "blue-green"}), 0) << t.errText();
    EXPECT_EQ(J(api.Last().Body),
              J(R"({"version_id":"v3","strategy":"blue_green","restore_config":true})"));
    EXPECT_EQ(t.errText(), "Deploying v3 of shop (strategy blue-green for this deploy)\n");
    EXPECT_EQ(t.outText(), "Deployment d9 started (pending). Follow it with `zelk status`.\n");

    // A bare 3 finds the same version as v3. With --keep-config the field restore_config is left
    // out and not sent as false.
    test::TestApp keep;
    EXPECT_EQ(keep.run({"rollback", "3", "-p", "shop", "--no-wait", "--keep-config"}), 0);
    EXPECT_EQ(J(api.Last().Body), J(R"({"version_id":"v3"})"));
}

// Both mistakes, an unknown strategy and a missing version, end with code 2. The log is checked
// after the second run and so covers both.
TEST_F(ProjectsTest, RollbackRefusesBeforeAnyRequest) {
    EXPECT_EQ(t.run({"rollback", "v3", "-p", "shop", "--strategy", "rolling"}), 2);
    EXPECT_EQ(t.errText(), "Error: --strategy \"rolling\" is not a deploy strategy (direct, blue-green or canary)\n");
    test::TestApp none;
    EXPECT_EQ(none.run({"rollback", "-p", "shop"}), 2);
    EXPECT_TRUE(api.Requests().empty());
}

TEST_F(ProjectsTest, RollbackOnAnOlderAPI) {
    // The snapshot of v3 holds the number 1 among its args, while a project config holds texts. v5
    // has no snapshot; it is the version deployed in the last part of this test.
    const char* versions = R"({"data":[
        {"id":"v3","number":3,"build_status":"ready","config_snapshot":{"image":"web:1","command":["run"],"args":[1,"x"]}},
        {"id":"v5","number":5,"build_status":"ready"}]})";
    // The 404 is what marks the API as older.
    api.On("GET", "/projects/p1/environments", Reply::json(404, R"({"message":"not found"})"));
    api.On("GET", "/projects/p1/versions", Reply::json(200, versions));
    api.On("POST", "/projects/p1/deploy", Reply::json(201, R"({"data":{"id":"d9","status":"pending"}})"));

    // --env needs environments.
    projects(project());
    // Asking for an environment here is an error with code 1, not a rollback that drops the flag.
    EXPECT_EQ(t.run({"rollback", "v3", "-p", "shop", "--env", "staging"}), 1);
    EXPECT_EQ(t.errText(), "Error: this Zelk API has no environments (an older Zelk version)\n");

    // A function runs with the current config, with a warning unless --keep-config.
    test::TestApp fn;
    EXPECT_EQ(fn.run({"rollback", "v3", "-p", "shop", "--no-wait"}), 0);
    EXPECT_EQ(fn.errText(), "Warning: this Zelk API does not restore configs: v3 runs with the current config\n"
                            "Deploying v3 of shop\n");
    EXPECT_EQ(J(api.Last().Body), J(R"({"version_id":"v3"})"));

    // A caas project whose settings match deploys the version unchanged.
    projects(project({{"service_type", "caas"}, {"config", {{"image", "web:1"}, {"command", {"run"}}, {"args", {"1", "x"}}}}}));
    test::TestApp same;
    EXPECT_EQ(same.run({"rollback", "v3", "-p", "shop", "--no-wait", "--keep-config"}), 0) << same.errText();
    EXPECT_EQ(api.Count("PUT", "/projects/p1"), 0);
    EXPECT_EQ(J(api.Last().Body), J(R"({"version_id":"v3"})"));

    // Otherwise its container settings come back as a new version, which is deployed.
    projects(project({{"service_type", "caas"}, {"config", {{"image", "web:2"}, {"command", {"run"}}}}}));
    api.On("PUT", "/projects/p1", Reply::json(200, Json({{"data", project({{"service_type", "caas"}})}}).dump()));
    test::TestApp caas;
    EXPECT_EQ(caas.run({"rollback", "v3", "-p", "shop", "--no-wait", "--keep-config"}), 0) << caas.errText();
    // The count must stop the test when it fails, because the next line reads the first PUT.
    ASSERT_EQ(api.Count("PUT", "/projects/p1"), 1);
    EXPECT_EQ(J(api.Requests("PUT", "/projects/p1")[0].Body),
              J(R"({"config":{"image":"web:1","args":["1","x"]},"config_message":"rollback to v3"})"));
    EXPECT_EQ(caas.errText(), "Restoring the container config of v3 (image web:1)\nDeploying v5 of shop\n");
    EXPECT_EQ(J(api.Last().Body), J(R"({"version_id":"v5"})"));
}
