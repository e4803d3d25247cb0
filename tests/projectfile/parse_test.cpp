/*
 * Fixes what Parse accepts, the exact problems it reports and the model it builds. Parse works in
 * two stages: decoding stops at the first fault and gives a single problem, while the checks on a
 * decoded file gather their problems in one ValidationError. The helper turns that error into a
 * plain list so that tables of YAML texts can be run against it. Later tests cover the joined
 * error text, input that nests or expands too far, and the values that end up in File.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "projectfile/file.hpp"

using namespace zelk::projectfile;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

namespace {

// The parseProblems Parse reports (empty when the file is valid).
std::vector<std::string> parseProblems(const std::string& yaml) {
    // Only ValidationError is caught, so another exception type escapes and fails the test. An
    // empty result therefore means that Parse returned normally.
    try {
        Parse(yaml);
    } catch (const ValidationError& e) {
        return e.Problems;
    }
    return {};
}

// The cases add keys to this valid base, so the problems they list come from the added part alone.
const std::string kFaas = "name: shop\ntype: faas\nruntime: python\n";

}  // namespace

TEST(ProjectFileParse, ProblemTable) {
    // An empty want means the text must be accepted, so the table guards against checks that are
    // too strict as well as against missing ones.
    struct Case {
        const char* name;
        std::string yaml;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"minimal faas", kFaas, {}},
        {"caas", "name: web\ntype: caas\nimage: nginx\nports: [80, 443]\n", {}},
        {"three parseProblems in order", "type: lambda\nresources:\n  memory_mb: 32\n",
         {"name is required", "unknown type \"lambda\" (faas, xaas or caas)", "resources.memory_mb must be at least 64"}},
        {"type missing", "name: x\n", {"type is required (faas, xaas or caas)"}},
        {"type is lower-cased", "name: x\ntype: ' FAAS '\nruntime: Python\n", {}},
        {"slug from digit", "name: 2fast\ntype: caas\n",
         {"name \"2fast\" gives the slug \"2fast\"; it must start with a letter and contain letters, digits and dashes"}},
        {"slug of 45", "name: " + std::string(45, 'a') + "\ntype: caas\n",
         {"name \"" + std::string(45, 'a') + "\" gives a slug of 45 characters; the limit is 44"}},
        {"slug of 44", "name: " + std::string(44, 'a') + "\ntype: caas\n", {}},
        {"slug of 45 from 44 characters", "name: \xC4\xB0" + std::string(43, 'a') + "\ntype: caas\n",
         {"name \"\xC4\xB0" + std::string(43, 'a') + "\" gives a slug of 45 characters; the limit is 44"}},
        {"caas with function keys", "name: x\ntype: caas\nruntime: python\nports: [0, 70000, 8080]\n",
         {"runtime, handler and file do not apply to type caas", "port 0 is out of range", "port 70000 is out of range"}},
        {"faas without runtime", "name: x\ntype: xaas\n", {"runtime is required for type xaas"}},
        {"bad runtime id", "name: x\ntype: faas\nruntime: 9py\n",
         {"runtime \"9py\" is not a runtime id (lower-case letters, digits, - and _)"}},
        {"faas with caas keys", kFaas + "image: nginx\ncommand: [a]\n", {"image, command, args and ports apply to type caas only"}},
        {"handler without dot", kFaas + "handler: main\n", {"handler \"main\" must be file.function, e.g. main.handler"}},
        {"handler with empty file", kFaas + "handler: .run\n", {"handler \".run\" must be file.function, e.g. main.handler"}},
        {"handler ok", kFaas + "handler: app.main\n", {}},
        {"faas with file", kFaas + "file: x.py\n", {"file applies to type xaas only (faas uses handler: file.function)"}},
        {"xaas with file", "name: x\ntype: xaas\nruntime: python\nfile: job.py\nhandler: run\n", {}},
        {"resources", kFaas + "resources:\n  cpu: half\n  timeout_seconds: -1\n",
         {"resources.timeout_seconds must be positive",
          "resources.cpu \"half\" must be a Kubernetes CPU quantity (250m, 0.5, 1)"}},
        {"cpu forms", kFaas + "resources: {cpu: 250m, memory_mb: 64}\n", {}},
        {"scale min over max", kFaas + "scale: {min: 3, max: 2}\n", {"scale.min must not be greater than scale.max"}},
        {"scale max 0", kFaas + "scale: {max: 0}\n", {"scale.max must be between 1 and 1000"}},
        {"scale min -1", kFaas + "scale: {min: -1}\n", {"scale.min must be between 0 and 10"}},
        {"schedule above max", kFaas + "scale:\n  max: 3\n  schedule:\n    - {cron: '0 9 * * 1-5', min: 4}\n",
         {"scale.schedule: row 1: 4 containers is above the maximum scale 3"}},
        {"schedule macro", kFaas + "scale:\n  schedule:\n    - {cron: '@daily', min: 1}\n",
         {"scale.schedule: row 1: \"@daily\": use a five-field cron expression instead of a macro"}},
        {"legacy trigger http with queue", kFaas + "trigger: {queue: jobs}\n",
         {"trigger.schedule and trigger.queue need trigger.type schedule or queue"}},
        {"legacy queue without stream", kFaas + "trigger: {type: queue}\n",
         {"trigger.queue must name a Redis stream (letters, digits, . _ -)"}},
        {"legacy schedule bad cron", kFaas + "trigger: {type: schedule, schedule: '* * *'}\n",
         {"trigger.schedule must be a cron expression with five fields, e.g. \"*/5 * * * *\", or @hourly, @daily, "
          "@weekly, @monthly, @yearly"}},
        {"legacy unknown type", kFaas + "trigger: {type: Kafka}\n", {"unknown trigger.type \"kafka\" (http, schedule or queue)"}},
        {"env names sorted", kFaas + "env:\n  port: '1'\n  1X: a\n  OK_1: b\n",
         {"env: invalid variable name \"1X\": use letters, digits and _ and do not start with a digit",
          "env: port is set by Zelk and cannot be changed"}},
        {"network allowlist capitalised", kFaas + "network: {access: Allowlist, allow_cidrs: [10.0.0.0/8]}\n", {}},
        {"network parseProblems", kFaas + "network:\n  access: open\n  allow_cidrs: [1.2.3.4, 'fe80::/10', nope, 10.0.0.0/33]\n  callers: [Billing, 'a.b.c', 'ok.acme']\n",
         {"unknown network.access \"open\" (public, allowlist or internal)",
          "network.allow_cidrs: \"nope\" is no IP address or CIDR range",
          "network.allow_cidrs: \"10.0.0.0/33\" is no IP address or CIDR range",
          "network.callers: \"a.b.c\" is no project name or <project>.<organization>"}},
        {"network cidrs without allowlist", kFaas + "network: {allow_cidrs: [1.2.3.4]}\n",
         {"network.allow_cidrs applies to network.access allowlist"}},
        {"allowlist without cidrs", kFaas + "network: {access: allowlist}\n", {"network.access allowlist needs network.allow_cidrs"}},
        {"global twice", kFaas + "global: {regions: [eu-1, ' EU-1 ']}\n", {"global.regions lists \"EU-1\" twice"}},
        {"global parseProblems", kFaas + "global: {regions: [eu-1, '', us-1], mode: fast}\n",
         {"global.regions has an empty entry", "unknown global.mode \"fast\" (ha or proximity)"}},
        {"global too few and too many", kFaas + "global: {regions: [a]}\n", {"global.regions needs at least 2 regions"}},
        {"global 9", kFaas + "global: {regions: [a, b, c, d, e, f, g, h, i]}\n",
         {"global.regions has 9 regions; a global project runs in at most 8"}},
        {"empty trigger list", kFaas + "triggers: []\n", {"triggers must list at least one trigger"}},
        {"two http triggers", kFaas + "triggers:\n  - type: http\n  - type: http\n    enabled: false\n",
         {"triggers: a project has at most one http trigger"}},
        {"workflow alone", kFaas + "triggers:\n  - type: workflow\n", {}},
        {"workflow with http", kFaas + "triggers:\n  - type: http\n  - type: workflow\n",
         {"triggers[1]: a workflow trigger must be the project's only trigger"}},
        {"entry type checks", kFaas + "triggers:\n  - name: a\n  - type: Bad-Type\n  - {type: http, name: Web_1}\n",
         {"triggers[0] (a): type is required", "triggers[1]: type \"bad-type\" is not a trigger type",
          "triggers[2] (Web_1): name must be lower-case letters, digits and dashes, starting and ending with a letter "
          "or digit (at most 63)"}},
        {"name used twice", kFaas + "triggers:\n  - {type: queue, name: jobs, stream: a}\n  - {type: queue, name: jobs, stream: b}\n",
         {"triggers[1] (jobs): the name is used twice"}},
        {"stream with hint", kFaas + "triggers:\n  - {type: queue, name: jobs, stream: 'a b'}\n",
         {"triggers[0] (jobs): stream must match ^[a-zA-Z0-9._-]+$ (a Redis stream: letters, digits, . _ -; not "
          "starting with zelk.; or queue:)"}},
        {"enabled as yes", kFaas + "triggers:\n  - {type: http, enabled: yes}\n",
         {"triggers[0]: enabled must be true or false (got yes)"}},
        {"enabled quoted true", kFaas + "triggers:\n  - {type: http, enabled: 'true'}\n",
         {"triggers[0]: enabled must be true or false (got true)"}},
        {"enabled forms", kFaas + "triggers:\n  - {type: queue, stream: a, enabled: true}\n  - {type: queue, stream: b, enabled: 1}\n  - {type: queue, stream: c, enabled: '1'}\n", {}},
        {"unknown trigger type passes", kFaas + "triggers:\n  - {type: carrier_pigeon, coop: roof}\n", {}},
        {"too many triggers", kFaas + "triggers:\n" + [] {
             // Builds 21 entries, s0 to s20, one more than the limit of 20. They are valid queue
             // triggers with different streams, so the count is the only problem. The lambda is
             // called on the spot to give the text for this row.
             std::string s;
             for (int i = 0; i < 21; i++) s += "  - {type: queue, stream: s" + std::to_string(i) + "}\n";
             return s;
         }(),
         {"triggers lists 21 triggers; a project has at most 20"}},
        {"deploy canary on queue project", kFaas + "deploy: {strategy: canary}\ntriggers:\n  - {type: queue, stream: jobs}\n",
         {"deploy.strategy canary needs an http trigger; deploys of queue projects are direct"}},
        {"deploy direct on queue project", kFaas + "deploy: {strategy: direct}\ntriggers:\n  - {type: queue, stream: jobs}\n", {}},
        {"deploy legacy schedule", kFaas + "deploy: {strategy: blue-green}\ntrigger: {type: schedule, schedule: '@daily'}\n",
         {"deploy.strategy blue-green needs an http trigger; deploys of schedule projects are direct"}},
    };
    // The matcher wants the same texts in the same order and number, so an extra follow-on problem
    // fails a case just as a missing one does. The case name is printed because the YAML alone
    // would be hard to place.
    for (const auto& c : cases) EXPECT_THAT(parseProblems(c.yaml), ElementsAreArray(c.want)) << c.name;
}

TEST(ProjectFileParse, ErrorText) {
    try {
        // Several problems are written as a list, one to a line with a dash, in the order in which
        // they were found.
        Parse("type: lambda\nresources:\n  memory_mb: 32\n");
        FAIL();
    } catch (const ValidationError& e) {
        EXPECT_STREQ(e.what(),
                     "invalid zelk.yaml:\n  - name is required\n  - unknown type \"lambda\" (faas, xaas or caas)\n"
                     "  - resources.memory_mb must be at least 64");
    }
    try {
        // A single problem stays on the same line as the prefix, without a dash.
        Parse("name: x\n");
        FAIL();
    } catch (const ValidationError& e) {
        EXPECT_STREQ(e.what(), "invalid zelk.yaml: type is required (faas, xaas or caas)");
    }
}

// Decode errors are the single problem, and name the line.
TEST(ProjectFileParse, DecodeErrors) {
    struct Case {
        std::string yaml;
        std::string want;
    };
    const Case cases[] = {
        {"name: x\nNames: y\n", "line 2: field Names not found in zelk.yaml ("},
        {"name: x\ntype: faas\nscale:\n  mix: 1\n", "line 4: field mix not found in scale (min, max, to_zero, schedule)"},
        {"name: x\nresources:\n  memory_mb: lots\n", "line 3: resources.memory_mb must be a whole number (got \"lots\")"},
        {"name: x\nresources:\n  memory_mb: '128'\n", "line 3: resources.memory_mb must be a whole number"},
        {"name: x\nscale: {to_zero: maybe}\n", "line 2: scale.to_zero must be true or false (got \"maybe\")"},
        {"name: [a, b]\n", "line 1: name must be a text (got a list)"},
        {"name: x\nname: y\n", "line 2: mapping key \"name\" already defined at line 1"},
        {"name: x\nenv:\n  A: 1\n  A: 2\n", "line 4: mapping key \"A\" already defined at line 3"},
        {"name: x\ntriggers: {type: http}\n", "line 2: triggers must be a list of triggers (got a mapping)"},
        {"name: x\ntriggers:\n  - http\n", "line 3: triggers[0] must be a mapping (got \"http\")"},
        {"name: x\nscale:\n  max: 99999999999999999999\n", "line 3: scale.max must be a whole number"},
        {"name: x\nresources: 5\n", "line 2: resources must be a mapping of cpu, memory_mb, timeout_seconds"},
        {"- a\n- b\n", "line 1: zelk.yaml must be a mapping of name, type"},
        {"name: x\n\ttype: faas\n", "yaml: line 2"},
        {"name: [x\n", "yaml: line "},
        {"", "no YAML document"},
        {"# nothing here\n", "no YAML document"},
        {"deploy:\n  canary:\n    max_error: 5\n",
         "line 3: field max_error not found in deploy.canary (steps, interval_minutes, error_rate_threshold, p95_threshold_ms)"},
        {"deploy:\n  canary: 5\n",
         "line 2: deploy.canary must be a mapping of steps, interval_minutes, error_rate_threshold, p95_threshold_ms"},
        {"deploy:\n  blue-green:\n    auto: true\n",
         "line 3: field auto not found in deploy.blue_green (auto_promote, health_path, health_checks, keep_previous_minutes)"},
        {"name: x\ntype: faas\nruntime: python\ntriggers:\n  - type: http\n    x: &a [*a]\n", "line 6: nested deeper than"},
        {"name: x\ntype: faas\nruntime: python\ntriggers:\n  - type: http\n    x: " + std::string(3000, '[') + std::string(3000, ']') + "\n",
         "yaml: line 6"},
        {"name: x\ntype: faas\nruntime: python\ntriggers:\n  - type: http\n" + [] {
             std::string s;
             // Each level is indented one blank more than the last, which makes 600 nested
             // mappings. The first has 4 blanks, so it lines up with the "type" key of the trigger
             // entry and belongs to it.
             for (int i = 0; i < 600; i++) s += std::string(4 + i, ' ') + "k:\n";
             return s;
         }(),
         "yaml: line "},
    };
    for (const auto& c : cases) {
        auto got = parseProblems(c.yaml);
        // Guards the got[0] below, which must not be read from an empty list. A failure here ends
        // the test, so later rows are not tried.
        ASSERT_EQ(got.size(), 1u) << c.yaml << "\n" << ::testing::PrintToString(got);
        EXPECT_THAT(got[0], HasSubstr(c.want)) << c.yaml;
    }
}

TEST(ProjectFileParse, AliasBombIsRefused) {
    // The anchors sit inside a trigger entry because a trigger may carry free keys; elsewhere they
    // would be refused as unknown fields first.
    std::string yaml = "name: x\ntype: faas\nruntime: python\ntriggers:\n  - type: http\n    a0: &a0 [1, 1, 1, 1, 1, 1, 1, 1, 1, 1]\n";
    // Each level is a list of ten aliases to the level before, so the size grows tenfold each
    // time: a0 holds 10 values, a1 holds 100, and a7 would hold 100 million. The text itself stays
    // short, which is why the limit has to count expansions and not input length.
    for (int i = 1; i < 8; i++) {
        yaml += "    a" + std::to_string(i) + ": &a" + std::to_string(i) + " [";
        for (int k = 0; k < 10; k++) yaml += std::string(k ? ", " : "") + "*a" + std::to_string(i - 1);
        yaml += "]\n";
    }
    auto got = parseProblems(yaml);
    // The refusal has to arrive as one ordinary validation problem, and quickly, without the lists
    // being built in full.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_THAT(got[0], HasSubstr("the document expands too many aliases"));
}

TEST(ProjectFileParse, Model) {
    File f = Parse(kFaas +
                   "region: eu-1\nscale:\n  min: 0\n  schedule: []\n"
                   "triggers:\n  - type: Queue\n    name: ' jobs '\n    enabled: '1'\n    stream: orders\n"
                   "  - {type: queue, name: 12, stream: x}\n"
                   "env: {A: 1, B: true, C: 0x10}\n");
    // Both are optional, so Scale is tested before Schedule is reached through it, and the test
    // stops here if either is unset.
    ASSERT_TRUE(f.Scale && f.Scale->Schedule);
    // The empty list given in the file is kept as a set value; the last part of this test shows
    // that a missing schedule stays unset.
    EXPECT_TRUE(f.Scale->Schedule->empty());
    EXPECT_EQ(f.Scale->Min, 0);
    // Unset is not zero: min was given as 0 and holds 0, while max was not given and holds
    // nothing.
    EXPECT_FALSE(f.Scale->Max);
    ASSERT_EQ(f.Triggers->size(), 2u);
    const auto& e = (*f.Triggers)[0];
    // Type is lower-cased, the name loses its outer blanks, and the quoted '1' is read as true.
    EXPECT_EQ(e.Type, "queue");
    EXPECT_EQ(e.Name, "jobs");
    EXPECT_EQ(e.Enabled, true);
    // Config holds only the keys that are left once type, name and enabled have gone to their own
    // fields.
    EXPECT_EQ(e.Config, Value({{"stream", "orders"}}));
    // An unquoted number is accepted as a name and kept as text.
    EXPECT_EQ((*f.Triggers)[1].Name, "12");
    EXPECT_FALSE((*f.Triggers)[1].Enabled);
    // Values keep the text they have in the file: 0x10 stays "0x10" and does not become 16.
    EXPECT_EQ(f.Env, (std::map<std::string, std::string>{{"A", "1"}, {"B", "true"}, {"C", "0x10"}}));
    EXPECT_EQ(f.Primary(), "eu-1");
    // Parse was given a text and no file, so the path is empty and the directory falls back to the
    // current one.
    EXPECT_EQ(f.Dir(), ".");
    EXPECT_EQ(f.Path(), "");

    File g = Parse("name: x\ntype: caas\nglobal: {regions: [eu-1, us-1]}\nscale: {max: 3}\n");
    // With no region key, the first entry of global.regions is the primary one, so the order of
    // that list matters.
    EXPECT_EQ(g.Primary(), "eu-1");
    EXPECT_FALSE(g.Scale->Schedule);
    EXPECT_FALSE(g.Triggers);
}
