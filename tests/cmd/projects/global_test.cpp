// zelk projects global: the placement table, regional projects and servers without global
// projects, the checks and confirmations of set and failover, and sync's queued answer.
#include <gtest/gtest.h>

#include "cmd/observability_views/obs_fixture.hpp"

using namespace zelk;
using test::Reply;

namespace {

// Exercises the global project commands: showing the placement, changing it, failing over and
// syncing. Each test first serves the project record, whose placement word steers a command
// towards the global endpoint or a refusal, and then the placement and region list that the
// command reads. Region names given as flags are turned into ids from the region list before they
// are sent. Standard output, error output and recorded requests are checked separately, since
// questions and progress go to the error output and results to standard output. Replies stay
// registered until replaced, so several tests swap one halfway through.
const char* kPlacement = R"({"data":{"mode":"ha","failover":"automatic","failover_after_seconds":90,
    "moving_to":"r3","hostname":"shop.g.example.com","primary_region_id":"r1",
    "regions":[
      {"region_id":"r3","region_name":"us-1","role":"secondary","position":2,"status":"failed","version":3,
       "healthy":false,"in_dns":false,"triggers_active":false,"data_status":"","address":"",
       "status_message":"","data_message":"replica lagging"},
      {"region_id":"r1","region_name":"eu-1","role":"primary","position":0,"status":"ready","version":3,
       "target_version":4,"healthy":true,"health_checked_at":"CHECKED","in_dns":true,
       "triggers_active":true,"data_status":"primary","address":"10.0.0.1"},
      {"region_id":"r2","region_name":"eu-2","role":"secondary","position":1,"status":"deploying",
       "target_version":4,"in_dns":true,"triggers_active":false,"status_message":"rolling out"}],
    "bindings":[{"binding_id":"b1","name":"db","type":"postgres","plan":"dedicated","home_region_id":"r1",
       "home_region_name":"eu-1","access":"replicated","regions":[
         {"region_id":"r1","region_name":"eu-1","kind":"home","status":"ready"},
         {"region_id":"r2","region_name":"eu-2","kind":"replica","status":"ready","lag_seconds":2,
          "status_message":"fine"},
         {"region_id":"r3","region_name":"us-1","kind":"replica","status":"error","status_message":"no route"}]},
       {"binding_id":"b2","name":"cache","type":"kv","plan":"shared","access":"","regions":[]}],
    "warnings":["eu-2 runs an old version"]}})";

// The names are what the flags accept and the ids are what the bodies must contain, as in eu-2
// becoming r2.
const char* kRegions = R"({"data":[{"id":"r1","name":"eu-1","is_active":true},{"id":"r2","name":"eu-2","is_active":true},
    {"id":"r3","name":"us-1","is_active":true}]})";

class ProjectsGlobalTest : public test::ObsTest {
protected:
    // Serves one project, so commands that name no project still act on shop. The extra text is
    // raw JSON after the placement and has to begin with a comma.
    void project(const std::string& placement, const std::string& extra = "") {
        api.On("GET", "/projects",
               Reply::json(200, R"({"data":[{"id":"p1","name":"shop","placement":")" + placement + "\"" + extra + "}]}"));
    }
};

}  // namespace

// The placement with its health check made two hours ago (ages are taken from the clock).
std::string placementChecked() {
    // Works on a copy, since the constant is shared by several tests.
    std::string s = kPlacement;
    // The 7 is the length of the marker being replaced. An age of 150 minutes is shown as 2h
    // because only whole hours count, and it lies half an hour from either edge, so the time the
    // test takes does not change the text.
    s.replace(s.find("CHECKED"), 7,
              util::formatRFC3339(std::chrono::system_clock::now() - std::chrono::minutes(150)));
    return s;
}

TEST_F(ProjectsGlobalTest, ShowTable) {
    // With the placement global, the command goes on to read the endpoint registered next.
    project("global");
    api.On("GET", "/projects/p1/global", Reply::json(200, placementChecked()));
    auto t = app();
    ASSERT_EQ(t->run({"projects", "global"}), 0) << t->errText();
    // The regions are served as r3, r1, r2 and printed in the order of their positions. A version
    // with a target becomes v3 → v4, or - → v4 when none runs yet. A missing health value is a
    // dash, while false is "no". The message of us-1 is its data message, because its status
    // message is empty. In the binding line the home region is not repeated among the replicas,
    // and the message of a ready replica, here "fine", is left out.
    EXPECT_EQ(t->outText(),
              "Project:         shop\n"
              "Mode:            ha (the primary region answers; the others when its copy is unhealthy)\n"
              "Host name:       shop.g.example.com\n"
              "URL:             https://shop.g.example.com\n"
              "Primary:         eu-1\n"
              "Failover:        automatic (Zelk moves the primary when its health check fails for 90s)\n"
              "Moving:          the primary moves to us-1\n"
              "In DNS:          2 of 3 regions\n"
              "Binding db:      postgres (dedicated), home eu-1, replicated: eu-2 replica ready (lag 2s); "
              "us-1 replica error: no route\n"
              "Binding cache:   kv, -\n"
              "\n"
              "REGION   ROLE        STATUS      VERSION   HEALTHY        IN DNS   TRIGGERS   DATA      ADDRESS    "
              "MESSAGE\n"
              "eu-1     primary     ready       v3 → v4   yes (2h ago)   yes      here       primary   10.0.0.1   -\n"
              "eu-2     secondary   deploying   - → v4    -              yes      -          -         -          "
              "rolling out\n"
              "us-1     secondary   failed      v3        no             no       -          -         -          "
              "replica lagging\n"
              "Warning: eu-2 runs an old version\n");
}

TEST_F(ProjectsGlobalTest, HostlessManualPlacementAndJSON) {
    project("global");
    // Served without the data wrapper, which is accepted as well. The primary id matches no
    // region, so the Primary line is missing; without a host name there is no URL line, and the 90
    // seconds are not mentioned under manual failover.
    api.On("GET", "/projects/p1/global",
           Reply::json(200, R"({"mode":"proximity","failover":"manual","failover_after_seconds":90,"primary_region_id":"x",
               "regions":[]})"));
    auto t = app();
    ASSERT_EQ(t->run({"projects", "global", "show"}), 0) << t->errText();
    EXPECT_EQ(t->outText(),
              "Project:     shop\n"
              "Mode:        proximity (the healthy region closest to the client answers)\n"
              "Host name:   - (the platform has no base domain yet)\n"
              "Failover:    manual (the primary stays until an operator moves it)\n"
              "In DNS:      0 of 0 regions\n");
    auto j = app();
    ASSERT_EQ(j->run({"projects", "global", "get", "-o", "json"}), 0);
    // The JSON output passes the placement on unchanged, with the unmatched primary id still in
    // it.
    EXPECT_EQ(J(j->outText()), J(R"({"mode":"proximity","failover":"manual","failover_after_seconds":90,
        "primary_region_id":"x","regions":[]})"));
}

TEST_F(ProjectsGlobalTest, RegionalProjectsAndServersWithoutGlobalProjects) {
    // The region name in the error comes from this project record, so the refusal needs no further
    // request.
    project("regional", R"(,"knative_region_id":"r9","region":{"id":"r9","name":"eu-1"})");
    for (const auto& cmd : std::vector<std::vector<std::string>>{{"projects", "global", "shop"},
                                                                  {"projects", "global", "sync", "shop"}}) {
        auto t = app();
        EXPECT_EQ(t->run(cmd), 1);
        EXPECT_EQ(t->errText(), "Error: project shop is a regional project (region eu-1); a global project is created "
                                "with global: in zelk.yaml\n");
    }
    // Neither command reached the global endpoints: the word regional in the project record was
    // enough.
    EXPECT_EQ(api.Requests("GET", "/projects/p1/global").size(), 0u);
    EXPECT_EQ(api.Requests("POST", "/projects/p1/global/sync").size(), 0u);

    // A server without global projects: empty placement and a 404 on the placement.
    project("");
    // The empty placement does not settle the matter by itself; together with this 404 it is read
    // as a server that has no global projects.
    api.On("GET", "/projects/p1/global", Reply::json(404, R"({"message":"not found"})"));
    api.On("GET", "/knative-regions", Reply::json(200, kRegions));
    // Showing, set and failover end with the same error, so a change is refused for this reason
    // too and not with a bare "not found".
    for (const auto& cmd : std::vector<std::vector<std::string>>{
             {"projects", "global"}, {"projects", "global", "set", "--mode", "ha"}, {"projects", "global", "failover", "-y"}}) {
        auto t = app();
        EXPECT_EQ(t->run(cmd), 1);
        EXPECT_EQ(t->errText(), "Error: this Zelk API has no global projects: not supported by this Zelk API\n");
    }

    // A placement that says regional only on the 404 leaves the region blank.
    project("somewhere");
    // The 404 registered above still answers. The unknown word is not empty, so the project is
    // called regional, and the dash appears because this record has no region.
    auto t = app();
    EXPECT_EQ(t->run({"projects", "global"}), 1);
    EXPECT_EQ(t->errText(), "Error: project shop is a regional project (region -); a global project is created with "
                            "global: in zelk.yaml\n");
}

TEST_F(ProjectsGlobalTest, SetChecksAndBodies) {
    struct Case {
        std::vector<std::string> flags;
        std::string body;  // the PUT body, or the error text
        int code = 0;
        // Tells whether the run gets as far as reading the current placement. Missing or unknown
        // flag values are refused before it, while errors about the region list come after it.
        bool readsPlacement = true;
    };
    // Values are trimmed and matched without regard to case, so " HA " is sent as ha, and EU-1
    // counts as a repeat of eu-1. Blank entries are dropped, which leaves "eu-1, ," with one
    // region, below the minimum of 2. The ids keep the order of the flag: eu-2,eu-1,us-1 becomes
    // r2, r1, r3.
    const Case cases[] = {
        {{}, "Error: nothing to change: pass --mode, --failover, --primary or --regions\n", 2, false},
        {{"--mode", "active"}, "Error: unknown global mode \"active\" (ha or proximity)\n", 2, false},
        {{"--failover", "soon"}, "Error: unknown failover \"soon\" (automatic or manual)\n", 2, false},
        {{"--mode", " HA "}, R"({"mode":"ha"})"},
        {{"--failover", "manual"}, R"({"failover":"manual"})"},
        {{"--regions", "eu-1, ,"}, "Error: a global project runs in at least 2 regions\n", 2},
        {{"--regions", "eu-1,EU-1"}, "Error: region eu-1 is listed twice\n", 2},
        {{"--regions", "eu-1,nowhere"}, "Error: region \"nowhere\" not found\n", 4},
        // Adding a region tears nothing down: no question.
        {{"--regions", "eu-2,eu-1,us-1", "--primary", "EU-2"},
         R"({"primary_region_id":"r2","region_ids":["r2","r1","r3"]})"},
    };
    api.On("GET", "/knative-regions", Reply::json(200, kRegions));
    api.On("PUT", "/projects/p1/global", Reply::json(200, R"({"data":{"mode":"ha","regions":[]}})"));
    // The project now runs in r1 and r2. The last case names both and adds r3, so nothing is
    // dropped and it passes without --yes.
    api.On("GET", "/projects/p1/global",
           Reply::json(200, R"({"data":{"mode":"ha","regions":[{"region_id":"r1","region_name":"eu-1"},
               {"region_id":"r2","region_name":"eu-2"}]}})"));
    project("global");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto t = app();
        std::vector<std::string> args = {"projects", "global", "set"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        // The counts run on through all cases, so each case compares with the value from before
        // its own run.
        int before = api.Count("GET", "/projects/p1/global");
        int puts = api.Count("PUT", "/projects/p1/global");
        EXPECT_EQ(t->run(args), c.code) << t->errText();
        EXPECT_EQ(api.Count("GET", "/projects/p1/global") - before, c.readsPlacement ? 1 : 0);
        if (c.code == 0) {
            // The whole body is compared, so a field for a flag that was not given would fail the
            // test.
            EXPECT_EQ(api.Last().Body, c.body);
            EXPECT_EQ(t->errText(), "Global project shop updated.\n");
        } else {
            EXPECT_EQ(t->errText(), c.body);
            // A refused change must not have reached the API.
            EXPECT_EQ(api.Count("PUT", "/projects/p1/global"), puts);
        }
    }
}

TEST_F(ProjectsGlobalTest, SetAsksBeforeDroppingARegion) {
    project("global");
    api.On("GET", "/knative-regions", Reply::json(200, kRegions));
    api.On("GET", "/projects/p1/global",
           Reply::json(200, R"({"data":{"mode":"ha","regions":[{"region_id":"r1","region_name":"eu-1"},
               {"region_id":"r2","region_name":"eu-2"},{"region_id":"r3","region_name":"us-1"}]}})"));
    api.On("PUT", "/projects/p1/global", Reply::json(200, R"({"data":{"mode":"ha","regions":[]}})"));
    // Repeated --regions flags add up, giving us-1 and eu-1. The project runs in three regions, so
    // eu-2 is the one dropped and the one the question names.
    const std::vector<std::string> args = {"projects", "global", "set", "shop", "--regions", "us-1", "--regions", "eu-1"};

    auto batch = app();
    EXPECT_EQ(batch->run(args), 2);
    EXPECT_EQ(batch->errText(), "Error: Remove eu-2 from global project shop: its copy there is torn down: pass --yes "
                                "to confirm in a non-interactive session\n");
    // An answer of no ends with 1, while a run that cannot ask ends with 2.
    auto declined = app("no\n");
    declined->terminal = true;
    EXPECT_EQ(declined->run(args), 1);
    // Covers both runs above: neither the refusal nor the declined question sent the change.
    EXPECT_EQ(api.Count("PUT", "/projects/p1/global"), 0);

    auto yes = app();
    auto withYes = args;
    withYes.push_back("-y");
    ASSERT_EQ(yes->run(withYes), 0) << yes->errText();
    // The order of the flags is kept, so r3 comes before r1, and no primary is sent because none
    // was given.
    EXPECT_EQ(api.Last().Body, R"({"region_ids":["r3","r1"]})");
}

TEST_F(ProjectsGlobalTest, Failover) {
    project("global");
    api.On("GET", "/knative-regions", Reply::json(200, kRegions));
    api.On("GET", "/projects/p1/global", Reply::json(200, placementChecked()));
    // The first failover is answered with the full placement, which has moving_to set, and the
    // second with one that has neither a target nor regions.
    api.OnSeq("POST", "/projects/p1/global/failover",
              {Reply::json(200, placementChecked()), Reply::json(200, R"({"data":{"mode":"ha","regions":[]}})")});

    auto t = app("y\n");
    t->terminal = true;
    // The question and the progress sentence go to the error output, so standard output holds only
    // the JSON that is parsed below.
    ASSERT_EQ(t->run({"projects", "global", "failover", "--region", "eu-2", "-o", "json"}), 0) << t->errText();
    EXPECT_EQ(api.Last().Body, R"({"region_id":"r2"})");
    // The question names eu-2, as asked, but the closing sentence says us-1: it reports the region
    // r3 from moving_to in the answer, not the one from the flag.
    EXPECT_EQ(t->errText(),
              "Fail global project shop over from eu-1 to eu-2: writes after the last WAL its replicas received are "
              "lost, eu-1 is fenced until it rejoins [y/N] Failing shop over to us-1 in the background.\n");
    EXPECT_EQ(J(t->outText())["moving_to"], "r3");

    // From here on the placement knows no primary, which is why the last question says "the
    // primary" where the first one said eu-1.
    api.On("GET", "/projects/p1/global", Reply::json(200, R"({"data":{"mode":"ha","regions":[]}})"));
    auto any = app();
    ASSERT_EQ(any->run({"projects", "global", "failover", "--yes", "-q"}), 0) << any->errText();
    // Without --region an empty object is sent, which leaves the choice to the API; the question
    // below calls it the first healthy region.
    EXPECT_EQ(api.Last().Body, "{}");
    // With -q even the progress sentence is dropped, and --yes has already removed the question.
    EXPECT_EQ(any->errText(), "");

    auto asked = app();
    EXPECT_EQ(asked->run({"projects", "global", "failover"}), 2);
    EXPECT_EQ(asked->errText(), "Error: Fail global project shop over from the primary to the first healthy region: "
                                "writes after the last WAL its replicas received are lost, the primary is fenced until "
                                "it rejoins: pass --yes to confirm in a non-interactive session\n");
}

TEST_F(ProjectsGlobalTest, Sync) {
    project("global");
    // The answer is only accepted and carries no data, so what the command prints cannot come from
    // it.
    api.On("POST", "/projects/p1/global/sync", Reply::json(202, "{}"));
    auto t = app();
    ASSERT_EQ(t->run({"projects", "global", "sync"}), 0) << t->errText();
    EXPECT_EQ(t->errText(), "Rolling the active version of shop out to the regions that are not ready.\n");
    // The hint stands on standard output and is the only text there, while the progress sentence
    // goes to the error output.
    EXPECT_EQ(t->outText(), "zelk projects global shop shows the progress.\n");
    auto j = app();
    ASSERT_EQ(j->run({"projects", "global", "sync", "-o", "json"}), 0);
    // The queued field is added by the command, since the API answered with an empty object.
    EXPECT_EQ(J(j->outText()), J(R"({"queued":true})"));

    api.On("POST", "/projects/p1/global/sync", Reply::json(404, R"({"message":"nope"})"));
    // With the placement being served, the 404 on sync is reported as a missing configuration and
    // not as a server without global projects.
    api.On("GET", "/projects/p1/global", Reply::json(200, placementChecked()));
    auto missing = app();
    EXPECT_EQ(missing->run({"projects", "global", "sync"}), 1);
    EXPECT_EQ(missing->errText(), "Error: the API did not find the project's global configuration\n");

    auto two = app();
    // At most one project may be named; a second name is a usage error with exit code 2.
    EXPECT_EQ(two->run({"projects", "global", "sync", "a", "b"}), 2);
}
