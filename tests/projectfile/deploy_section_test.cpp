/*
 * Feeds short YAML texts to Parse and follows the deploy settings through the later stages. Parse
 * either throws a ValidationError carrying a list of problems or gives a File. DeployStrategy
 * turns that File into the input for the API, and DiffStrategy reduces such an input to what
 * differs from the project's current settings. Results are mostly compared as JSON text, because
 * that shows the difference between a key that is absent and one that is null. The last test
 * applies the same distinction to the callers of the network section.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "projectfile/file.hpp"

#include "util/json.hpp"

using namespace zelk::projectfile;
using zelk::Json;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

const std::string kHead = "name: x\ntype: faas\nruntime: python\n";

// An empty list means the text was accepted. Only ValidationError is caught, so a different
// exception fails the test instead of passing for a problem.
std::vector<std::string> problems(const std::string& deploy) {
    try {
        Parse(kHead + deploy);
    } catch (const ValidationError& e) {
        return e.Problems;
    }
    return {};
}

}  // namespace

TEST(DeploySection, NormalizeStrategy) {
    struct Case { const char* in; const char* want; bool known; };
    // Case, surrounding spaces and the hyphen are evened out: " bluegreen " and "Blue-Green" both
    // become blue_green. An unknown or empty name gives an empty string and false.
    const Case cases[] = {{"Blue-Green", "blue_green", true}, {" bluegreen ", "blue_green", true},
                          {"blue_green", "blue_green", true}, {"DIRECT", "direct", true},
                          {"canary", "canary", true},          {"rolling", "", false},
                          {"", "", false}};
    for (const auto& c : cases) EXPECT_EQ(NormalizeStrategy(c.in), std::make_pair(std::string(c.want), c.known)) << c.in;
}

TEST(DeploySection, Problems) {
    struct Case { std::string deploy; std::vector<std::string> want; };
    // Faults within a section are gathered, not cut off at the first. Bounds are probed from both
    // sides: a slash plus 254 letters makes 255 characters and passes, while one letter more is
    // refused. An error rate of 0 is valid though an interval of 0 is not. The .nan case matters
    // because comparisons with NaN are false, so a check for "below 0 or above 100" alone would
    // let it through. Null values and null sections raise no problem.
    const Case cases[] = {
        {"deploy: {strategy: Blue-Green}\n", {}},
        {"deploy: {strategy: rolling}\n", {"unknown deploy.strategy \"rolling\" (direct, blue-green or canary)"}},
        {"deploy:\n  blue-green: {health_path: /healthz}\n", {}},
        {"deploy:\n  blue_green: {}\n  blue-green: {}\n",
         {"deploy.blue_green and deploy.blue-green are the same section; keep one"}},
        {"deploy:\n  blue_green: {health_path: healthz, health_checks: 0, keep_previous_minutes: 1441}\n",
         {"deploy.blue_green.health_path \"healthz\" must start with /",
          "deploy.blue_green.health_checks must be between 1 and 20",
          "deploy.blue_green.keep_previous_minutes must be between 0 and 1440"}},
        {"deploy:\n  blue_green: {health_path: '/a b'}\n", {"deploy.blue_green.health_path \"/a b\" must not contain spaces"}},
        {"deploy:\n  blue_green: {health_path: /" + std::string(254, 'a') + "}\n", {}},
        {"deploy:\n  blue_green: {health_path: /" + std::string(255, 'a') + "}\n",
         {"deploy.blue_green.health_path is longer than 255 characters"}},
        {"deploy:\n  blue_green: {keep_previous_minutes: 0, health_path: ''}\n", {}},
        {"deploy:\n  canary: {steps: [10, 10]}\n", {"deploy.canary.steps must increase strictly; 10 follows 10"}},
        {"deploy:\n  canary: {steps: [0, 50]}\n", {"deploy.canary.steps are percentages between 1 and 100; 0 is not"}},
        {"deploy:\n  canary: {steps: [1,2,3,4,5,6,7,8,9,10,11]}\n", {"deploy.canary.steps needs 1 to 10 steps, has 11"}},
        {"deploy:\n  canary: {steps: []}\n", {"deploy.canary.steps needs 1 to 10 steps, has 0"}},
        {"deploy:\n  canary: {error_rate_threshold: 0, interval_minutes: 0}\n",
         {"deploy.canary.interval_minutes must be between 1 and 1440"}},
        {"deploy:\n  canary: {error_rate_threshold: 100.5, p95_threshold_ms: 600001}\n",
         {"deploy.canary.error_rate_threshold must be a percentage between 0 and 100",
          "deploy.canary.p95_threshold_ms must be between 1 and 600000"}},
        {"deploy:\n  canary: {error_rate_threshold: .nan}\n",
         {"deploy.canary.error_rate_threshold must be a percentage between 0 and 100"}},
        {"deploy:\n  canary: {steps: ~, error_rate_threshold: ~, p95_threshold_ms: null}\n", {}},
        {"deploy:\n  canary: {steps: [a]}\n", {"line 5: deploy.canary.steps[0] must be a whole number (got \"a\")"}},
        {"deploy: {stratgy: canary}\n", {"line 4: field stratgy not found in deploy (strategy, blue_green, blue-green, canary)"}},
        {"deploy: {canary: ~, blue_green: ~}\n", {}},
    };
    // ElementsAreArray also checks order, so the problems must come out in the sequence listed.
    for (const auto& c : cases) EXPECT_THAT(problems(c.deploy), ElementsAreArray(c.want)) << c.deploy;
}

TEST(DeploySection, AliasMovesToBlueGreen) {
    File f = Parse(kHead + "deploy:\n  blue-green: {auto_promote: false}\n");
    ASSERT_TRUE(f.Deploy->BlueGreen);
    // After Parse only BlueGreen is filled, so later code need not look at the hyphenated
    // spelling. Writing both spellings is refused in the Problems test above.
    EXPECT_FALSE(f.Deploy->BlueGreenAlias);
    EXPECT_EQ(f.Deploy->BlueGreen->AutoPromote, false);
}

TEST(DeploySection, StrategyInput) {
    // Three ways to ask for nothing: no deploy section, an empty strategy, and sections whose only
    // keys are null ones that carry no meaning. Each yields no input at all rather than an empty
    // one.
    EXPECT_FALSE(Parse(kHead).DeployStrategy());
    EXPECT_FALSE(Parse(kHead + "deploy: {strategy: ''}\n").DeployStrategy());
    EXPECT_FALSE(Parse(kHead + "deploy:\n  blue_green: {auto_promote: ~}\n  canary: {steps: ~}\n").DeployStrategy());

    // Null is treated by key: for health_path and error_rate_threshold it is a value to send,
    // whereas the null auto_promote and steps above count as not written.
    auto in = Parse(kHead +
                    "deploy:\n  strategy: Blue-Green\n  blue_green: {auto_promote: true, health_path: ~, health_checks: 3}\n"
                    "  canary: {steps: [5, 50], error_rate_threshold: ~, p95_threshold_ms: 800}\n")
                  .DeployStrategy();
    ASSERT_TRUE(in);
    // Keys missing from the YAML, such as keep_previous_minutes and interval_minutes, must be
    // missing here too and not appear as null or 0.
    EXPECT_EQ(Json(*in).dump(),
              R"({"strategy":"blue_green","blue_green":{"auto_promote":true,"health_path":null,"health_checks":3},)"
              R"("canary":{"steps":[5,50],"error_rate_threshold":null,"p95_threshold_ms":800}})");
    // An empty health_path becomes an explicit null, the same as writing ~, so the section counts
    // as input even though it holds no other key.
    auto empty = Parse(kHead + "deploy:\n  blue_green: {health_path: ''}\n").DeployStrategy();
    // Checks each level before the next line reads through it, so a missing one ends the test
    // instead of dereferencing nothing.
    ASSERT_TRUE(empty && empty->BlueGreen && empty->BlueGreen->HealthPath);
    EXPECT_TRUE(empty->BlueGreen->HealthPath->Null);
}

TEST(DeploySection, Diff) {
    using namespace zelk::api;
    // Stands for the project as it is now. HealthPath and ErrorRateThreshold are left unset, which
    // the first comparison relies on.
    DeployStrategySettings cur;
    cur.Strategy = "blue_green";
    cur.BlueGreen.HealthChecks = 3;
    cur.Canary.Steps = std::vector<int64_t>{10, 50};
    cur.Canary.P95ThresholdMs = 500;

    DeployStrategyInput want;
    want.Strategy = "blue_green";
    want.BlueGreen = BlueGreenInput{};
    want.BlueGreen->HealthPath = Nullable<std::string>::MakeNull();  // the project has none: no change
    want.BlueGreen->HealthChecks = 3;
    want.Canary = CanaryInput{};
    want.Canary->Steps = {10, 50};
    want.Canary->ErrorRateThreshold = Nullable<double>::MakeNull();  // none on the project: no change
    auto [none, noNames] = DiffStrategy(want, cur);
    EXPECT_TRUE(noNames.empty());
    EXPECT_TRUE(none.Empty());

    // With a path now set on the project, the null already held in want turns from no change into
    // a change that clears it.
    cur.BlueGreen.HealthPath = "/health";
    want.Strategy = "canary";
    want.BlueGreen->AutoPromote = true;
    want.Canary->Steps = {10, 60};
    want.Canary->P95ThresholdMs = Nullable<int64_t>::MakeNull();
    // A 0 here shows up neither in the names nor in the JSON expected below.
    want.Canary->IntervalMinutes = 0;
    auto [diff, names] = DiffStrategy(want, cur);
    // The names follow a fixed order, strategy first, then blue_green, then canary. health_checks
    // is 3 on both sides and the null error rate still meets an unset one, so neither is listed.
    EXPECT_THAT(names, ElementsAre("strategy", "blue_green.auto_promote", "blue_green.health_path", "canary.steps",
                                   "canary.p95_threshold_ms"));
    // Only changed fields are kept, but a changed list is sent whole: steps holds 10 and 60
    // although only the second value differs.
    EXPECT_EQ(Json(diff).dump(),
              R"({"strategy":"canary","blue_green":{"auto_promote":true,"health_path":null},)"
              R"("canary":{"steps":[10,60],"p95_threshold_ms":null}})");
}

// Covers both directions: null and a plain value are written without any wrapper, and reading sets
// Null only for a JSON null.
TEST(Nullable, Json) {
    using zelk::api::Nullable;
    EXPECT_EQ(Json(Nullable<std::string>::MakeNull()).dump(), "null");
    EXPECT_EQ(Json(Nullable<int64_t>::Of(5)).dump(), "5");
    auto n = Json::parse(" null ").get<Nullable<double>>();
    EXPECT_TRUE(n.Null);
    auto v = Json::parse("2.5").get<Nullable<double>>();
    EXPECT_FALSE(v.Null);
    EXPECT_EQ(v.Value, 2.5);
    // A value of the wrong type must throw and not be read as null, since null is itself a
    // meaningful setting.
    EXPECT_THROW(Json::parse("\"x\"").get<Nullable<int64_t>>(), nlohmann::json::exception);
}

TEST(NetworkSection, CallersKeyPresentOrAbsent) {
    File none = Parse(kHead + "network:\n  access: public\n");
    ASSERT_TRUE(none.Network);
    EXPECT_FALSE(none.Network->Callers);  // callers are left alone
    File empty = Parse(kHead + "network:\n  callers: []\n");
    ASSERT_TRUE(empty.Network && empty.Network->Callers);
    EXPECT_TRUE(empty.Network->Callers->empty());  // every caller is removed
    // The empty list has to survive being written out. If Marshal dropped it, reading the text
    // back would turn "remove every caller" into "leave them alone".
    EXPECT_NE(empty.Marshal().find("callers: []"), std::string::npos) << empty.Marshal();
}
