// zelk projects patches and zelk projects patch apply|pin|unpin against the fake API (the
// not-supported case also for zelk runtimes patches).
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "support/command_test.hpp"
#include "support/fake_api.hpp"
#include "support/test_app.hpp"
#include "util/json.hpp"

using namespace zelk;
using test::Reply;

namespace {

// The id p1 is what turns "shop" on the command line into the /projects/p1/... paths registered
// below, and runtime and runtime_version are what later prints as "shop (php 8.3)".
const char* const kPatchProjects =
    R"({"data":[{"id":"p1","name":"shop","slug":"shop","service_type":"faas","runtime":"php","runtime_version":"8.3","config":{}}]})";

std::string dataAnswer(const Json& d) { return Json({{"data", d}}).dump(); }

Json patchJSON(const std::string& id, const std::string& tag, Json extra = Json::object()) {
    Json p = {{"id", id}, {"runtime", "php"}, {"version", "8.3"}, {"tag", tag}, {"level", "normal"}, {"in_feed", true}};
    // Keys in extra replace the defaults above and new keys are added, so {{"level", "critical"}}
    // turns a normal patch into a critical one while the other defaults stay.
    p.update(extra);
    return p;
}

// Local times under a fixed zone, on the fake API, with the project "shop" (php 8.3).
class RuntimePatchesTest : public test::LoggedInTest {
protected:
    // POSIX counts the offset westward, so "CET-1" puts local time ahead of UTC: the deadline
    // 2026-10-01T12:00:00Z must print as 13:00. As a member, the guard sets TZ while the fixture
    // is being built, before SetUp runs.
    test::EnvGuard tz{"TZ", "CET-1"};  // one hour east of UTC, no daylight saving, here and under wine
    void SetUp() override {
        // The C library may keep the zone it read earlier, so TZ is read again here, before a
        // command formats a time; otherwise the expected hours could depend on the machine's own
        // zone.
        tzset();
        api.On("GET", "/projects", Reply::json(200, kPatchProjects));
    }
    void TearDown() override { tzset(); }
};

}  // namespace

// Compares the whole output of two full views, so a changed dash, line order or column width fails
// here. Widths follow the widest cell: LEVEL has room for "critical" in the first table and
// shrinks to "normal" in the second.
TEST_F(RuntimePatchesTest, ProjectView) {
    // Exactly 60 characters, which the REASON column still prints whole.
    const std::string reason60(60, 'a');
    // 11 characters with the newline plus 50 make 61, one too many. The newline becomes a space
    // and the cell keeps 59 characters ("first line " and 48 times b) plus the ellipsis, so it is
    // 60 wide again.
    const std::string reason61 = "first line\n" + std::string(50, 'b');
    // The ids tie the state to the patch list: current.id x1 puts "*" before the first row and
    // pin.id x2 puts "p" before the second. latest has a digest but no tag, so the digest stands
    // in for the label in the summary and in "Newest".
    Json state = {{"state", "update_available"}, {"level", "critical"}, {"deadline_at", "2026-10-01T12:00:00Z"},
                  {"deployed", true}, {"current", {{"id", "x1"}, {"tag", "8.3-r1"}}},
                  {"latest", {{"id", "x3"}, {"digest", "sha256:abc"}}}, {"pending", {"x2", "x3"}},
                  {"pin", {{"id", "x2"}, {"tag", "8.3-r2"}, {"available", true}}}};
    // Each patch brings its own edge cases. A published_at that does not parse is printed as it
    // came; an empty tag leaves the cell blank and its link line starts with a bare colon; a
    // reason of spaces counts as none and shows "-". Migration m1 has no patch_id, hence "onto -",
    // and only m1 has a message to put after the dash.
    Json view = {{"state", state},
                 {"patches", {patchJSON("x1", "8.3-r1", {{"reason", reason60}, {"url", "https://p/1"}}),
                              patchJSON("x2", "8.3-r2", {{"reason", reason61}, {"cves", {"CVE-1", "CVE-2"}},
                                                         {"published_at", "not a time"},
                                                         {"deadline_at", "2026-10-01T12:00:00Z"}}),
                              patchJSON("x3", "", {{"level", "critical"}, {"reason", "  "}, {"url", "https://p/3"}})}},
                 {"keep", 3},
                 {"auto_migrate", true},
                 {"migrations", {{{"id", "m1"}, {"trigger", "deadline"}, {"status", "failed"}, {"message", "boom"}},
                                 {{"id", "m2"}, {"trigger", "apply"}, {"patch_id", "x3"}, {"status", "done"}}}}};
    api.On("GET", "/projects/p1/runtime-patches", Reply::json(200, dataAnswer(view)));

    ASSERT_EQ(t.run({"projects", "patches", "shop"}), 0) << t.errText();
    EXPECT_EQ(t.outText(),
              "Project:         shop (php 8.3)\n"
              "Runtime patch:   update available (critical), 8.3-r1 → sha256:abc, deadline 2026-10-01 13:00, pinned to 8.3-r2\n"
              "Running:         8.3-r1\n"
              "Newest:          sha256:abc\n"
              "Deadline:        2026-10-01 13:00 (Zelk redeploys the project onto the newest patch then)\n"
              "\n"
              "    TAG      LEVEL      PUBLISHED    DEADLINE           CVES           REASON\n"
              "*   8.3-r1   normal     -            -                  -              " + reason60 + "\n"
              "p   8.3-r2   normal     not a time   2026-10-01 13:00   CVE-1, CVE-2   first line " + std::string(48, 'b') + "…\n"
              "             critical   -            -                  -              -\n"
              "8.3-r1: https://p/1\n"
              ": https://p/3\n"
              "Migration deadline onto -: failed — boom\n"
              "Migration apply onto x3: done\n"
              "* runs now, p pinned. `zelk projects patch apply` moves to the newest, `zelk projects patch pin` pins one.\n");

    // The running patch that is also the pinned one is marked "*"; without automatic migration
    // the deadline says so.
    state["pin"] = {{"id", "x1"}, {"available", false}, {"by", "zelk"}};
    // The view holds its own copy of the state, so the changed pin has to be assigned again. That
    // pin has no tag, which makes the summary fall back to its id, x1; available false and by
    // "zelk" add the two remarks after it.
    view["state"] = state;
    view["patches"] = {patchJSON("x1", "8.3-r1")};
    // Only the remark in brackets on the "Deadline" line depends on this; the date itself stays.
    view["auto_migrate"] = false;
    view["migrations"] = Json::array();
    api.On("GET", "/projects/p1/runtime-patches", Reply::json(200, dataAnswer(view)));
    // Drops the output captured from the first run, so that the comparison below sees the second
    // run alone.
    t.clear();
    // Here --project names the project, where the first run gave it as an argument; both must
    // reach the same view.
    ASSERT_EQ(t.run({"projects", "patches", "--project", "shop"}), 0) << t.errText();
    EXPECT_EQ(t.outText(),
              "Project:         shop (php 8.3)\n"
              "Runtime patch:   update available (critical), 8.3-r1 → sha256:abc, deadline 2026-10-01 13:00, "
              "pinned to x1 (no longer offered: the next deploy uses the newest) by Zelk after a failed migration\n"
              "Running:         8.3-r1\n"
              "Newest:          sha256:abc\n"
              "Deadline:        2026-10-01 13:00 (automatic migration is off)\n"
              "\n"
              "    TAG      LEVEL    PUBLISHED   DEADLINE   CVES   REASON\n"
              "*   8.3-r1   normal   -           -          -      -\n"
              "* runs now, p pinned. `zelk projects patch apply` moves to the newest, `zelk projects patch pin` pins one.\n");
}

// Tells apart two kinds of emptiness: no state and no patches gives one sentence instead of the
// view, while a state without patches still gives the key/value lines.
TEST_F(RuntimePatchesTest, ProjectViewWithoutStateOrPatches) {
    api.On("GET", "/projects/p1/runtime-patches",
           Reply::json(200, R"({"data":{"state":null,"patches":[],"keep":0,"auto_migrate":false,"migrations":[]}})"));
    ASSERT_EQ(t.run({"projects", "patches", "shop"}), 0) << t.errText();
    EXPECT_EQ(t.outText(),
              "Project:   shop\n"
              "No runtime patch concerns shop (a CaaS project, or its runtime version has no patches).\n");
    t.clear();
    // The JSON form has no such sentence: it prints the content of "data" without the envelope,
    // nulls and empty lists included, so a script finds the same keys whether or not patches
    // exist.
    ASSERT_EQ(t.run({"projects", "patches", "shop", "-o", "json"}), 0) << t.errText();
    EXPECT_EQ(t.outText(), "{\n  \"state\": null,\n  \"patches\": [],\n  \"keep\": 0,\n  \"auto_migrate\": false,\n"
                           "  \"migrations\": []\n}\n");

    // A state with an empty list: key/value lines, then the notes, no header; blank labels show "-".
    api.On("GET", "/projects/p1/runtime-patches",
           Reply::json(200, R"({"data":{"state":{"state":"current","deployed":false,"current":{"id":"x1"}},"patches":[],
             "migrations":[{"trigger":"apply","patch_id":"x9","status":"running"}]}})"));
    t.clear();
    ASSERT_EQ(t.run({"projects", "patches", "shop"}), 0) << t.errText();
    // The current patch has an id but no tag, and "Running" shows "-" rather than the id, unlike a
    // pin, which falls back to it. The answer also leaves out keep and auto_migrate, which must
    // not make the command fail.
    EXPECT_EQ(t.outText(),
              "Project:         shop (php 8.3)\n"
              "Runtime patch:   current, not deployed\n"
              "Running:         -\n"
              "Newest:          -\n"
              "Migration apply onto x9: running\n"
              "* runs now, p pinned. `zelk projects patch apply` moves to the newest, `zelk projects patch pin` pins one.\n");
}

// Covers the choice of the patch, the request sent for it and the report built from the answer.
// The command reads the patch list first and sends the PUT only once the given name matches a tag
// or an id in it.
TEST_F(RuntimePatchesTest, Pin) {
    api.On("GET", "/projects/p1/runtime-patches",
           Reply::json(200, dataAnswer({{"state", {{"state", "current"}, {"deployed", true}}},
                                  {"patches", {patchJSON("x1", "8.3-r1"), patchJSON("8.3-r1", "8.3-r2")}}})));
    api.On("PUT", "/projects/p1/runtime-patches/pin",
           Reply::json(202, R"({"data":{"state":"pinned","deployed":true,"current":{"tag":"8.3-r2"},
             "pin":{"id":"x1","tag":"8.3-r1","available":true}},
             "migration":{"id":"m1","trigger":"pin","status":"queued","patch_id":"x1","queued_deploy_id":"q7"}})"));

    // The tag of the first patch wins over the id of the second; the request carries the id,
    // and --no-deploy loses to an answer that redeploys.
    ASSERT_EQ(t.run({"projects", "patch", "pin", "shop", "8.3-r1", "--no-deploy"}), 0) << t.errText();
    // The PUT is the last request, so the command has asked for nothing more after it, and
    // --no-deploy has become "deploy": false.
    EXPECT_EQ(Json::parse(api.Last().Body), Json::parse(R"({"patch_id":"x1","deploy":false})"));
    EXPECT_EQ(t.errText(), "Pinned shop to 8.3-r1; redeploying the live version onto it.\n");
    // The state shows both sides of the move: 8.3-r2 still runs while the pin already names
    // 8.3-r1. The queued_deploy_id in the migration is what brings the closing sentence about q7.
    EXPECT_EQ(t.outText(),
              "Runtime patch:   pinned, 8.3-r2, pinned to 8.3-r1\n"
              "Migration:       m1 (pin, queued)\n"
              "Patch:           x1\n"
              "The version is built again on the patch first (queued deploy q7); `zelk projects patches` follows "
              "the migration.\n");

    // No migration in the answer means that nothing is redeployed, so the report below speaks of
    // the next deploy even though the request asked for one with "deploy": true.
    api.On("PUT", "/projects/p1/runtime-patches/pin", Reply::json(200, R"({"data":null,"migration":null})"));
    t.clear();
    // Stays set until the end of the test. With the project known from the environment, a single
    // argument is read as the patch; with two arguments the first is still the project.
    test::EnvGuard project{"ZELK_PROJECT", "shop"};
    // This time the patch is found by its id, yet the message names it by its tag, 8.3-r1.
    ASSERT_EQ(t.run({"projects", "patch", "pin", "x1", "-o", "json"}), 0) << t.errText();
    EXPECT_EQ(Json::parse(api.Last().Body), Json::parse(R"({"patch_id":"x1","deploy":true})"));
    EXPECT_EQ(t.errText(), "Pinned shop to 8.3-r1; the next deploy uses it.\n");
    // Null data and a null migration are left out of the JSON result, which leaves an empty
    // object.
    EXPECT_EQ(t.outText(), "{}\n");

    // An unknown patch is a usage error after the list was read, before anything changes.
    t.clear();
    // Matching is case-sensitive: "8.3-R1" differs from the tag "8.3-r1" only in one letter and is
    // refused.
    EXPECT_EQ(t.run({"projects", "patch", "pin", "shop", "8.3-R1"}), 2);
    // Only the first line is compared, which leaves the rest of the usage error free to change.
    EXPECT_EQ(t.errText().substr(0, t.errText().find('\n')),
              "Error: \"8.3-R1\" is not one of the patches shop can be pinned to: 8.3-r1, 8.3-r2");
    api.On("GET", "/projects/p1/runtime-patches", Reply::json(200, R"({"data":{"state":null,"patches":[]}})"));
    t.clear();
    EXPECT_EQ(t.run({"projects", "patch", "pin", "x1"}), 2);
    EXPECT_EQ(t.errText().substr(0, t.errText().find('\n')),
              "Error: \"x1\" is not one of the patches shop can be pinned to: -");
    // The two successful pins account for both requests, so neither refused name led to a PUT.
    EXPECT_EQ(api.Count("PUT", "/projects/p1/runtime-patches/pin"), 2);

    t.clear();
    // ZELK_PROJECT supplies the project but never the patch, so no argument at all is a usage
    // error, as are three.
    EXPECT_EQ(t.run({"projects", "patch", "pin"}), 2);
    t.clear();
    EXPECT_EQ(t.run({"projects", "patch", "pin", "a", "b", "c"}), 2);
}

// Follows one migration through its possible endings: started and left alone, awaited until
// active, awaited until failed, and already done without a deployment. Later registrations for the
// same route take the place of earlier ones, so the order of these steps matters.
TEST_F(RuntimePatchesTest, ApplyAndUnpin) {
    api.On("POST", "/projects/p1/runtime-patches/apply",
           Reply::json(202, R"({"data":{"id":"m1","trigger":"apply","status":"running","deployment_id":"d1"},
             "message":"Redeploying onto 8.3-r3."})"));
    ASSERT_EQ(t.run({"projects", "patch", "apply", "shop"}), 0) << t.errText();
    // Apply sends no body, since the newest patch needs no naming. That the POST is still the last
    // request also shows that without --wait the deployment is not polled.
    EXPECT_EQ(api.Last().Body, "");
    // The server's own message is passed on to standard error, which keeps standard output for the
    // result.
    EXPECT_EQ(t.errText(), "Redeploying onto 8.3-r3.\n");
    EXPECT_EQ(t.outText(),
              "Migration:   m1 (apply, running)\n"
              "Deployment d1 started. Follow it with `zelk status`.\n");

    // --wait follows the deployment and shows it.
    api.OnSeq("GET", "/projects/p1/deployments/d1",
              {Reply::json(200, R"({"data":{"id":"d1","status":"pending"}})"),
               Reply::json(200, R"({"data":{"id":"d1","status":"active"}})")});
    t.clear();
    ASSERT_EQ(t.run({"projects", "patch", "apply", "shop", "--wait"}), 0) << t.errText();
    // Each status the API reports becomes one progress line, pending and then active, and the
    // closing line comes only after the deployment is active.
    EXPECT_EQ(t.errText(),
              "Redeploying onto 8.3-r3.\n"
              "Patch migration: pending\n"
              "Patch migration: active\n"
              "shop runs the newest runtime patch.\n");
    EXPECT_EQ(t.outText(), "Migration:    m1 (apply, running)\nDeployment:   d1 active\n");

    // A failed deployment ends it: exit 6, nothing on standard output, no closing line.
    api.On("GET", "/projects/p1/deployments/d1", Reply::json(200, R"({"data":{"id":"d1","status":"failed"}})"));
    t.clear();
    EXPECT_EQ(t.run({"projects", "patch", "apply", "shop", "--wait", "-q"}), 6);
    EXPECT_EQ(t.outText(), "");
    // Searches for the closing line instead of comparing all of standard error, because the
    // failure still prints an error there, even with -q.
    EXPECT_EQ(t.errText().find("runs the newest"), std::string::npos);

    // A migration naming nothing to await: no further request, no deployment in the result.
    api.On("POST", "/projects/p1/runtime-patches/apply",
           Reply::json(202, R"({"data":{"id":"m2","trigger":"apply","status":"done"},"message":""})"));
    const int before = static_cast<int>(api.Requests().size());
    t.clear();
    ASSERT_EQ(t.run({"projects", "patch", "apply", "shop", "--wait", "-o", "json"}), 0) << t.errText();
    EXPECT_EQ(static_cast<int>(api.Requests().size()), before + 2);  // the project list and apply
    // The empty message in the answer prints no blank line, and a migration that is already done
    // still earns the closing line.
    EXPECT_EQ(t.errText(), "shop runs the newest runtime patch.\n");
    EXPECT_EQ(t.outText(), "{\n  \"migration\": {\n    \"id\": \"m2\",\n    \"trigger\": \"apply\",\n"
                           "    \"status\": \"done\"\n  }\n}\n");

    api.On("DELETE", "/projects/p1/runtime-patches/pin",
           Reply::json(200, R"({"data":{"state":"update_available","deployed":true,"current":{"tag":"8.3-r1"},
             "latest":{"tag":"8.3-r3"},"pending":["x3"]}})"));
    t.clear();
    ASSERT_EQ(t.run({"projects", "patch", "unpin", "shop"}), 0) << t.errText();
    EXPECT_EQ(t.errText(), "Unpinned shop: the next deploy uses the newest runtime patch.\n");
    // The summary is built from what the state has: no level, deadline or pin here, so none of
    // those parts appear, in contrast to the long line in ProjectView.
    EXPECT_EQ(t.outText(), "Runtime patch:   update available, 8.3-r1 → 8.3-r3\n");
}

TEST_F(RuntimePatchesTest, NotSupportedHelpAndFlags) {
    // No patch route is registered in this test, while SetUp still serves the project list. So
    // "shop" resolves, and the error comes from the patch request itself; for pin that is the
    // reading of the list, before "x" is looked up.
    for (auto args : std::vector<std::vector<std::string>>{{"projects", "patches", "shop"},
                                                          {"projects", "patch", "apply", "shop"},
                                                          {"projects", "patch", "pin", "shop", "x"},
                                                          {"projects", "patch", "unpin", "shop"},
                                                          {"runtimes", "patches"}}) {
        t.clear();
        EXPECT_EQ(t.run(args), 1) << args[1];
        EXPECT_EQ(t.errText(), "Error: not supported by this Zelk API\n") << args[1];
    }

    t.clear();
    // The bare group command prints its help and counts as success, not as a usage error.
    ASSERT_EQ(t.run({"projects", "patch"}), 0);
    EXPECT_NE(t.outText().find("Apply the newest runtime patch to a project, or pin / unpin one"), std::string::npos);
    EXPECT_NE(t.outText().find("unpin"), std::string::npos);
    t.clear();
    ASSERT_EQ(t.run({"projects", "patch", "apply", "--help"}), 0);
    EXPECT_NE(t.outText().find("(default 15m0s)"), std::string::npos) << t.outText();
}
