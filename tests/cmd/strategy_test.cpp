// zelk strategy show, set and reset against the fake API, and the --strategy flag reader.
#include <gtest/gtest.h>

#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/commands.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/strategy/strategy.hpp"
#include "support/command_test.hpp"
#include "support/fake_api.hpp"
#include "support/test_app.hpp"
#include "util/json.hpp"

using namespace zelk;
using test::EnvGuard;
using test::FakeAPI;
using test::Reply;

namespace {

// Served for both GET and PUT, so the strategy reported after a save is canary whatever was sent.
// The null p95 limit, the 90 minutes and the missing tracing each have a wording of their own in
// the table.
const char* kCanary = R"({"data":{"strategy":"canary",
    "blue_green":{"auto_promote":true,"health_path":"/healthz","health_checks":3,"keep_previous_minutes":90},
    "canary":{"steps":[10,50,100],"interval_minutes":5,"error_rate_threshold":2.5,"p95_threshold_ms":null},
    "eligible":true,"trigger_type":"http","tracing":false}})";

class StrategyTest : public test::LoggedInTest {
protected:
    void SetUp() override {
        proj.set("shop");
        api.On("GET", "/projects", Reply::json(200, R"({"data":[{"id":"p1","name":"shop"}]})"));
        api.On("GET", "/projects/p1/environments/staging", Reply::json(200, R"({"data":{"name":"staging"}})"));
        // `is_primary` marks production as the project's own workload. For it `set` leaves the
        // environment out of the body, and `reset` refuses.
        api.On("GET", "/projects/p1/environments/production",
               Reply::json(200, R"({"data":{"name":"production","is_primary":true}})"));
        api.On("GET", "/projects/p1/deploy-strategy", Reply::json(200, kCanary));
        api.On("PUT", "/projects/p1/deploy-strategy", Reply::json(200, kCanary));
    }
};

}  // namespace

TEST_F(StrategyTest, ShowTableAndJSON) {
    test::TestApp t;
    EXPECT_EQ(t.run({"strategy", "show"}), 0) << t.errText();
    // 90 minutes print as 1h30m, and a null limit as "not checked". The closing note appears
    // because `tracing` is false; the next test has it true and no such note.
    EXPECT_EQ(t.outText(),
              "Project:                shop\n"
              "Strategy:               canary\n"
              "Blue-green promotion:   automatic after 3 health checks in a row\n"
              "Blue-green health:      /healthz, 3 checks in a row\n"
              "Blue-green previous:    kept warm 1h30m after promotion\n"
              "Canary steps:           10 %, 50 %, 100 %, 5m each\n"
              "Canary limits:          error rate 2.5 %, p95 not checked\n"
              "The project has no tracing: the canary's limits are checked against Knative's request metrics of the "
              "new revision where the region's Prometheus has them; otherwise the canary moves on time only.\n");
    // Without `--env` no environment parameter is sent at all, not even an empty one.
    EXPECT_EQ(api.Last().RawQuery, "");

    test::TestApp j;
    // The alias without a subcommand acts as `show`. The output is compared as text, so it also
    // fixes the order of the keys, which is that of the reply, with the `data` wrapper taken off.
    EXPECT_EQ(j.run({"deploy-strategy", "-o", "json"}), 0);
    EXPECT_EQ(j.outText(), R"({
  "strategy": "canary",
  "blue_green": {
    "auto_promote": true,
    "health_path": "/healthz",
    "health_checks": 3,
    "keep_previous_minutes": 90
  },
  "canary": {
    "steps": [
      10,
      50,
      100
    ],
    "interval_minutes": 5,
    "error_rate_threshold": 2.5,
    "p95_threshold_ms": null
  },
  "eligible": true,
  "trigger_type": "http",
  "tracing": false
}
)");
}

TEST_F(StrategyTest, ShowEnvironmentAndIneligibleProject) {
    // This reply has no `data` wrapper and is read all the same. Its values are the empty ends of
    // the settings: a blank strategy, null steps, zero minutes and a blank trigger.
    api.On("GET", "/projects/p1/deploy-strategy", Reply::json(200, R"({"strategy":"","blue_green":{"auto_promote":false,
        "health_path":null,"health_checks":3,"keep_previous_minutes":0},"canary":{"steps":null,"interval_minutes":61,
        "error_rate_threshold":null,"p95_threshold_ms":800},"eligible":false,"trigger_type":" ","tracing":true,
        "environment":"staging","inherited":true,"project":"blue_green"})"));
    test::TestApp t;
    // The group's --env is the one of show.
    EXPECT_EQ(t.run({"strategy", "--env", "staging"}), 0) << t.errText();
    // A blank strategy reads as direct, and null steps and a blank trigger as "-". 61 minutes
    // become 1h1m, and 0 minutes of keeping the previous revision mean it is released at
    // promotion. `inherited` gives "the project's" after the environment's name.
    EXPECT_EQ(t.outText(),
              "Project:                shop\n"
              "Environment:            staging: the project's\n"
              "Strategy:               direct\n"
              "Blue-green promotion:   manual (zelk rollout promote)\n"
              "Blue-green health:      readiness only\n"
              "Blue-green previous:    released at promotion\n"
              "Canary steps:           -, 1h1m each\n"
              "Canary limits:          error rate not checked, p95 800 ms\n"
              "Deploys of shop stay direct: strategies apply to http and workflow triggers (this project: -).\n");
    EXPECT_EQ(api.Last().RawQuery, "environment=staging");

    // Without `inherited`, the environment has settings of its own, and the project's strategy is
    // named beside them, spelled blue-green rather than blue_green.
    api.On("GET", "/projects/p1/deploy-strategy", Reply::json(200, R"({"strategy":"canary","eligible":true,
        "tracing":true,"environment":"staging","project":"blue_green"})"));
    test::TestApp own;
    EXPECT_EQ(own.run({"strategy", "get", "--env", "staging"}), 0);
    EXPECT_NE(own.outText().find("Environment:            staging: its own over the project's (blue-green)\n"),
              std::string::npos)
        << own.outText();
    // Tracing is on in this reply, so the note about checking the limits without it must not
    // appear.
    EXPECT_EQ(own.outText().find("tracing"), std::string::npos);

    // An environment named production is asked for by name too, and shows as the project's own.
    api.On("GET", "/projects/p1/deploy-strategy", Reply::json(200, R"({"strategy":"direct","eligible":true,
        "environment":"production"})"));
    test::TestApp prod;
    EXPECT_EQ(prod.run({"strategy", "show", "--env", "production"}), 0);
    // Reading sends the name even for the primary environment, whereas saving drops it from the
    // body.
    EXPECT_EQ(api.Last().RawQuery, "environment=production");
    EXPECT_EQ(prod.outText().find("Environment"), std::string::npos);
}

// Each case names the exact body, so a setting that was not given must not turn up in it, neither
// with a default nor with the value read before.
TEST_F(StrategyTest, SetSendsOnlyWhatIsGiven) {
    struct Case {
        std::vector<std::string> args;
        const char* body;
    };
    // Durations are converted to the unit of the setting, and a bare number already has that unit:
    // "24h" gives 1440 minutes, "15" gives 15 minutes and "1.5s" gives 1500 ms. "10m" is 600000
    // ms, the highest p95 limit accepted. "none", "off" in any case and an empty value send an
    // explicit null, which differs from leaving the key out. Percent signs and surrounding spaces
    // are dropped. `--env production` adds no environment, because that one is the project itself.
    const Case cases[] = {
        {{"canary"}, R"({"strategy":"canary"})"},
        {{"Blue-Green", "--env", "staging"}, R"({"strategy":"blue_green","environment":"staging"})"},
        {{"canary", "--env", "production"}, R"({"strategy":"canary"})"},
        {{"--health-checks", "3"}, R"({"blue_green":{"health_checks":3}})"},
        {{"--auto-promote=false"}, R"({"blue_green":{"auto_promote":false}})"},
        {{"--health-path", "none"}, R"({"blue_green":{"health_path":null}})"},
        {{"--health-path", ""}, R"({"blue_green":{"health_path":null}})"},
        {{"--health-path", " /healthz "}, R"({"blue_green":{"health_path":"/healthz"}})"},
        {{"--keep-previous", "0"}, R"({"blue_green":{"keep_previous_minutes":0}})"},
        {{"--keep-previous", "24h"}, R"({"blue_green":{"keep_previous_minutes":1440}})"},
        {{"--interval", "1h"}, R"({"canary":{"interval_minutes":60}})"},
        {{"--steps", "10%, 50%,100"}, R"({"canary":{"steps":[10,50,100]}})"},
        {{"--max-error-rate", "2.5%"}, R"({"canary":{"error_rate_threshold":2.5}})"},
        {{"--max-error-rate", "100"}, R"({"canary":{"error_rate_threshold":100}})"},
        {{"--max-error-rate", "OFF"}, R"({"canary":{"error_rate_threshold":null}})"},
        {{"--max-error-rate", ""}, R"({"canary":{"error_rate_threshold":null}})"},
        {{"--max-p95", "1.5s"}, R"({"canary":{"p95_threshold_ms":1500}})"},
        {{"--max-p95", "10m"}, R"({"canary":{"p95_threshold_ms":600000}})"},
        {{"--max-p95", "off", "--interval", "15", "--auto-promote"},
         R"({"blue_green":{"auto_promote":true},"canary":{"interval_minutes":15,"p95_threshold_ms":null}})"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"strategy", "set"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        test::TestApp t;
        EXPECT_EQ(t.run(args), 0) << c.body << ": " << t.errText();
        // The request log grows over all cases and also holds the lookups, so only the PUTs are
        // taken and the newest of them is this case's.
        auto puts = api.Requests("PUT", "/projects/p1/deploy-strategy");
        // Must stop the test when it fails, since back() on an empty vector is undefined.
        ASSERT_FALSE(puts.empty());
        EXPECT_EQ(Json::parse(puts.back().Body), Json::parse(c.body)) << puts.back().Body;
    }

    test::TestApp env;
    EXPECT_EQ(env.run({"strategy", "set", "canary", "--env", "staging"}), 0);
    // The confirmation goes to stderr and the settings as saved to stdout, which keeps the output
    // usable in a pipe. The environment stands in brackets after the project, except for
    // production, as the second run shows.
    EXPECT_EQ(env.errText(), "Deploy strategy of shop (staging) saved: canary.\n");
    EXPECT_EQ(env.outText().rfind("Project:                shop\n", 0), 0u) << env.outText();
    test::TestApp prod;
    EXPECT_EQ(prod.run({"strategy", "set", "canary", "--env", "production"}), 0);
    EXPECT_EQ(prod.errText(), "Deploy strategy of shop saved: canary.\n");
}

// The options are all checked on the command line's own terms first, so a mistake costs no
// request, not even the project lookup.
TEST_F(StrategyTest, SetRefusesBeforeAnyRequest) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // `--env` alone changes nothing and is refused like an empty command. The strategy is checked
    // before the options: "rolling" is reported although 0 health checks is wrong too. Text that
    // cannot be read as the unit ("90s" is not whole minutes, "1.5ms" not whole milliseconds) gets
    // another message than a value out of range, such as 1441 or "11m". An interval must be at
    // least 1, while the minutes for the previous revision may be 0. An empty `--steps` is an
    // error, although an empty `--health-path` clears the path.
    const Case cases[] = {
        {{}, "give a strategy (direct, blue-green or canary) or an option to change (see zelk strategy set --help)"},
        {{"--env", "staging"},
         "give a strategy (direct, blue-green or canary) or an option to change (see zelk strategy set --help)"},
        {{"rolling", "--health-checks", "0"}, "\"rolling\" is not a deploy strategy (direct, blue-green or canary)"},
        {{"--health-checks", "21"}, "--health-checks must be between 1 and 20"},
        {{"--health-path", "/a b"}, "--health-path \"/a b\" must not contain spaces"},
        {{"--keep-previous", "90s"}, "--keep-previous \"90s\" is not minutes or a duration of whole minutes such as 15m"},
        {{"--keep-previous", "1441"}, "--keep-previous must be between 0 and 1440 minutes"},
        {{"--interval", "0"}, "--interval must be between 1 and 1440 minutes"},
        {{"--steps", "50,10"}, "--steps must increase strictly; 10 follows 50"},
        {{"--steps", ""}, "--steps \"\" is not a list of percentages such as 10,50,100"},
        {{"--steps", "10,x"}, "--steps \"10,x\" is not a list of percentages such as 10,50,100"},
        {{"--max-error-rate", "100.5"}, "--max-error-rate must be a percentage between 0 and 100, or off"},
        {{"--max-error-rate", "nan"}, "--max-error-rate must be a percentage between 0 and 100, or off"},
        {{"--max-p95", "0"}, "--max-p95 must be between 1 ms and 10 minutes"},
        {{"--max-p95", "11m"}, "--max-p95 must be between 1 ms and 10 minutes"},
        {{"--max-p95", "1.5ms"}, "--max-p95 \"1.5ms\" is not milliseconds or a duration such as 800ms"},
        {{"a", "b"}, "accepts at most 1 arg(s), received 2"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"strategy", "set"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        test::TestApp t;
        EXPECT_EQ(t.run(args), 2) << c.message;
        // rfind with position 0 tests for a prefix, so stderr may go on after the message.
        EXPECT_EQ(t.errText().rfind(std::string("Error: ") + c.message + "\n", 0), 0u) << t.errText();
    }
    // Checked once after the loop, which covers every case because nothing clears the log in
    // between.
    EXPECT_TRUE(api.Requests().empty());
}

TEST_F(StrategyTest, Reset) {
    test::TestApp t;
    EXPECT_EQ(t.run({"strategy", "reset", "--env", "staging"}), 0) << t.errText();
    // The body carries `reset` and the environment alone, without any strategy settings.
    EXPECT_EQ(Json::parse(api.Last().Body), Json::parse(R"({"environment":"staging","reset":true})"));
    // The strategy named here comes from the reply, as the command line gives none.
    EXPECT_EQ(t.errText(), "shop (staging) deploys with the project's settings again: canary.\n");

    test::TestApp none;
    // Without an environment there is nothing to go back from: the project's own settings are the
    // ones an environment falls back to.
    EXPECT_EQ(none.run({"strategy", "reset"}), 2);
    EXPECT_EQ(none.errText().rfind("Error: name the environment: --env NAME (the project's own settings are changed "
                                   "with zelk strategy set)\n",
                                   0),
              0u);

    test::TestApp prod;
    // Taken before the run because the log already holds the requests of the successful reset
    // above.
    const size_t before = api.Requests().size();
    // Unlike a missing `--env`, this is refused only after the lookups, two requests later, but
    // still before any PUT.
    EXPECT_EQ(prod.run({"strategy", "reset", "--env", "production"}), 2);
    EXPECT_EQ(prod.errText().rfind("Error: production is the project's own workload: its settings are the "
                                   "project's (zelk strategy set)\n",
                                   0),
              0u);
    // The one PUT is that of the first run; neither refusal added another.
    EXPECT_EQ(api.Count("PUT", "/projects/p1/deploy-strategy"), 1);
    EXPECT_EQ(api.Requests().size(), before + 2);  // the project and the environment looked up
}

// A 404 on the strategy route means that the server does not know strategies. It gets a message of
// its own and code 1, instead of the server's "no route". The project and staging are still found
// through the replies from SetUp, so only this route can cause the failure.
TEST_F(StrategyTest, ServerWithoutStrategies) {
    api.On("GET", "/projects/p1/deploy-strategy", Reply::json(404, R"({"message":"no route"})"));
    api.On("PUT", "/projects/p1/deploy-strategy", Reply::json(404, R"({"message":"no route"})"));
    // The element type is spelled out because a range-for cannot deduce it from nested braces.
    for (std::vector<std::string> args : {std::vector<std::string>{"strategy"},
                                          std::vector<std::string>{"strategy", "set", "direct"},
                                          std::vector<std::string>{"strategy", "reset", "--env", "staging"}}) {
        test::TestApp t;
        EXPECT_EQ(t.run(args), 1);
        EXPECT_EQ(t.errText(), "Error: deploy strategies: not supported by this Zelk API\n");
    }
}

// The flag is trimmed and read without regard to case, and both spellings of blue-green give the
// underscore form used in request bodies. A blank value is accepted and returns an empty string.
TEST(StrategyFlag, Values) {
    struct Case {
        const char* in;
        const char* out;  // nullptr: refused
    };
    const Case cases[] = {
        {"", ""}, {"  ", ""}, {"direct", "direct"}, {"blue-green", "blue_green"}, {" Canary ", "canary"},
        {"blue_green", "blue_green"}, {"rolling", nullptr}, {" x ", nullptr},
    };
    for (const auto& c : cases) {
        if (c.out) {
            EXPECT_EQ(cmd::strategyFlag(c.in), c.out) << c.in;
            continue;
        }
        // Caught by hand because the message matters as well as the type. If nothing is thrown,
        // ADD_FAILURE marks the case as failed.
        try {
            cmd::strategyFlag(c.in);
            ADD_FAILURE() << c.in << " accepted";
        } catch (const cmd::usageError& e) {
            // The message quotes the value as typed, so " x " keeps its spaces there although it
            // is trimmed for the comparison.
            EXPECT_EQ(std::string(e.what()),
                      std::string("--strategy \"") + c.in + "\" is not a deploy strategy (direct, blue-green or canary)");
        }
    }
}

TEST(StrategyFlag, MinutesLabel) {
    // A part that is zero is dropped, so 60 gives "1h" and not "1h0m", but 0 itself still needs
    // "0m". 61 splits into 1h and 1m. Hours are the largest unit: 1440 stays "24h".
    const std::pair<int64_t, const char*> cases[] = {{0, "0m"},  {45, "45m"}, {60, "1h"},
                                                     {61, "1h1m"}, {90, "1h30m"}, {1440, "24h"}};
    for (const auto& [m, want] : cases) EXPECT_EQ(cmd::minutesLabel(m), want) << m;
}
