// zelk alerts rules: the rule flags turned into request bodies (typed parameters, cooldown,
// scope and channels), the update rules, the table with channel names and the detail.
#include <gtest/gtest.h>

#include "cmd/observability_views/obs_fixture.hpp"

using namespace zelk;
using test::Reply;

namespace {

const char* kRules = "/observability/alert-rules";
// One stored rule serves as the list's entry and as the answer to both POST and PUT. It does not
// reflect what a command sent, so tests of the flags have to look at the request body.
const char* kRule = R"({"id":"r1","name":"api-errors","type":"error_rate","severity":"warning",
    "cooldown_minutes":15,"channel_ids":["c1"],"is_enabled":true,"state":"ok"})";

class AlertRulesTest : public test::ObsTest {
protected:
    // Prepares what the rule flags are resolved against. The two channels differ in name by case
    // alone, so a lookup by name gives c1 and c2 is reached by its id; region eu-1 stands for g1.
    // The rule is put in brackets for the list and left bare for POST and PUT. Tests replace
    // single answers by registering the same path again.
    void SetUp() override {
        ObsTest::SetUp();
        api.On("GET", "/observability/alert-channels",
               Reply::json(200, R"({"data":[{"id":"c1","name":"Oncall"},{"id":"c2","name":"oncall"}]})"));
        api.On("GET", "/knative-regions", Reply::json(200, R"({"data":[{"id":"g1","name":"eu-1","status":"active"}]})"));
        api.On("GET", kRules, Reply::json(200, data(std::string("[") + kRule + "]")));
        api.On("POST", kRules, Reply::json(201, data(kRule)));
        api.On("PUT", std::string(kRules) + "/r1", Reply::json(200, data(kRule)));
    }
    static std::string data(const std::string& record) { return R"({"data":)" + record + "}"; }

    // Runs `alerts rules create x --type uptime_down` with the flags; returns the exit code and
    // leaves the body sent (or the error) in `got`.
    int create(const std::vector<std::string>& flags, std::string& got) {
        std::vector<std::string> args = {"alerts", "rules", "create", "x", "--type", "uptime_down"};
        args.insert(args.end(), flags.begin(), flags.end());
        // Several calls can share one test, so a refusal is checked by the number of POST requests
        // staying the same. Lookups with GET are not counted, since a refused command may have
        // made some.
        int before = api.Count("POST", kRules);
        auto t = app();
        int code = t->run(args);
        if (code == 0) {
            got = api.Last().Body;
        } else {
            got = t->errText();
            EXPECT_EQ(api.Count("POST", kRules), before) << got;
        }
        return code;
    }
};

}  // namespace

TEST_F(AlertRulesTest, ParamValuesAreTyped) {
    struct Case {
        std::string param;
        std::string params;  // the params object sent, or the start of the error
        int code = 0;
    };
    // A value is tried as a number, then as a boolean, and otherwise stays text. 0x1.8p1 is 1.5
    // times 2, so 3. A number too large, such as 1e400, stays text, while one too small becomes 0.
    // Values are not trimmed, so " 5" is text; keys are, so " =5" has no key left. The split is at
    // the first equals sign, which leaves "a=b" whole. NaN and -Inf do pass as numbers and fail
    // later, when the body is encoded, hence code 1 and not 2.
    const std::vector<Case> cases = {
        {"threshold=5", R"({"threshold":5})"},
        {"threshold=5%", R"({"threshold":"5%"})"},
        {"on=true", R"({"on":true})"},
        {"on=F", R"({"on":false})"},
        {"n=1", R"({"n":1})"},  // numbers first: 1 is no boolean
        {"n= 5", R"({"n":" 5"})"},
        {"n=-0.5", R"({"n":-0.5})"},
        {"n=1e3", R"({"n":1000})"},
        {"n=.5", R"({"n":0.5})"},
        {"n=0x1.8p1", R"({"n":3})"},
        {"n=0x10", R"({"n":"0x10"})"},  // a hexadecimal number needs its exponent
        {"n=1e400", R"({"n":"1e400"})"},
        {"n=1e-400", R"({"n":0})"},
        {"n=1_000", R"({"n":"1_000"})"},
        {"n=infinite", R"({"n":"infinite"})"},
        {"resource=memory", R"({"resource":"memory"})"},
        {" key =a=b", R"({"key":"a=b"})"},
        {"n=NaN", "Error: encode request body: json: unsupported value: NaN", 1},
        {"n=-Inf", "Error: encode request body: json: unsupported value: -Inf", 1},
        {"novalue", "Error: --param \"novalue\" is not KEY=VALUE", 2},
        {" =5", "Error: --param \" =5\" is not KEY=VALUE", 2},
    };
    for (const auto& c : cases) {
        std::string got;
        int code = create({"--param", c.param}, got);
        EXPECT_EQ(code, c.code) << c.param << got;
        if (c.code == 0)
            EXPECT_EQ(J(got), J(R"({"name":"x","type":"uptime_down","params":)" + c.params + "}")) << c.param;
        else
            EXPECT_EQ(got.rfind(c.params, 0), 0u) << c.param << got;
    }
    // A later item of the same key wins.
    std::string got;
    ASSERT_EQ(create({"--param", "threshold=5", "--param", "threshold=7"}, got), 0);
    EXPECT_EQ(J(got)["params"], J(R"({"threshold":7})"));
}

TEST_F(AlertRulesTest, CooldownIsMinutesUpToSevenDays) {
    struct Case {
        std::string cooldown;
        int64_t minutes = 0;  // -1: refused
    };
    // Seconds are rounded to the nearest minute with halves going up: 89s gives 1 and 90s gives 2.
    // The range is checked before rounding: one nanosecond past 168h would round to 10080 and -1s
    // to 0, yet both are refused.
    const std::vector<Case> cases = {
        {"0s", 0}, {"29s", 0}, {"30s", 1}, {"89s", 1}, {"90s", 2}, {"168h", 10080},
        {"168h0m0.000000001s", -1}, {"-1s", -1},
    };
    for (const auto& c : cases) {
        std::string got;
        int code = create({"--cooldown", c.cooldown}, got);
        if (c.minutes < 0) {
            EXPECT_EQ(code, 2) << c.cooldown;
            EXPECT_EQ(got, "Error: --cooldown must be between 0 and 7 days\n") << c.cooldown;
        } else {
            ASSERT_EQ(code, 0) << c.cooldown << got;
            EXPECT_EQ(J(got)["cooldown_minutes"], c.minutes) << c.cooldown;
        }
    }
    std::string got;
    EXPECT_EQ(create({"--cooldown", "7d"}, got), 2);  // the parser's: days are no duration here
    EXPECT_NE(got.find("invalid argument"), std::string::npos) << got;
}

TEST_F(AlertRulesTest, CreateSendsScopeChannelsAndWarnsWithoutChannels) {
    // Names are resolved to ids without regard to case: EU-1 becomes g1 and shop becomes p1. The
    // channels keep the order of the flags and are not made unique, so oncall, c2 and ONCALL give
    // c1, c2, c1.
    auto t = app();
    ASSERT_EQ(t->run({"alerts", "rules", "create", "cap", "--type", "resource_threshold", "-p", "shop", "--region",
                      "EU-1", "--severity", "critical", "--channel", "oncall", "--channel", "c2", "--channel",
                      "ONCALL", "--enabled=false", "--cooldown", "15m"}),
              0)
        << t->errText();
    EXPECT_EQ(J(api.Last().Body), J(R"({"name":"cap","type":"resource_threshold","project_id":"p1",
        "region_id":"g1","severity":"critical","cooldown_minutes":15,"channel_ids":["c1","c2","c1"],
        "is_enabled":false})"));
    EXPECT_EQ(api.Count("GET", "/observability/alert-channels"), 1);  // one list for all references
    EXPECT_EQ(t->errText(), "");

    // ZELK_PROJECT (set by the fixture) does not limit a rule; only -p does.
    api.On("POST", kRules, Reply::json(201, data(R"({"id":"r2","name":"down","type":"uptime_down",
        "severity":"warning","cooldown_minutes":0,"is_enabled":true,"state":"ok"})")));
    // With -q the warning about the missing channel is still printed. The body holds just the name
    // and the type, so settings that were not given are left to the server, and the detail has no
    // Project or Region line.
    auto quiet = app();
    ASSERT_EQ(quiet->run({"alerts", "rules", "create", "down", "--type", "uptime_down", "-q"}), 0);
    EXPECT_EQ(J(api.Last().Body), J(R"({"name":"down","type":"uptime_down"})"));
    EXPECT_EQ(quiet->errText(), "Warning: the rule sends to no channel; add one with --channel\n");
    EXPECT_EQ(quiet->outText(),
              "Name:       down\nID:         r2\nType:       uptime_down\nParams:     -\nSeverity:   warning\n"
              "Cooldown:   0s\nChannels:   -\nEnabled:    yes\nState:      ok\n");

    struct Refused {
        std::vector<std::string> flags;
        std::string error;
        int code;
    };
    // Wrong values for --type and --severity end with 2, while a channel or region that cannot be
    // found ends with 4. Both kinds must stop before the rule is sent.
    for (const auto& r : std::vector<Refused>{
             {{"--type", "Error_rate"},
              "Error: --type must be one of resource_threshold, uptime_down, error_rate, p95_latency, "
              "cold_start_rate\n",
              2},
             {{"--type", "error_rate", "--severity", "Critical"}, "Error: --severity must be info, warning or critical\n", 2},
             {{"--type", "error_rate", "--channel", "nope"}, "Error: alert channel \"nope\" not found\n", 4},
             {{"--type", "error_rate", "--region", "mars"}, "Error: region \"mars\" not found\n", 4},
         }) {
        std::vector<std::string> args = {"alerts", "rules", "create", "x"};
        args.insert(args.end(), r.flags.begin(), r.flags.end());
        auto f = app();
        EXPECT_EQ(f->run(args), r.code) << r.error;
        EXPECT_EQ(f->errText(), r.error);
    }
    // The two requests are those of the successful runs at the top; none of the refused ones added
    // to them.
    EXPECT_EQ(api.Count("POST", kRules), 2);
}

TEST_F(AlertRulesTest, UpdateRules) {
    // Nothing to change: the rule is looked up first, so an unknown one is reported instead.
    auto missing = app();
    EXPECT_EQ(missing->run({"alerts", "rules", "update", "nope"}), 4);
    EXPECT_EQ(missing->errText(), "Error: alert rule \"nope\" not found\n");
    auto none = app();
    EXPECT_EQ(none->run({"alerts", "rules", "update", "API-ERRORS"}), 2);
    EXPECT_EQ(none->errText(), "Error: give at least one flag to change\n");
    // One list request for each of the two runs above: the lookup happens even when there is
    // nothing to change. The conflicting project flags below are caught earlier and must leave
    // this count at 2.
    EXPECT_EQ(api.Count("GET", kRules), 2);

    auto both = app();
    EXPECT_EQ(both->run({"alerts", "rules", "update", "api-errors", "-p", "shop", "--all-projects"}), 2);
    EXPECT_EQ(both->errText(), "Error: give -p or --all-projects, not both\n");
    EXPECT_EQ(api.Count("GET", kRules), 2);  // before any request

    struct Case {
        std::vector<std::string> flags;
        std::string body;
    };
    // The body holds just the flags that were given. Being given is what counts, not the value:
    // --all-projects sends an empty project_id to lift the limit, where leaving the key out would
    // keep the project, and --cooldown 0s sends 0.
    for (const auto& c : std::vector<Case>{
             {{"--all-projects"}, R"({"project_id":""})"},
             {{"-p", "shop"}, R"({"project_id":"p1"})"},
             {{"--name", "renamed", "--enabled=false"}, R"({"name":"renamed","is_enabled":false})"},
             {{"--channel", "oncall", "--cooldown", "0s"}, R"({"cooldown_minutes":0,"channel_ids":["c1"]})"},
         }) {
        std::vector<std::string> args = {"alerts", "rules", "update", "r1"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        auto t = app();
        ASSERT_EQ(t->run(args), 0) << t->errText();
        EXPECT_EQ(api.Last().Method, "PUT");
        EXPECT_EQ(J(api.Last().Body), J(c.body)) << c.body;
        EXPECT_EQ(t->errText(), "");
    }
}

TEST_F(AlertRulesTest, ListShowsChannelNamesAndTheDetailShowsIds) {
    // The params are given out of order and printed sorted by key, so the table does not depend on
    // the order in the answer. Channel c2 is shown by its name, while "gone" is not in the channel
    // list and stays as the id.
    api.On("GET", kRules, Reply::json(200, data(R"([
        {"id":"r1","name":"api-errors","type":"error_rate","state":"ok","severity":"warning",
         "params":{"window_minutes":5,"threshold":2.5,"min_requests":100},"channel_ids":["c2","gone"],
         "is_enabled":true},
        {"id":"r2","name":"down","type":"uptime_down","state":"firing","severity":"critical","is_enabled":false}])")));
    auto t = app();
    ASSERT_EQ(t->run({"alerts", "rules"}), 0) << t->errText();
    EXPECT_EQ(t->outText(),
              "NAME         TYPE          STATE    SEVERITY   PARAMS                                              "
              "CHANNELS       ENABLED   ID\n"
              "api-errors   error_rate    ok       warning    min_requests=100, threshold=2.5, window_minutes=5   "
              "oncall, gone   yes       r1\n"
              "down         uptime_down   firing   critical   -                                                   "
              "-              no        r2\n");

    // Without the channel list the ids stand in, silently.
    api.On("GET", "/observability/alert-channels", Reply::json(500, R"({"message":"down"})"));
    auto noNames = app();
    ASSERT_EQ(noNames->run({"alerts", "rules", "ls"}), 0) << noNames->errText();
    EXPECT_EQ(noNames->errText(), "");
    EXPECT_NE(noNames->outText().find("c2, gone"), std::string::npos) << noNames->outText();

    api.On("GET", kRules, Reply::json(200, R"({"data":null})"));
    auto j = app();
    ASSERT_EQ(j->run({"alerts", "rule", "list", "-o", "json"}), 0);
    EXPECT_EQ(j->outText(), "[]\n");

    // This path is the same as the one registered in SetUp, so the new answer replaces it. The
    // detail below is printed from this record, not from the one in the list.
    api.On("PUT", "/observability/alert-rules/r1", Reply::json(200, data(R"({"id":"r1","name":"api-errors",
        "type":"error_rate","project_id":"p1","region_id":"g1","params":{"on":true},"severity":"info",
        "cooldown_minutes":90,"channel_ids":["c1","c2"],"is_enabled":true,"state":"ok"})")));
    // The null list registered above would leave nothing to find, so the rule has to be put back
    // before an update can look up r1.
    api.On("GET", kRules, Reply::json(200, data(std::string("[") + kRule + "]")));
    auto u = app();
    ASSERT_EQ(u->run({"alerts", "rules", "update", "r1", "--severity", "info"}), 0) << u->errText();
    // The cooldown is shown in its largest whole unit with the rest dropped: 90 minutes reads 1h.
    // Unlike the table, the detail gives the channels by id.
    EXPECT_EQ(u->outText(),
              "Name:       api-errors\nID:         r1\nType:       error_rate\nProject:    p1\nRegion:     g1\n"
              "Params:     on=true\nSeverity:   info\nCooldown:   1h\nChannels:   c1, c2\nEnabled:    yes\n"
              "State:      ok\n");

    // A cooldown past what a duration holds shows the longest one, not a wrapped one.
    api.On("PUT", "/observability/alert-rules/r1", Reply::json(200, data(R"({"id":"r1","name":"api-errors",
        "type":"error_rate","severity":"info","cooldown_minutes":9223372036854775807,"is_enabled":true})")));
    // The longest duration is 9223372036854775807 nanoseconds, or about 106751.99 days, and
    // dropping the fraction gives 106751d. Multiplying the minutes without a limit would overflow
    // the 64-bit value.
    auto top = app();
    ASSERT_EQ(top->run({"alerts", "rules", "update", "r1", "--severity", "info"}), 0) << top->errText();
    EXPECT_NE(top->outText().find("Cooldown:   106751d\n"), std::string::npos) << top->outText();
}

// The rule is given by name, but the DELETE path must carry its id, r1. The report goes to
// standard error, so standard output stays empty.
TEST_F(AlertRulesTest, RemoveAsksAndReports) {
    api.On("DELETE", std::string(kRules) + "/r1", Reply::json(204, ""));
    auto t = app();
    ASSERT_EQ(t->run({"alerts", "rules", "rm", "api-errors", "--yes"}), 0) << t->errText();
    EXPECT_EQ(api.Count("DELETE", std::string(kRules) + "/r1"), 1);
    EXPECT_EQ(t->outText(), "");
    EXPECT_EQ(t->errText(), "Deleted alert rule api-errors.\n");
}
