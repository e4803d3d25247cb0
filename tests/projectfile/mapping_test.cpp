/*
 * Checks how a parsed project file is turned into what the API takes: the config input, the
 * trigger specs, the main file with its handler, and the difference from the configuration a
 * project already has. Inputs come from Parse or from a File filled in by hand. Results are mostly
 * compared as dumped JSON, which shows the fields that were left out as well as those that were
 * set and also fixes the key order. The distinction between unset and zero or empty runs through
 * these tests.
 */
#include <gtest/gtest.h>

#include "projectfile/mapping.hpp"

#include "util/json.hpp"

using zelk::Json;
using namespace zelk::projectfile;
using zelk::api::ConfigInput;
using zelk::api::ProjectConfig;

namespace {

// Fills a File without Parse, so no checks or clean-up run. That allows combinations Parse would
// refuse, such as the faas handler ".run".
File make(const std::string& type, const std::string& runtime, const std::string& handler = "") {
    File f;
    f.Name = "shop";
    f.Type = type;
    f.Runtime = runtime;
    f.Handler = handler;
    return f;
}

// Reads the current project state from JSON, so a test can leave keys out and see how Diff treats
// fields that were not given.
ProjectConfig have(const char* json) { return Json::parse(json).get<ProjectConfig>(); }

}  // namespace

TEST(ProjectFileMapping, ConfigSetsOnlyWhatTheFileGives) {
    File f = Parse(
        "name: shop\ntype: faas\nruntime: python\nhandler: app.run\n"
        "resources: {cpu: 250m, memory_mb: 128}\n"
        "scale: {min: 0, to_zero: true, schedule: [{cron: '0  9 * * 1-5', min: 2}]}\n"
        "env: {A: '1'}\n");
    // A min of 0 is sent because the file gives it, while max is absent because the file does not.
    // The doubled blank in the cron text is reduced to one.
    EXPECT_EQ(Json(Config(f)).dump(),
              R"({"handler":"app.run","env_vars":{"A":"1"},"memory_mb":128,"cpu":"250m",)"
              R"("scale_to_zero":true,"min_scale":0,"scale_schedule":[{"cron":"0 9 * * 1-5","min_scale":2}]})");

    File c = Parse("name: web\ntype: caas\nimage: nginx\nports: [80]\ncommand: [run]\nscale: {schedule: []}\n"
                   "resources: {memory_mb: 0, timeout_seconds: 0}\n");
    // Zero memory and timeout values are left out, unlike a scale min of 0. The empty schedule
    // list is sent as [], which keeps it distinct from a file that has no schedule at all.
    EXPECT_EQ(Json(Config(c)).dump(),
              R"({"image":"nginx","command":["run"],"ports":[80],"scale_schedule":[]})");

    File x = make("xaas", "python", "main");
    x.FileName = "job.py";
    // The older single trigger, set by hand here, ends up in the flat trigger_type and schedule
    // fields.
    x.Trigger = Trigger{"schedule", "@daily", ""};
    EXPECT_EQ(Json(Config(x)).dump(),
              R"({"filename":"job.py","handler":"main","trigger_type":"schedule","schedule":"@daily"})");
    File caasHandler = make("caas", "", "ignored");
    // A handler has no meaning for caas, so it is dropped even when the File holds one.
    EXPECT_FALSE(Config(caasHandler).Handler);
}

TEST(ProjectFileMapping, TriggerSpecsAndQueueStream) {
    File none = Parse("name: shop\ntype: faas\nruntime: python\n");
    // Without triggers in the file the result is unset rather than an empty list.
    EXPECT_FALSE(TriggerSpecs(none));
    EXPECT_EQ(QueueStream(none), "");

    File f = Parse(
        "name: shop\ntype: faas\nruntime: python\ntriggers:\n"
        "  - {type: queue, stream: old, enabled: false}\n"
        "  - {type: schedule, name: nightly, cron: '@daily'}\n"
        "  - {type: queue, stream: jobs, delivery: {concurrency: 2}}\n");
    auto specs = TriggerSpecs(f);
    ASSERT_TRUE(specs);
    ASSERT_EQ(specs->size(), 3u);
    EXPECT_EQ(Json(specs->at(0)).dump(), R"({"type":"queue","enabled":false,"config":{"stream":"old"}})");
    // An enabled value that the file leaves out stays out of the spec, while the explicit false
    // above is passed on.
    EXPECT_EQ(Json(specs->at(2)).dump(),
              R"({"type":"queue","config":{"delivery":{"concurrency":2},"stream":"jobs"}})");
    // The first queue entry is disabled, so its stream "old" is passed over in favour of "jobs".
    // The type is queue as well, although an enabled schedule trigger stands before that entry.
    EXPECT_EQ(QueueStream(f), "jobs");
    EXPECT_EQ(f.TriggerType(), "queue");
}

TEST(ProjectFileMapping, MainFileAndHandlerName) {
    struct Case {
        File f;
        const char* main;
        const char* handler;
    };
    File xaasDefault = make("xaas", "python");
    File xaasFile = make("xaas", "ruby", "start");
    xaasFile.FileName = "bin/job.rb";
    // For faas the handler splits at the dot: "app.run" gives app.py and run. An empty file part
    // falls back to main, and an empty function part keeps the whole text as the handler. A
    // runtime that is not known gets the .py ending. For xaas the file name is used as it stands,
    // folder included, and the handler is not split.
    const Case cases[] = {
        {make("faas", "python", "app.run"), "app.py", "run"},
        {make("faas", "python", "run"), "run.py", "run"},
        {make("faas", "python", ".run"), "main.py", "run"},
        {make("faas", "python", "app."), "app.py", "app."},
        {make("faas", "nolang"), "main.py", "handler"},
        {make("faas", "go"), "main.go", "handler"},
        {xaasDefault, "main.py", "handler"},
        {xaasFile, "bin/job.rb", "start"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MainFile(c.f), c.main) << c.f.Type << " " << c.f.Runtime << " " << c.f.Handler;
        EXPECT_EQ(HandlerName(c.f), c.handler) << c.f.Type << " " << c.f.Runtime << " " << c.f.Handler;
    }
}

TEST(ProjectFileMapping, Diff) {
    ConfigInput want;
    want.Handler = "app.run";
    want.TriggerType = "http";
    want.MemoryMB = 128;
    want.MinScale = 0;
    // Fields left unset in want, such as Image, are not compared, so they cannot show up as
    // changes.
    want.ScaleSchedule = std::vector<zelk::api::ScaleScheduleRow>{{"0 9 * * *", 2}, {"0 18 * * *", 0}};
    want.Command = std::vector<std::string>{"a", "b"};
    want.EnvVars = std::map<std::string, std::string>{{"A", "1"}};

    // Nothing differs: empty trigger type reads as http, extra blanks in a cron do not count,
    // variables only the project has are kept without a change.
    auto same = Diff(want, have(R"({"handler":"app.run","memory_mb":128,"min_scale":0,
        "scale_schedule":[{"cron":"0  9 * * *","min_scale":2},{"cron":"0 18 * * *","min_scale":0}],
        "command":["a","b"],"env_vars":{"A":"1","B":"2"}})"));
    EXPECT_TRUE(same.Names.empty());
    EXPECT_TRUE(same.Changed.Empty());

    auto d = Diff(want, have(R"({"handler":"main","trigger_type":"queue",
        "scale_schedule":[{"cron":"0 18 * * *","min_scale":0},{"cron":"0 9 * * *","min_scale":2}],
        "command":["a"],"env_vars":{"A":"2","B":"2"}})"));
    // Values missing on the project side count as different, even against a wanted min of 0, and
    // the same schedule rows in another order count as a change too.
    EXPECT_EQ(d.Names, (std::vector<std::string>{"handler", "trigger_type", "memory_mb", "min_scale",
                                                 "scale_schedule", "command", "env"}));
    // The change carries the merged map, not just the altered entry: A takes the file's value 1
    // over the project's 2, and B is kept from the project.
    EXPECT_EQ(Json(d.Changed.EnvVars).dump(), R"({"A":"1","B":"2"})");
    EXPECT_EQ(d.Changed.MemoryMB, 128);
    EXPECT_FALSE(d.Changed.Image);

    auto hidden = Diff(want, have(R"({"handler":"app.run","memory_mb":128,"min_scale":0,
        "scale_schedule":[{"cron":"0 9 * * *","min_scale":2},{"cron":"0 18 * * *","min_scale":0}],
        "command":["a","b"],"env_vars_hidden":true})"));
    // With the project's variables hidden there is nothing to compare with, so the name says so
    // and no variables are put into the change.
    EXPECT_EQ(hidden.Names, (std::vector<std::string>{"env (hidden)"}));
    EXPECT_FALSE(hidden.Changed.EnvVars);
}
