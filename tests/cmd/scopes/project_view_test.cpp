/*
 * Checks the text and JSON in which a project is shown. JSON documents are parsed into the API
 * types, as a server reply would be, and then passed to the label functions or to the detail view
 * that combines them. Small documents probe one label at a time, while a fully filled project
 * covers the complete table and the JSON output. Expected strings are compared exactly, so a
 * change of wording, spacing or member order shows up here.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <sstream>

#include "cmd/scopes/project_view.hpp"
#include "support/test_app.hpp"
#include "util/json.hpp"
#include "util/timefmt.hpp"

using zelk::Json;
using namespace zelk::cmd;
using namespace zelk::api;

namespace {

// Ages such as "3h ago" are measured from the current time, so the fixtures need timestamps that
// move with the clock; a fixed date would make the expected text go stale.
std::string ago(std::chrono::seconds s) {
    return zelk::util::formatRFC3339(std::chrono::system_clock::now() - s);
}

// Fills the optional parts so that their rows appear in the table. The numbers differ on purpose
// between neighbours, for example latest version 7 against deployed version 6, so a mix-up of the
// two would be visible.
Project fullProject() {
    using namespace std::chrono;
    // The stop lies 50 hours back, which is two days and two hours and prints as "2d ago". The
    // primary region is listed second, so the table has to reorder the regions.
    std::string doc = R"({"id":"01HZX3K9V8QW4T7M2N5P6R8S0A","name":"shop","slug":"shop","service_type":"faas",
      "runtime":"python","runtime_version":"3.12","description":"The shop","knative_region_id":"r1",
      "region":{"id":"r1","name":"eu-west"},
      "config":{"handler":"app.run","filename":"app.py","cpu":"250m","memory_mb":256,"timeout_seconds":30,
        "trigger_type":"queue","queue_stream":"orders","min_scale":1,"max_scale":5,"scale_to_zero":true,
        "scale_schedule":[{"cron":"0 9 * * 1-5","min_scale":2}],"custom":"kept"},
      "endpoint_url":"https://shop.example.test",
      "latest_version":{"id":"v7","number":7,"build_status":"building"},
      "latest_deployment":{"status":"active","version":{"number":6}},
      "runtime_eol":"2028-10-31",
      "runtime_patch":{"state":"update_available","level":"critical","deadline_at":"2026-05-01T12:30:00Z",
        "deployed":true,"current":{"tag":"3.12-p1"},"latest":{"tag":"3.12-p2"},"pending":["p2"],
        "pin":{"id":"p1","tag":"3.12-p1","available":false,"by":"zelk"}},
      "stopped":{"at":")" + ago(hours(50)) + R"(","by":{"id":"u1","name":"Ann"},"reason":"over budget","level":"organization"},
      "warm_scale":{"applied":2,"applied_at":")" + ago(minutes(5)) + R"("},
      "deploy_strategy":"blue_green","placement":"global",
      "global":{"mode":"ha","primary_region_id":"r2","regions":[
        {"region_id":"r1","region_name":"eu-west","role":"secondary","in_dns":true},
        {"region_id":"r2","region_name":"us-east","role":"primary","in_dns":false}]},
      "created_at":")" + ago(hours(3)) + R"("})";
    return Json::parse(doc).get<Project>();
}

// Deadlines are expected as UTC clock times, so the tests must not depend on the time zone of the
// machine.
class UTC : public ::testing::Test {
protected:
    // Members are constructed before SetUp runs, so tzset there already finds the new TZ value.
    zelk::test::EnvGuard tz{"TZ", "UTC"};
    void SetUp() override { tzset(); }
    void TearDown() override { tzset(); }
};

using ProjectView = UTC;

}  // namespace

// The Printer gets both the project and a callback that fills the table; for the table format the
// rows come from the callback.
TEST_F(ProjectView, DetailTable) {
    Project p = fullProject();
    std::ostringstream out;
    zelk::output::Printer pr(&out, "table");
    pr.Print(p, [&](zelk::output::TableWriter& t) { projectDetail(t, p); });
    // Values start three spaces after the longest label, here "Deploy strategy:", so a longer
    // label would shift each row. The pin is marked unavailable and set by zelk, which adds both
    // remarks to the patch row. Only eu-west is in DNS, hence 1 of 2, and us-east leads the Global
    // row as primary. The Region row names just the home region, as the others have a row of their
    // own.
    EXPECT_EQ(out.str(),
              "Name:              shop\n"
              "ID:                01HZX3K9V8QW4T7M2N5P6R8S0A\n"
              "Type:              faas\n"
              "Runtime:           python 3.12\n"
              "Handler:           app.run\n"
              "File:              app.py\n"
              "Runtime EOL:       2028-10-31\n"
              "Runtime patch:     update available (critical), 3.12-p1 → 3.12-p2, deadline 2026-05-01 12:30, "
              "pinned to 3.12-p1 (no longer offered: the next deploy uses the newest) by Zelk after a failed migration\n"
              "Region:            eu-west\n"
              "Global:            ha, us-east (primary), eu-west; 1 of 2 in DNS\n"
              "URL:               https://shop.example.test\n"
              "Stopped:           by Ann for the organization 2d ago: over budget\n"
              "Trigger:           queue orders\n"
              "Resources:         cpu 250m, 256 MB, timeout 30s\n"
              "Scale:             1..5, scales to zero, min set by the timed warmer\n"
              "Timed warmer:      0 9 * * 1-5 → 2 (organization time zone); 2 kept warm now (set 5m ago)\n"
              "Deploy strategy:   blue-green\n"
              "Latest version:    v7 (build building)\n"
              "Deployment:        active v6\n"
              "Description:       The shop\n"
              "Created:           3h ago\n");
}

// A container project gets an Image row in place of Runtime, Handler and File. Optional rows such
// as Stopped or Deployment vanish without data, whereas the basic ones stay and show "-".
TEST_F(ProjectView, DetailOfAMinimalContainerProject) {
    // The config is an empty array instead of an object, and it has to parse as a configuration
    // with nothing set.
    Project p = Json::parse(R"({"id":"1","name":"web","service_type":"caas","config":[]})").get<Project>();
    zelk::output::TableWriter t;
    projectDetail(t, p);
    std::ostringstream out;
    t.Render(out);
    EXPECT_EQ(out.str(),
              "Name:        web\n"
              "ID:          1\n"
              "Type:        caas\n"
              "Image:       -\n"
              "Region:      -\n"
              "URL:         -\n"
              "Trigger:     http\n"
              "Resources:   -\n"
              "Scale:       0..-\n"
              "Created:     - ago\n");
}

// For JSON the project itself is serialized, so the table rows play no part in the output.
TEST_F(ProjectView, DetailJSON) {
    Project p = fullProject();
    std::ostringstream out;
    zelk::output::Printer pr(&out, "json");
    pr.Print(p, [&](zelk::output::TableWriter& t) { projectDetail(t, p); });
    Json got = Json::parse(out.str());
    // The configuration prints as the server sent it, unknown members included.
    EXPECT_EQ(got["config"]["custom"], "kept");
    // The input has only the number 7; the label is added on output.
    EXPECT_EQ(got["latest_version"]["label"], "v7");
    EXPECT_EQ(got["runtime_patch"]["pin"].dump(),
              R"({"id":"p1","tag":"3.12-p1","available":false,"by":"zelk"})");
    EXPECT_EQ(got["stopped"]["by"].dump(), R"({"id":"u1","name":"Ann"})");
    std::vector<std::string> keys;
    for (auto& [k, v] : got.items()) keys.push_back(k);
    // The keys are compared as a list, so their order counts as well as their presence. It is the
    // order of the input document, and a new member has to be added here at its place.
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "id", "name", "slug", "service_type", "runtime", "runtime_version",
                        "description", "knative_region_id", "region", "config", "endpoint_url",
                        "latest_version", "latest_deployment", "runtime_eol", "runtime_patch",
                        "stopped", "warm_scale", "deploy_strategy", "placement", "global",
                        "created_at"}));
}

// Covers the short labels, where missing data falls back to another field or to "-".
TEST_F(ProjectView, ProjectLabels) {
    auto project = [](const char* json) { return Json::parse(json).get<Project>(); };
    struct Case { const char* json; const char* runtime; const char* region; };
    // The long image name is cut to 39 characters plus an ellipsis, 40 in all, and a blank image
    // counts as none. Without a region object the plain id r9 is shown. With three global regions,
    // the home region is followed by the number of the others, "eu +2".
    const Case cases[] = {
        {R"({"service_type":"caas","config":{"image":"registry.example.test/team/very-long-image-name:1.2.3"}})",
         "registry.example.test/team/very-long-im…", "-"},
        {R"({"service_type":"caas","config":{"image":" "}})", "-", "-"},
        {R"({"service_type":"faas","runtime":"nodejs","knative_region_id":"r9"})", "nodejs", "r9"},
        {R"({"service_type":"faas","region":{"id":"r1","name":"eu"},"knative_region_id":"r1",
            "global":{"mode":"ha","regions":[{"region_id":"r1"},{"region_id":"r2"},{"region_id":"r3"}]}})",
         "-", "eu +2"},
    };
    for (const auto& c : cases) {
        Project p = project(c.json);
        EXPECT_EQ(runtimeLabel(p), c.runtime) << c.json;
        EXPECT_EQ(regionLabel(p), c.region) << c.json;
    }
    // A project placed globally but without region details gets a hint at the command that shows
    // them.
    EXPECT_EQ(globalLabel(project(R"({"name":"shop","placement":"global"})")),
              "yes (zelk projects global shop)");
    // Primaries go ahead of other regions, and b, second in the input, is placed before a. A
    // missing mode reads "-".
    EXPECT_EQ(globalLabel(project(R"({"global":{"regions":[{"region_name":"a","role":"primary"},
        {"region_name":"b","role":"primary","in_dns":true},{"region_name":"c"}]}})")),
              "-, b (primary), a (primary), c; 1 of 3 in DNS");

    // With no schedule the warmer is off, yet containers still kept warm are reported; without an
    // applied count that part is dropped.
    EXPECT_EQ(warmLabel(project(R"({"warm_scale":{"applied":2}})")), "off; 2 kept warm now");
    EXPECT_EQ(warmLabel(project(R"({"warm_scale":{}})")), "off");
}

TEST_F(ProjectView, ConfigAndStopLabels) {
    auto cfg = [](const char* json) { return Json::parse(json).get<ProjectConfig>(); };
    struct Case { const char* json; const char* trigger; const char* resources; const char* scale; };
    // An absent number and a zero are different: no maximum gives "0..-" while a maximum of 0
    // gives "0..0", and a timeout of 0 is still printed. The trigger defaults to http. A
    // scale_to_zero of false adds no text.
    const Case cases[] = {
        {"{}", "http", "-", "0..-"},
        {R"({"trigger_type":"schedule","schedule":"@daily","memory_mb":256})", "schedule @daily", "256 MB", "0..-"},
        {R"({"trigger_type":"queue","cpu":"1","timeout_seconds":0,"min_scale":0,"max_scale":0})",
         "queue ", "cpu 1, timeout 0s", "0..0"},
        {R"({"trigger_type":"topic","min_scale":2,"max_scale":9,"scale_to_zero":false})", "topic", "-", "2..9"},
        {R"({"min_scale":1,"max_scale":3,"scale_to_zero":true,"scale_schedule":[{"cron":"* * * * *","min_scale":1}]})",
         "http", "-", "1..3, scales to zero, min set by the timed warmer"},
    };
    for (const auto& c : cases) {
        ProjectConfig pc = cfg(c.json);
        EXPECT_EQ(triggerLabel(pc), c.trigger) << c.json;
        EXPECT_EQ(resourcesLabel(pc), c.resources) << c.json;
        EXPECT_EQ(scaleLabel(pc), c.scale) << c.json;
    }

    auto stop = [](const std::string& json) { return Json::parse(json).get<ProjectStop>(); };
    std::string at = ago(std::chrono::hours(3));
    // A platform stop names no person. Otherwise the organization is the default level, an empty
    // user name is left out, and the age and the reason appear only if present.
    EXPECT_EQ(stopLabel(stop(R"({"level":"platform","reason":"abuse","at":")" + at + R"("})")),
              "by the platform 3h ago: abuse");
    EXPECT_EQ(stopLabel(stop(R"({"by":{"id":"u","name":""}})")), "by the organization");
    EXPECT_EQ(stopLabel(stop(R"({"by":{"id":"u","name":"Bo"},"reason":"x"})")), "by Bo for the organization: x");
}

TEST_F(ProjectView, PatchAndLifecycleLabels) {
    auto state = [](const char* json) { return Json::parse(json).get<RuntimePatchState>(); };
    struct Case { const char* json; const char* want; };
    // With pending patches an arrow leads to the latest image; with an empty list only the current
    // one is named, even though t2 is known. The digest stands in for a missing tag, and the pin
    // id for a missing pin tag.
    const Case cases[] = {
        {R"({"state":"up_to_date","deployed":true})", "up to date"},
        {R"({"state":"not_deployed"})", "not deployed, not deployed"},
        {R"({"state":"behind","pending":["x"],"latest":{"digest":"sha256:ab"}})", "behind, an older image → sha256:ab"},
        {R"({"state":"behind","pending":[],"current":{"digest":"sha256:cd"},"latest":{"tag":"t2"}})", "behind, sha256:cd"},
        {R"({"state":"pinned","deployed":true,"pin":{"id":"p9","available":true}})", "pinned, pinned to p9"},
        {R"({"state":"s","deployed":true,"deadline_at":"soon"})", "s, deadline soon"},
    };
    for (const auto& c : cases) EXPECT_EQ(patchStateLabel(state(c.json)), c.want) << c.json;

    EXPECT_EQ(patchTime(""), "");
    EXPECT_EQ(patchTime("next week"), "next week");
    // 23:59:59 at +02:00 is 21:59:59 in UTC, and the seconds are cut off, not rounded. Text that
    // is no timestamp passes through unchanged.
    EXPECT_EQ(patchTime("2026-05-01T23:59:59+02:00"), "2026-05-01 21:59");

    // A runtime without lifecycle data is passed as null and gives an empty label.
    EXPECT_EQ(lifecycleLabel(nullptr), "");
    struct LC { RuntimeLifecycle l; const char* want; };
    // The state decides which dates matter. An active runtime shows its sunset if it has one and
    // the deprecation date only otherwise, so the row with both prints "active, sunset s". A state
    // without special wording, such as beta, is printed alone and its dates are ignored.
    const LC lcs[] = {
        {{.State = "deprecated", .DeprecatedAt = "2026-01-01", .SunsetAt = "2026-06-01",
          .Replacement = "python 3.13", .Notice = "move soon"},
         "deprecated since 2026-01-01, sunset 2026-06-01: use python 3.13 (move soon)"},
        {{.State = "active", .DeprecatedAt = "d", .SunsetAt = "s"}, "active, sunset s"},
        {{.State = "active", .DeprecatedAt = "d"}, "active, deprecated from d"},
        {{.State = "sunset", .SunsetAt = "s"}, "sunset since s"},
        {{.State = "orphaned", .SunsetAt = "s"}, "orphaned (left its source), sunset s"},
        {{.State = "beta", .SunsetAt = "s"}, "beta"},
    };
    for (const auto& c : lcs) EXPECT_EQ(lifecycleLabel(&c.l), c.want) << c.want;
}
