// zelk projects, versions, rollback and open against the fake API.
#include <gtest/gtest.h>

#include "support/command_test.hpp"
#include "support/fake_api.hpp"
#include "support/test_app.hpp"
#include "util/errors.hpp"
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

Json project(Json extra = Json::object()) {
    Json p = {{"id", "p1"},         {"name", "shop"},           {"slug", "shop"},
              {"service_type", "faas"}, {"runtime", "nodejs"}, {"runtime_version", "20"},
              {"config", Json::object()}, {"endpoint_url", "https://shop.example.com"}};
    p.update(extra);
    return p;
}

std::string list(const Json& items) { return Json({{"data", items}}).dump(); }

class ProjectsTest : public test::LoggedInTest {
protected:
    void projects(const Json& p) { api.On("GET", "/projects", Reply::json(200, list(Json::array({p})))); }
};

}  // namespace

TEST_F(ProjectsTest, ListShowsStatusAndVersionOfEachProject) {
    api.On("GET", "/projects", Reply::json(200, list(Json::array({
        project({{"latest_deployment", {{"status", "active"}, {"version", {{"id", "v3"}, {"number", 3}}}}}}),
        project({{"name", "api"}, {"service_type", "caas"}, {"config", {{"image", "nginx:1"}}},
                 {"region", {{"id", "r1"}, {"name", "eu-1"}}}, {"endpoint_url", ""},
                 {"stopped", {{"level", "platform"}}},
                 {"latest_deployment", {{"status", "active"}}}}),
    }))));
    EXPECT_EQ(t.run({"projects", "ls"}), 0) << t.errText();
    EXPECT_EQ(t.outText(),
              "NAME   TYPE   RUNTIME     REGION   STATUS    VERSION   URL\n"
              "shop   faas   nodejs 20   -        active    v3        https://shop.example.com\n"
              "api    caas   nginx:1     eu-1     stopped   -         -\n");
}

TEST_F(ProjectsTest, EmptyListPrintsHeaderAndHint) {
    api.On("GET", "/projects", Reply::json(200, R"({"data":[]})"));
    EXPECT_EQ(t.run({"ps", "list"}), 0);
    EXPECT_EQ(t.outText(),
              "NAME   TYPE   RUNTIME   REGION   STATUS   VERSION   URL\n"
              "No projects yet: `zelk init` and `zelk deploy` create one.\n");
    test::TestApp j;
    EXPECT_EQ(j.run({"projects", "ls", "-o", "json"}), 0);
    EXPECT_EQ(j.outText(), "[]\n");
}

TEST_F(ProjectsTest, GetNamesTheProjectOrNeedsOne) {
    projects(project());
    EXPECT_EQ(t.run({"projects", "get", "shop"}), 0) << t.errText();
    EXPECT_TRUE(t.outText().starts_with("Name:")) << t.outText();
    EXPECT_NE(t.outText().find("https://shop.example.com"), std::string::npos);

    test::TempDir empty;
    test::TestApp n;
    EXPECT_EQ(n.run({"projects", "get", "--dir", empty.path()}), 2);
    EXPECT_EQ(n.errText(),
              "Error: no project given: pass --project, set ZELK_PROJECT or run in a directory with zelk.yaml\n");
}

TEST_F(ProjectsTest, DeleteAsksFirst) {
    projects(project());
    api.On("DELETE", "/projects/p1", Reply::json(204, ""));

    // No terminal and no --yes: refused before any request.
    EXPECT_EQ(t.run({"projects", "delete", "shop"}), 2);
    EXPECT_EQ(t.errText(),
              "Error: Delete project shop and everything it runs: pass --yes to confirm in a non-interactive session\n");
    EXPECT_TRUE(api.Requests().empty());

    test::TestApp no("n\n");
    no.terminal = true;
    EXPECT_EQ(no.run({"projects", "rm", "shop"}), 1);
    EXPECT_EQ(no.errText(), "Delete project shop and everything it runs [y/N] Aborted.\n");
    EXPECT_EQ(api.Count("DELETE", "/projects/p1"), 0);

    test::TestApp yes(" YES \n");
    yes.terminal = true;
    EXPECT_EQ(yes.run({"projects", "delete", "shop"}), 0);
    EXPECT_EQ(yes.errText(), "Delete project shop and everything it runs [y/N] Project shop deleted.\n");
    EXPECT_EQ(api.Count("DELETE", "/projects/p1"), 1);

    test::TestApp flag;
    EXPECT_EQ(flag.run({"projects", "delete", "shop", "-y"}), 0);
    EXPECT_EQ(flag.outText(), "");
    EXPECT_EQ(api.Count("DELETE", "/projects/p1"), 2);
}

TEST_F(ProjectsTest, VersionsMarkTheLiveOne) {
    projects(project());
    api.On("GET", "/projects/p1/versions", Reply::json(200, list(Json::array({
        {{"id", "v2"}, {"number", 2}, {"build_status", "ready"},
         {"commit_message", "a message that is far too long to fit into the fifty characters"},
         {"created_by", {{"id", "u1"}, {"name", "ada"}}}},
        {{"id", "v1"}, {"number", 1}, {"build_status", "failed"}},
    }))));
    api.On("GET", "/projects/p1/deployments",
           Reply::json(200, R"({"data":[{"id":"d1","status":"active","version":{"id":"v2","label":"v2"}}]})"));
    const std::string marked =
        "    VERSION   BUILD    MESSAGE                                              BY    AGE\n"
        "*   v2        ready    a message that is far too long to fit into the fi…   ada   -\n"
        "    v1        failed   -                                                    -     -\n";
    EXPECT_EQ(t.run({"versions", "-p", "shop"}), 0) << t.errText();
    EXPECT_EQ(t.outText(), marked);

    // The bare group ignores extra words; the list itself takes none.
    test::TestApp extra;
    EXPECT_EQ(extra.run({"versions", "whatever", "-p", "shop"}), 0) << extra.errText();
    EXPECT_EQ(extra.outText(), marked);
    test::TestApp ls;
    EXPECT_EQ(ls.run({"versions", "ls", "whatever", "-p", "shop"}), 2);

    // A failed current deployment, or none readable, marks nothing.
    for (Reply r : {Reply::json(200, R"({"data":[{"id":"d1","status":"failed","version":{"id":"v2"}}]})"),
                    Reply::json(403, R"({"message":"no"})")}) {
        api.On("GET", "/projects/p1/deployments", r);
        test::TestApp u;
        EXPECT_EQ(u.run({"versions", "ls", "-p", "shop"}), 0);
        EXPECT_TRUE(u.outText().find("*") == std::string::npos) << u.outText();
    }
}

TEST_F(ProjectsTest, RollbackRestoresTheConfigOnACurrentAPI) {
    projects(project());
    api.On("GET", "/projects/p1/versions",
           Reply::json(200, R"({"data":[{"id":"v4","number":4,"build_status":"ready"},{"id":"v3","number":3,"build_status":"ready"}]})"));
    api.On("GET", "/projects/p1/environments", Reply::json(403, R"({"message":"no"})"));
    api.On("POST", "/projects/p1/deploy", Reply::json(201, R"({"data":{"id":"d9","status":"pending"}})"));
    EXPECT_EQ(t.run({"rollback", "v3", "-p", "shop", "--no-wait", "--strategy", "blue-green"}), 0) << t.errText();
    EXPECT_EQ(J(api.Last().Body),
              J(R"({"version_id":"v3","strategy":"blue_green","restore_config":true})"));
    EXPECT_EQ(t.errText(), "Deploying v3 of shop (strategy blue-green for this deploy)\n");
    EXPECT_EQ(t.outText(), "Deployment d9 started (pending). Follow it with `zelk status`.\n");

    test::TestApp keep;
    EXPECT_EQ(keep.run({"rollback", "3", "-p", "shop", "--no-wait", "--keep-config"}), 0);
    EXPECT_EQ(J(api.Last().Body), J(R"({"version_id":"v3"})"));
}

TEST_F(ProjectsTest, RollbackRefusesBeforeAnyRequest) {
    EXPECT_EQ(t.run({"rollback", "v3", "-p", "shop", "--strategy", "rolling"}), 2);
    EXPECT_EQ(t.errText(), "Error: --strategy \"rolling\" is not a deploy strategy (direct, blue-green or canary)\n");
    test::TestApp none;
    EXPECT_EQ(none.run({"rollback", "-p", "shop"}), 2);
    EXPECT_TRUE(api.Requests().empty());
}

TEST_F(ProjectsTest, RollbackOnAnOlderAPI) {
    const char* versions = R"({"data":[
        {"id":"v3","number":3,"build_status":"ready","config_snapshot":{"image":"web:1","command":["run"],"args":[1,"x"]}},
        {"id":"v5","number":5,"build_status":"ready"}]})";
    api.On("GET", "/projects/p1/environments", Reply::json(404, R"({"message":"not found"})"));
    api.On("GET", "/projects/p1/versions", Reply::json(200, versions));
    api.On("POST", "/projects/p1/deploy", Reply::json(201, R"({"data":{"id":"d9","status":"pending"}})"));

    // --env needs environments.
    projects(project());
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
    ASSERT_EQ(api.Count("PUT", "/projects/p1"), 1);
    EXPECT_EQ(J(api.Requests("PUT", "/projects/p1")[0].Body),
              J(R"({"config":{"image":"web:1","args":["1","x"]},"config_message":"rollback to v3"})"));
    EXPECT_EQ(caas.errText(), "Restoring the container config of v3 (image web:1)\nDeploying v5 of shop\n");
    EXPECT_EQ(J(api.Last().Body), J(R"({"version_id":"v5"})"));
}

TEST_F(ProjectsTest, OpenOnlyHandsWebAddressesToTheBrowser) {
    projects(project());
    EXPECT_EQ(t.run({"open", "-p", "shop"}), 0);
    EXPECT_EQ(t.opened, (std::vector<std::string>{"https://shop.example.com"}));
    EXPECT_EQ(t.errText(), "Opening https://shop.example.com\n");
    EXPECT_EQ(t.outText(), "");

    test::TestApp print;
    EXPECT_EQ(print.run({"open", "-p", "shop", "--print"}), 0);
    EXPECT_EQ(print.outText(), "https://shop.example.com\n");
    EXPECT_TRUE(print.opened.empty());

    for (const char* bad : {"file:///etc/passwd", "javascript:alert(1)", "HTTPS-evil:x"}) {
        projects(project({{"endpoint_url", bad}}));
        test::TestApp f;
        EXPECT_EQ(f.run({"open", "-p", "shop"}), 1) << bad;
        EXPECT_TRUE(f.opened.empty()) << bad;
        EXPECT_EQ(f.outText(), std::string(bad) + "\n");
        EXPECT_EQ(f.errText(), "Error: open the browser: refusing to open \"" + std::string(bad) +
                                   "\": only http and https addresses open in the browser\n");
    }
    projects(project({{"endpoint_url", "HTTP://Shop.example.com"}}));
    test::TestApp upper;
    EXPECT_EQ(upper.run({"open", "-p", "shop"}), 0);
    EXPECT_EQ(upper.opened, (std::vector<std::string>{"HTTP://Shop.example.com"}));
}

TEST_F(ProjectsTest, OpenFailures) {
    projects(project({{"endpoint_url", ""}, {"config", {{"trigger_type", "queue"}}}}));
    EXPECT_EQ(t.run({"open", "-p", "shop", "--print"}), 1);
    EXPECT_EQ(t.errText(), "Error: project shop has no URL (trigger queue)\n");

    projects(project());
    test::TestApp broken;
    broken.app->OpenURL = [](const std::string&) { throw Error("exec: \"xdg-open\": No such file or directory"); };
    EXPECT_EQ(broken.run({"open", "-p", "shop"}), 1);
    EXPECT_EQ(broken.outText(), "https://shop.example.com\n");
    EXPECT_EQ(broken.errText(), "Opening https://shop.example.com\n"
                                "Error: open the browser: exec: \"xdg-open\": No such file or directory\n");
}
