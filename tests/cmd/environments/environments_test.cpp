// zelk environments: flags to a request, the views, and the roads against the fake API.
#include <gtest/gtest.h>

#include <sstream>

#include "cmd/environments/environments.hpp"
#include "cmd/environments/environments_fixture.hpp"
#include "cmd/root/errors.hpp"
#include "output/printer.hpp"
#include "support/command_test.hpp"
#include "support/error_text.hpp"
#include "support/fake_api.hpp"
#include "support/test_app.hpp"
#include "util/json.hpp"

using namespace zelk;
using test::EnvGuard;
using test::EnvironmentsTest;
using test::FakeAPI;
using test::Reply;

namespace {

// Tests the environments commands at three levels: flags turned into a request body, environments
// rendered as text, and whole runs against the fake API. The first two call the command's
// functions directly, without any requests, so a wrong body or column shows up apart from routing
// and argument parsing. The two JSON samples, staging and production, feed the views and also
// serve as replies in the runs. The shared fixture answers just the project lookup, so each run
// test registers the other routes it needs before starting a command.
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
    // Other flags keep their values even when not given. That is deliberate input for the cases:
    // cpu is "1" throughout, yet "nothing given" must produce {}, so the code has to ask whether a
    // flag was given and not look at its value.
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
        // Compared as text, so the expected strings fix the order of the fields as well as their
        // values.
        return Json(in).dump();
    } catch (const cmd::usageError& e) {
        // The prefix lets one expected string stand for either a body or a refusal.
        return std::string("usage: ") + e.what();
    }
}

// An environment with its own overrides. A null variable (GONE) means removed here, and the empty
// scale_schedule inside overrides is a setting of its own, "no schedule", unlike a missing one.
// LONG and SHORT, at five and four characters, sit on either side of the masking limit.
const char* kStaging = R"({"id":"e2","name":"staging","is_primary":false,"workload_name":"shop-staging",
    "knative_region_id":"r1","region":{"id":"r1","name":"eu-1"},"position":10,"requires_approval":false,
    "git_branch":"develop","auto_deploy":false,"inherit_secrets":true,
    "overrides":{"cpu":"500m","min_scale":1,"scale_to_zero":false,"scale_schedule":[],
                 "env_vars":{"LONG":"abcde","SHORT":"abcd","GONE":null}},
    "url":"https://shop-staging.example","deploy_strategy":"blue_green","scale_schedule":[],
    "scale_schedule_inherited":false,"warm_scale":{"applied":0,"applied_at":null},
    "deployment":{"id":"d2","status":"active","config_source":"restored","version":{"id":"v3","number":3,"label":"v3"}},
    "secrets":[{"name":"STRIPE","scope":"environment"},{"name":"DB","scope":"project"}]})";

// The project's own workload, with gaps on purpose: overrides is an empty array instead of an
// object, which must still parse, there is no region object, so views fall back to the id r1, and
// URL and deployment are missing.
const char* kProduction = R"({"id":"e1","name":"production","is_primary":true,"workload_name":"shop",
    "knative_region_id":"r1","position":1000,"requires_approval":true,"auto_deploy":true,"inherit_secrets":true,
    "overrides":[],"scale_schedule":[{"cron":"0 9 * * 1-5","min_scale":2}],"scale_schedule_inherited":true,
    "secrets":[{"name":"X"}]})";

}  // namespace

// Overrides are sent as a complete set, so changing one means resending the others from the
// current state. Flags that were not given must not leak in, and a body without override flags
// must not carry overrides.
TEST(EnvironmentInput, OnlyGivenFlagsReachTheRequest) {
    cmd::environmentFlags f;
    f.cpu = "1";
    // For A the later value wins, giving "2". "K=" becomes null, which removes the variable
    // instead of setting it to an empty text.
    f.env = {"A=1", "A=2", "K="};
    // A cron expression and a container count joined by "=": here the schedule "0 9 * * 1-5" with
    // 5 containers.
    f.warm = {"0 9 * * 1-5=5"};
    // Below the 5 containers of the warm row, so giving both flags is refused. When max-scale is
    // not given, this 3 must not be used as a limit, and the same row passes.
    f.maxScale = 3;
    // False, as after --no-warm=false. Given alone it changes nothing, but next to --warm it is
    // still refused, because the exclusion goes by which flags were given and not by their values.
    f.noWarm = false;
    const char* current = R"({"env_vars":{"OLD":"x"},"scale_schedule":[{"cron":"0 8 * * *","min_scale":1}],
        "min_scale":1,"env_vars_hidden":false})";
    struct Case {
        const char* name;
        std::vector<std::string> given;
        const char* current;
        std::string want;
    };
    // Hidden variables are the risky case: the client cannot resend what it cannot see. --env is
    // refused, since it would replace them, while --cpu goes through with env_vars left out of the
    // body. For no-inherit-secrets the flag is given as false, and the double negative comes out
    // as inherit_secrets true.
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
    // Going back to the project's schedule drops the scale_schedule key from the overrides. An
    // empty list would instead mean no schedule at all.
    g.projectWarm = true;
    EXPECT_EQ(inputFor({"project-warm"}, g, current),
              R"({"overrides":{"env_vars":{"OLD":"x"},"min_scale":1}})");
    // projectWarm is still true in g from here on, but it has no effect because the calls below do
    // not name it as given.
    g.env = {"=x"};
    EXPECT_EQ(inputFor({"env"}, g), R"(usage: --env "=x" is not KEY=VALUE)");
    g.env = {"novalue"};
    EXPECT_EQ(inputFor({"env"}, g), R"(usage: --env "novalue" is not KEY=VALUE)");
    g.env = {"PORT=1"};
    EXPECT_EQ(inputFor({"env"}, g), "usage: PORT is set by Zelk and cannot be changed");
    g.env = {};
    g.warm = {"bad"};
    // Just the start is compared; the rest is the wording of the schedule parser.
    EXPECT_EQ(inputFor({"warm"}, g).rfind("usage: --warm ", 0), 0u);
}

TEST(EnvironmentViews, DescribeAndList) {
    auto staging = Json::parse(kStaging).get<api::Environment>();
    auto production = Json::parse(kProduction).get<api::Environment>();
    // The timed warmer is off "in this environment" because staging overrides the schedule with an
    // empty list. "abcde" shows two characters and "abcd" none, and GONE is listed as removed
    // rather than with a value.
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
    // The primary environment shows fewer lines: no git branch, project secrets, overrides or own
    // secrets, although the sample has a secret. Its schedule is marked inherited, but the label
    // does not say so.
    EXPECT_EQ(render([&](auto& t) { cmd::describeEnvironment(t, production); }),
              "Environment:     production (the project's own workload)\n"
              "Workload:        shop\n"
              "Region:          r1\n"
              "URL:             -\n"
              "Timed warmer:    0 9 * * 1-5 \u2192 2 (organization time zone)\n"
              "Live:            - -\n"
              "Promotions in:   need approval\n");

    // A single environment has no road to promote along, so the Pipeline line is left out; the
    // list of two below has it.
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

    // One object is changed step by step, so the order of the checks matters: no rows but
    // inherited, then rows from the project, then the same rows as the environment's own.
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

    // A null list must still print as an empty array, and missing abilities as false, so that
    // scripts reading the JSON find the same fields in either case.
    api.On("GET", "/projects/p1/environments", Reply::json(200, R"({"data":null})"));
    test::TestApp j;
    EXPECT_EQ(j.run({"envs", "ls", "-o", "json"}), 0) << j.errText();
    EXPECT_EQ(j.outText(), "{\n  \"environments\": [],\n  \"abilities\": {\n    \"manage\": false,\n"
                           "    \"promote\": false,\n    \"approve\": false\n  }\n}\n");

    // Two kinds of 404 are told apart. On the list, without a code, it means an older API and exit
    // code 1; on one environment, with the code environment_not_found, it means a wrong name and
    // exit code 4.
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
    // The name is trimmed and put in lower case, the region name is resolved to its id, and
    // --no-warm becomes an empty schedule in the overrides.
    EXPECT_EQ(c.run({"environments", "create", " QA ", "--no-warm", "--region", "eu-2", "--no-inherit-secrets"}), 0)
        << c.errText();
    EXPECT_EQ(api.Last().Body,
              R"({"name":"qa","knative_region_id":"r2","inherit_secrets":false,"overrides":{"scale_schedule":[]}})");
    // The hint says staging although qa was asked for: the name is taken from the API's reply, not
    // from the argument.
    EXPECT_NE(c.outText().find("Deploy to it with `zelk deploy --env staging`, or promote a version with `zelk promote`.\n"),
              std::string::npos);

    api.Reset();
    SetUp();
    api.On("GET", "/projects/p1/environments/staging", Reply::json(200, std::string(R"({"data":)") + kStaging + "}"));
    api.On("PATCH", "/projects/p1/environments/staging", Reply::json(200, std::string(R"({"data":)") + kStaging + "}"));
    test::TestApp u;
    // The update reads the environment first, because it needs the current overrides to merge
    // into. The PATCH then holds the new cpu and NEW beside all the old settings, including the
    // null for GONE; losing that null would bring the project's variable back.
    EXPECT_EQ(u.run({"environments", "update", "staging", "--cpu", "1", "--env", "NEW=v", "-o", "json"}), 0)
        << u.errText();
    EXPECT_EQ(calls(), (std::vector<std::string>{
                           "GET /projects/p1/environments/staging",
                           R"(PATCH /projects/p1/environments/staging {"overrides":{"env_vars":{"GONE":null,"LONG":"abcde","NEW":"v","SHORT":"abcd"},"cpu":"1","min_scale":1,"scale_to_zero":false,"scale_schedule":[]}})",
                       }));

    test::TestApp off;  // a boolean given as false still counts
    EXPECT_EQ(off.run({"environments", "update", "staging", "--requires-approval=false", "--auto-deploy=false"}), 0);
    // Neither flag is an override, so the body must not contain overrides.
    EXPECT_EQ(api.Last().Body, R"({"requires_approval":false,"auto_deploy":false})");

    // Registered before the first run, so that the refusal without --yes is shown by the count of
    // 0 and not by a missing route.
    api.On("DELETE", "/projects/p1/environments/staging", Reply::json(200, R"({"message":"ok","incomplete":true})"));
    test::TestApp d;
    EXPECT_EQ(d.run({"environments", "delete", "staging"}), 2);
    EXPECT_EQ(d.errText(),
              "Error: Delete environment staging of shop: pass --yes to confirm in a non-interactive session\n");
    EXPECT_EQ(api.Count("DELETE", "/projects/p1/environments/staging"), 0);
    test::TestApp y;
    // An incomplete removal still counts as success: the exit code is 0, and an extra line tells
    // the user that resources are left in the region.
    EXPECT_EQ(y.run({"environments", "rm", "staging", "-y"}), 0) << y.errText();
    EXPECT_EQ(y.outText(), "Environment staging deleted.\n"
                           "Some of its resources could not be removed from the region (see the API log).\n");
}

TEST_F(EnvironmentsTest, Secrets) {
    // B has neither scope nor time; a missing scope is shown as "environment", so the secret
    // counts as the environment's own.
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
    // An empty value is accepted here and sent as "", whereas zelk env set --secret refuses one.
    EXPECT_EQ(empty.run({"environments", "secrets", "set", "staging", "K="}), 0) << empty.errText();
    EXPECT_EQ(api.Last().Body, R"({"value":""})");
    EXPECT_EQ(empty.outText(), "Secret K of staging set; it reaches the workload with the next deploy.\n");
    // The final newline of piped input is not part of the secret.
    test::TestApp piped("abc\n");
    EXPECT_EQ(piped.run({"environments", "secrets", "set", "staging", "K"}), 0) << piped.errText();
    EXPECT_EQ(api.Last().Body, R"({"value":"abc"})");
    test::TestApp bad;
    EXPECT_EQ(bad.run({"environments", "secrets", "set", "staging", "1K=v"}), 2);

    api.On("DELETE", "/projects/p1/environments/staging/secrets/A", Reply::json(200, "{}"));
    // The second of three removals fails. The command works through the names in order and stops
    // there: A is already gone, C is never requested, and the exit code is that of the failed one.
    api.On("DELETE", "/projects/p1/environments/staging/secrets/B",
           Reply::json(404, R"({"code":"environment_not_found"})"));
    test::TestApp un;
    EXPECT_EQ(un.run({"environments", "secrets", "unset", "staging", "A", "B", "C"}), 4);
    // This count has to come before the run below, which deletes A once more.
    EXPECT_EQ(api.Count("DELETE", "/projects/p1/environments/staging/secrets/A"), 1);
    EXPECT_EQ(api.Count("DELETE", "/projects/p1/environments/staging/secrets/C"), 0);
    test::TestApp ok;
    EXPECT_EQ(ok.run({"environments", "secrets", "rm", "staging", "A", "-o", "json"}), 0);
    EXPECT_EQ(ok.outText(), "{\n  \"environment\": \"staging\",\n  \"removed\": [\n    \"A\"\n  ]\n}\n");
}
