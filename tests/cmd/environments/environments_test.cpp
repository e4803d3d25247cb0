// zelk environments, promote and approvals: flags to a request, the views, and the roads
// against the fake API.
#include <gtest/gtest.h>

#include <sstream>

#include "cmd/environments/environments.hpp"
#include "cmd/errors.hpp"
#include "output/printer.hpp"
#include "support/command_test.hpp"
#include "support/error_text.hpp"
#include "support/fake_api.hpp"
#include "support/test_app.hpp"
#include "util/json.hpp"

using namespace zelk;
using test::EnvGuard;
using test::FakeAPI;
using test::Reply;

namespace {

std::string render(const std::function<void(output::TableWriter&)>& fill) {
    output::TableWriter t;
    fill(t);
    std::ostringstream out;
    t.Render(out);
    return out.str();
}

// The request body the flags make, or the usage error.
std::string inputFor(const std::vector<std::string>& given, const cmd::environmentFlags& f,
                     const char* current = nullptr) {
    cmd::environmentFlags flags = f;  // repeatable flags hold values only when given
    auto has = [&](const char* n) { return std::find(given.begin(), given.end(), n) != given.end(); };
    if (!has("env")) flags.env.clear();
    if (!has("warm")) flags.warm.clear();
    std::optional<api::EnvironmentOverrides> cur;
    if (current) cur = Json::parse(current).get<api::EnvironmentOverrides>();
    try {
        auto in = cmd::environmentInput(
            flags, [&](const std::string& n) { return std::find(given.begin(), given.end(), n) != given.end(); },
            [](const std::string& ref) { return "id-" + ref; }, cur ? &*cur : nullptr);
        return Json(in).dump();
    } catch (const cmd::usageError& e) {
        return std::string("usage: ") + e.what();
    }
}

class EnvironmentsTest : public test::LoggedInTest {
protected:
    EnvironmentsTest() { proj.set("shop"); }

    void SetUp() override {
        api.On("GET", "/projects", Reply::json(200, R"({"data":[{"id":"p1","name":"shop"}]})"));
    }
    std::vector<std::string> calls(const std::string& skip = "GET /projects") const {
        std::vector<std::string> out;
        for (const auto& r : api.Requests()) {
            std::string line = r.Method + " " + r.Path + (r.RawQuery.empty() ? "" : "?" + r.RawQuery);
            if (line == skip) continue;
            out.push_back(line + (r.Body.empty() ? "" : " " + r.Body));
        }
        return out;
    }
};

const char* kStaging = R"({"id":"e2","name":"staging","is_primary":false,"workload_name":"shop-staging",
    "knative_region_id":"r1","region":{"id":"r1","name":"eu-1"},"position":10,"requires_approval":false,
    "git_branch":"develop","auto_deploy":false,"inherit_secrets":true,
    "overrides":{"cpu":"500m","min_scale":1,"scale_to_zero":false,"scale_schedule":[],
                 "env_vars":{"LONG":"abcde","SHORT":"abcd","GONE":null}},
    "url":"https://shop-staging.example","deploy_strategy":"blue_green","scale_schedule":[],
    "scale_schedule_inherited":false,"warm_scale":{"applied":0,"applied_at":null},
    "deployment":{"id":"d2","status":"active","config_source":"restored","version":{"id":"v3","number":3,"label":"v3"}},
    "secrets":[{"name":"STRIPE","scope":"environment"},{"name":"DB","scope":"project"}]})";

const char* kProduction = R"({"id":"e1","name":"production","is_primary":true,"workload_name":"shop",
    "knative_region_id":"r1","position":1000,"requires_approval":true,"auto_deploy":true,"inherit_secrets":true,
    "overrides":[],"scale_schedule":[{"cron":"0 9 * * 1-5","min_scale":2}],"scale_schedule_inherited":true,
    "secrets":[{"name":"X"}]})";

}  // namespace

TEST(EnvironmentInput, OnlyGivenFlagsReachTheRequest) {
    cmd::environmentFlags f;
    f.cpu = "1";
    f.env = {"A=1", "A=2", "K="};
    f.warm = {"0 9 * * 1-5=5"};
    f.maxScale = 3;
    f.noWarm = false;
    const char* current = R"({"env_vars":{"OLD":"x"},"scale_schedule":[{"cron":"0 8 * * *","min_scale":1}],
        "min_scale":1,"env_vars_hidden":false})";
    struct Case {
        const char* name;
        std::vector<std::string> given;
        const char* current;
        std::string want;
    };
    const Case cases[] = {
        {"nothing given", {}, current, "{}"},
        {"cpu resends the current overrides", {"cpu"}, current,
         R"({"overrides":{"env_vars":{"OLD":"x"},"cpu":"1","min_scale":1,"scale_schedule":[{"cron":"0 8 * * *","min_scale":1}]}})"},
        {"env merged, later wins, KEY= is null", {"env"}, current,
         R"({"overrides":{"env_vars":{"A":"2","K":null,"OLD":"x"},"min_scale":1,"scale_schedule":[{"cron":"0 8 * * *","min_scale":1}]}})"},
        {"hidden variables with --env", {"env"}, R"({"env_vars_hidden":true})",
         "usage: the environment's variables are hidden from this token (needs env.view): --env would replace them"},
        {"hidden variables with --cpu", {"cpu"}, R"({"env_vars_hidden":true,"cpu":"2"})", R"({"overrides":{"cpu":"1"}})"},
        {"warm over the new max", {"warm", "max-scale"}, nullptr,
         "usage: --warm: row 1: 5 containers is above the maximum scale 3"},
        {"warm without max", {"warm"}, nullptr, R"({"overrides":{"scale_schedule":[{"cron":"0 9 * * 1-5","min_scale":5}]}})"},
        {"warm and no-warm", {"warm", "no-warm"}, nullptr, "usage: --warm, --no-warm and --project-warm exclude each other"},
        {"no-warm=false alone", {"no-warm"}, current, "{}"},
        {"scale-to-zero default", {"scale-to-zero"}, nullptr, R"({"overrides":{"scale_to_zero":true}})"},
        {"region, branch, approval, position", {"region", "branch", "requires-approval", "position"}, nullptr,
         R"({"knative_region_id":"id-","position":0,"requires_approval":false,"git_branch":""})"},
        {"no-inherit-secrets", {"no-inherit-secrets"}, nullptr, R"({"inherit_secrets":true})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(inputFor(c.given, f, c.current), c.want);
    }

    cmd::environmentFlags g;
    g.projectWarm = true;
    EXPECT_EQ(inputFor({"project-warm"}, g, current),
              R"({"overrides":{"env_vars":{"OLD":"x"},"min_scale":1}})");
    g.env = {"=x"};
    EXPECT_EQ(inputFor({"env"}, g), R"(usage: --env "=x" is not KEY=VALUE)");
    g.env = {"novalue"};
    EXPECT_EQ(inputFor({"env"}, g), R"(usage: --env "novalue" is not KEY=VALUE)");
    g.env = {"PORT=1"};
    EXPECT_EQ(inputFor({"env"}, g), "usage: PORT is set by Zelk and cannot be changed");
    g.env = {};
    g.warm = {"bad"};
    EXPECT_EQ(inputFor({"warm"}, g).rfind("usage: --warm ", 0), 0u);
}

TEST(EnvironmentViews, DescribeAndList) {
    auto staging = Json::parse(kStaging).get<api::Environment>();
    auto production = Json::parse(kProduction).get<api::Environment>();
    EXPECT_EQ(render([&](auto& t) { cmd::describeEnvironment(t, staging); }),
              "Environment:       staging\n"
              "Workload:          shop-staging\n"
              "Region:            eu-1\n"
              "URL:               https://shop-staging.example\n"
              "Deploy strategy:   blue-green\n"
              "Timed warmer:      off in this environment; 0 kept warm now\n"
              "Live:              v3 active (config restored)\n"
              "Promotions in:     deploy at once\n"
              "Git branch:        develop (auto-deploy off)\n"
              "Project secrets:   inherited\n"
              "Override:          cpu=500m\n"
              "Override:          min_scale=1\n"
              "Override:          scale_to_zero=false\n"
              "Override:          scale_schedule=none\n"
              "Override:          env GONE (removed)\n"
              "Override:          env LONG=ab******\n"
              "Override:          env SHORT=****\n"
              "Own secrets:       STRIPE, DB\n");
    EXPECT_EQ(render([&](auto& t) { cmd::describeEnvironment(t, production); }),
              "Environment:     production (the project's own workload)\n"
              "Workload:        shop\n"
              "Region:          r1\n"
              "URL:             -\n"
              "Timed warmer:    0 9 * * 1-5 \u2192 2 (organization time zone)\n"
              "Live:            - -\n"
              "Promotions in:   need approval\n");

    api::EnvironmentList one{{production}, {}};
    EXPECT_EQ(render([&](auto& t) { cmd::environmentsTable(t, one); }),
              "NAME         REGION   VERSION   STATUS   APPROVAL   BRANCH   URL\n"
              "production   r1       -         -        required   -        -\n");
    api::EnvironmentList two{{staging, production}, {}};
    EXPECT_EQ(render([&](auto& t) { cmd::environmentsTable(t, two); }),
              "NAME         REGION   VERSION   STATUS                     APPROVAL   BRANCH    URL\n"
              "staging      eu-1     v3        active (config restored)   -          develop   https://shop-staging.example\n"
              "production   r1       -         -                          required   -         -\n"
              "Pipeline: staging \u2192 production\n");

    api::Environment inherited;
    inherited.ScaleScheduleInherited = true;
    EXPECT_EQ(cmd::environmentWarmLabel(inherited), "off (as the project)");
    inherited.ScaleSchedule = {{"0 9 * * *", 1}};
    EXPECT_EQ(cmd::environmentWarmLabel(inherited), "0 9 * * * \u2192 1 (organization time zone), the project's schedule");
    inherited.ScaleScheduleInherited = false;
    EXPECT_EQ(cmd::environmentWarmLabel(inherited), "0 9 * * * \u2192 1 (organization time zone), its own schedule");
}

TEST_F(EnvironmentsTest, ListShowAndOlderServer) {
    api.On("GET", "/projects/p1/environments",
           Reply::json(200, std::string(R"({"data":[)") + kStaging + "," + kProduction + R"(],"abilities":{"manage":true}})"));
    test::TestApp t;
    EXPECT_EQ(t.run({"environments"}), 0) << t.errText();
    EXPECT_NE(t.outText().find("Pipeline: staging \u2192 production\n"), std::string::npos) << t.outText();

    api.On("GET", "/projects/p1/environments", Reply::json(200, R"({"data":null})"));
    test::TestApp j;
    EXPECT_EQ(j.run({"envs", "ls", "-o", "json"}), 0) << j.errText();
    EXPECT_EQ(j.outText(), "{\n  \"environments\": [],\n  \"abilities\": {\n    \"manage\": false,\n"
                           "    \"promote\": false,\n    \"approve\": false\n  }\n}\n");

    api.On("GET", "/projects/p1/environments", Reply::json(404, R"({"message":"Not Found"})"));
    test::TestApp old;
    EXPECT_EQ(old.run({"environments", "ls"}), 1);
    EXPECT_EQ(old.errText(), "Error: this Zelk API has no environments (an older Zelk version)\n");

    api.On("GET", "/projects/p1/environments/qa", Reply::json(404, R"({"code":"environment_not_found"})"));
    test::TestApp missing;
    EXPECT_EQ(missing.run({"environments", "show", "qa"}), 4);
    EXPECT_EQ(missing.errText(), "Error: environment \"qa\" not found\n");
}

TEST_F(EnvironmentsTest, CreateUpdateAndDelete) {
    api.On("POST", "/projects/p1/environments", Reply::json(201, std::string(R"({"data":)") + kStaging + "}"));
    api.On("GET", "/knative-regions", Reply::json(200, R"({"data":[{"id":"r2","name":"eu-2","is_active":true}]})"));
    test::TestApp c;
    EXPECT_EQ(c.run({"environments", "create", " QA ", "--no-warm", "--region", "eu-2", "--no-inherit-secrets"}), 0)
        << c.errText();
    EXPECT_EQ(api.Last().Body,
              R"({"name":"qa","knative_region_id":"r2","inherit_secrets":false,"overrides":{"scale_schedule":[]}})");
    EXPECT_NE(c.outText().find("Deploy to it with `zelk deploy --env staging`, or promote a version with `zelk promote`.\n"),
              std::string::npos);

    api.Reset();
    SetUp();
    api.On("GET", "/projects/p1/environments/staging", Reply::json(200, std::string(R"({"data":)") + kStaging + "}"));
    api.On("PATCH", "/projects/p1/environments/staging", Reply::json(200, std::string(R"({"data":)") + kStaging + "}"));
    test::TestApp u;
    EXPECT_EQ(u.run({"environments", "update", "staging", "--cpu", "1", "--env", "NEW=v", "-o", "json"}), 0)
        << u.errText();
    EXPECT_EQ(calls(), (std::vector<std::string>{
                           "GET /projects/p1/environments/staging",
                           R"(PATCH /projects/p1/environments/staging {"overrides":{"env_vars":{"GONE":null,"LONG":"abcde","NEW":"v","SHORT":"abcd"},"cpu":"1","min_scale":1,"scale_to_zero":false,"scale_schedule":[]}})",
                       }));

    test::TestApp off;  // a boolean given as false still counts
    EXPECT_EQ(off.run({"environments", "update", "staging", "--requires-approval=false", "--auto-deploy=false"}), 0);
    EXPECT_EQ(api.Last().Body, R"({"requires_approval":false,"auto_deploy":false})");

    api.On("DELETE", "/projects/p1/environments/staging", Reply::json(200, R"({"message":"ok","incomplete":true})"));
    test::TestApp d;
    EXPECT_EQ(d.run({"environments", "delete", "staging"}), 2);
    EXPECT_EQ(d.errText(),
              "Error: Delete environment staging of shop: pass --yes to confirm in a non-interactive session\n");
    EXPECT_EQ(api.Count("DELETE", "/projects/p1/environments/staging"), 0);
    test::TestApp y;
    EXPECT_EQ(y.run({"environments", "rm", "staging", "-y"}), 0) << y.errText();
    EXPECT_EQ(y.outText(), "Environment staging deleted.\n"
                           "Some of its resources could not be removed from the region (see the API log).\n");
}

TEST_F(EnvironmentsTest, Secrets) {
    api.On("GET", "/projects/p1/environments/staging/secrets",
           Reply::json(200, R"({"data":[{"name":"A","scope":"project","updated_at":"2026-01-02T03:04:05Z"},{"name":"B"}],
                               "inherit_secrets":false})"));
    test::TestApp ls;
    EXPECT_EQ(ls.run({"environments", "secrets", "ls", "staging"}), 0) << ls.errText();
    EXPECT_EQ(ls.outText(), "NAME   FROM          UPDATED\n"
                            "A      project       2026-01-02T03:04:05Z\n"
                            "B      environment   -\n"
                            "The project's secret variables are not inherited.\n");

    api.On("PUT", "/projects/p1/environments/staging/secrets/*", Reply::json(200, R"({"data":{"name":"K"}})"));
    test::TestApp empty;
    EXPECT_EQ(empty.run({"environments", "secrets", "set", "staging", "K="}), 0) << empty.errText();
    EXPECT_EQ(api.Last().Body, R"({"value":""})");
    EXPECT_EQ(empty.outText(), "Secret K of staging set; it reaches the workload with the next deploy.\n");
    test::TestApp piped("abc\n");
    EXPECT_EQ(piped.run({"environments", "secrets", "set", "staging", "K"}), 0) << piped.errText();
    EXPECT_EQ(api.Last().Body, R"({"value":"abc"})");
    test::TestApp bad;
    EXPECT_EQ(bad.run({"environments", "secrets", "set", "staging", "1K=v"}), 2);

    api.On("DELETE", "/projects/p1/environments/staging/secrets/A", Reply::json(200, "{}"));
    api.On("DELETE", "/projects/p1/environments/staging/secrets/B",
           Reply::json(404, R"({"code":"environment_not_found"})"));
    test::TestApp un;
    EXPECT_EQ(un.run({"environments", "secrets", "unset", "staging", "A", "B", "C"}), 4);
    EXPECT_EQ(api.Count("DELETE", "/projects/p1/environments/staging/secrets/A"), 1);
    EXPECT_EQ(api.Count("DELETE", "/projects/p1/environments/staging/secrets/C"), 0);
    test::TestApp ok;
    EXPECT_EQ(ok.run({"environments", "secrets", "rm", "staging", "A", "-o", "json"}), 0);
    EXPECT_EQ(ok.outText(), "{\n  \"environment\": \"staging\",\n  \"removed\": [\n    \"A\"\n  ]\n}\n");
}

TEST(PromotionFormatters, VersionLabelAndConfigChangeLine) {
    EXPECT_EQ(cmd::versionLabel(std::nullopt), "-");
    EXPECT_EQ(cmd::versionLabel(api::PromotionVersion{.Number = 7}), "v7");
    EXPECT_EQ(cmd::versionLabel(api::PromotionVersion{.Number = 7, .Label = "rc"}), "rc");
    struct Case {
        const char* json;
        const char* want;
    };
    const Case cases[] = {
        {R"({"field":"memory_mb","from":512,"to":1000000})", "512 \u2192 1e+06"},
        {R"({"field":"cpu","from":null,"to":"250m"})", "- \u2192 250m"},
        {R"({"field":"x","from":0.00001,"to":true})", "1e-05 \u2192 true"},
        {R"({"field":"x","from":{"b":1,"a":[2]}})", "{\"a\":[2],\"b\":1} \u2192 -"},
        {R"({"field":"env_vars","added":["a","b"],"removed":["c"],"changed":["d"]})", "+a +b -c ~d"},
        {R"({"field":"env_vars","changed":["d"]})", "~d"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cmd::configChangeLine(Json::parse(c.json).get<api::ConfigChange>()), c.want) << c.json;
}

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

TEST_F(EnvironmentsTest, ApprovalsThroughTheInbox) {
    EnvGuard noProject{"ZELK_PROJECT", nullptr};
    test::TempDir cwd;
    api.On("GET", "/environment-promotions",
           Reply::json(200, R"({"data":[{"id":"pr1","project_id":"p7","project":{"id":"p7","name":"shop"},
               "source":"staging","target":"production","version":{"id":"v3","number":3,"label":"v3"},
               "status":"pending_approval","requested_by":"ana","can_approve":true},
               {"id":"pr2","project_id":"p8","source":"dev","target":"qa","status":"pending_approval","requested_by":" "}]})"));
    test::TestApp ls;
    EXPECT_EQ(ls.run({"approvals", "--dir", cwd.path()}), 0) << ls.errText();
    EXPECT_EQ(ls.outText(),
              "ID    PROJECT   PROMOTION              VERSION   STATUS             REQUESTED BY   YOU MAY APPROVE\n"
              "pr1   shop      staging \u2192 production   v3        pending_approval   ana            yes\n"
              "pr2   p8        dev \u2192 qa               -         pending_approval   -              \n");

    api.On("POST", "/projects/p7/promotions/pr1/approve",
           Reply::json(200, R"({"data":{"id":"pr1","project_id":"p7","source":"staging","target":"production",
               "version":{"id":"v3","number":3,"label":"v3"},"status":"approved","status_message":"deploying"}})"));
    test::TestApp ap;
    EXPECT_EQ(ap.run({"approvals", "approve", "pr1", "--wait", "--comment", "ok", "--dir", cwd.path()}), 0)
        << ap.errText();
    EXPECT_EQ(api.Requests("GET", "/environment-promotions").back().RawQuery, "status=all");
    EXPECT_EQ(api.Last().Body, R"({"comment":"ok"})");
    EXPECT_EQ(ap.outText(), "Promotion pr1 of v3 to production: approved: deploying\n");

    test::TestApp none;
    EXPECT_EQ(none.run({"approvals", "cancel", "nope", "--dir", cwd.path()}), 4);
    EXPECT_EQ(none.errText(), "Error: promotion \"nope\" not found\n");

    // With a project the decision goes straight to it.
    api.On("POST", "/projects/p1/promotions/pr1/reject", Reply::json(200, R"({"data":{"id":"pr1","status":"rejected"}})"));
    const int before = api.Count("GET", "/environment-promotions");
    test::TestApp rej;
    EXPECT_EQ(rej.run({"approvals", "reject", "pr1", "-p", "shop"}), 0) << rej.errText();
    EXPECT_EQ(api.Count("GET", "/environment-promotions"), before);
    EXPECT_EQ(api.Last().Body, "{}");

    api.On("GET", "/environment-promotions", Reply::json(200, R"({"data":[]})"));
    test::TestApp empty;
    EXPECT_EQ(empty.run({"approvals", "ls", "-o", "json"}), 0);
    EXPECT_EQ(empty.outText(), "[]\n");
    test::TestApp emptyTable;
    EXPECT_EQ(emptyTable.run({"approvals", "ls", "--status", "all"}), 0);
    EXPECT_EQ(emptyTable.outText(), "ID   PROJECT   PROMOTION   VERSION   STATUS   REQUESTED BY   YOU MAY APPROVE\n"
                                    "Nothing waits for approval.\n");
}
