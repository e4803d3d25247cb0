/*
 * Checks the waits and requests around runtime patches against a scripted HTTP server that stands
 * in for the API. A table drives the lookup of a patch by reference, and a second table drives the
 * migration wait, which may follow a queued deploy, a deployment, or first the one and then the
 * other. Each wait case starts a server of its own, scripts the answers, runs the call and then
 * compares result, error text, progress lines and request counts. The last test looks at the
 * bodies and queries sent and at how a 404 is reported.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "api/client.hpp"
#include "api/errors.hpp"
#include "api/runtimes/runtime_patches.hpp"
#include "support/error_text.hpp"
#include "support/fake_api.hpp"

using namespace std::chrono_literals;
using namespace zelk::api;
using zelk::test::FakeAPI;
using zelk::test::Reply;

namespace {

RuntimePatch patch(std::string id, std::string tag) {
    RuntimePatch p;
    p.ID = std::move(id);
    p.Tag = std::move(tag);
    return p;
}

// The version is fixed at 3 and the message at "m", so progress reads "building: m" and errors
// name "queued deploy v3". With the default empty deployment id the answer names no deployment to
// go on with.
Reply queued(const std::string& status, const std::string& deployment = "") {
    return Reply::json(200, R"({"data":{"id":"q1","version":3,"status":")" + status + R"(","message":"m","deployment_id":")" +
                                deployment + "\"}}");
}

Reply dep(const std::string& status) {
    return Reply::json(200, R"({"data":{"id":"d1","status":")" + status + R"("}})");
}

}  // namespace

// A reference is compared with the id and the tag of one patch before the next patch is looked at.
// That is why "8.3-r2" gives p1, whose tag it is, although the second patch has it as its id.
TEST(ProjectRuntimePatches, FindTakesIdOrTagInListOrder) {
    ProjectRuntimePatches r;
    r.Patches = {patch("p1", "8.3-r2"), patch("8.3-r2", "8.3-r3"), patch("p3", "8.3-r4")};
    const struct {
        std::string ref;
        const char* want;  // the id found; null: none
    } cases[] = {
        {"p1", "p1"},        // by id
        {"8.3-r4", "p3"},    // by tag
        {"8.3-r2", "p1"},    // the tag of the first beats the id of the second
        {"P1", nullptr},     // case counts
        {"8.3", nullptr},    // no prefix match
        {"", nullptr},
    };
    for (const auto& c : cases) {
        const RuntimePatch* got = r.Find(c.ref);
        if (!c.want) {
            EXPECT_EQ(got, nullptr) << c.ref;
        } else {
            ASSERT_NE(got, nullptr) << c.ref;
            EXPECT_EQ(got->ID, c.want) << c.ref;
        }
    }
    // A project without patches gives null too, so callers must test the pointer before using it.
    EXPECT_EQ(ProjectRuntimePatches{}.Find("p1"), nullptr);
}

// Each stage of a migration wait: which requests it sends, what it returns, how it fails.
TEST(WaitRuntimePatchMigration, Stages) {
    const struct {
        const char* name;
        RuntimePatchMigration migration;
        std::vector<Reply> queue;        // answers of the queued deploy, none: not scripted
        std::vector<Reply> deployment;   // answers of the deployment
        zelk::Duration timeout;
        int queueReads, deploymentReads;  // -1: at least one
        std::string error;                // "" for success, else the error's what() prefix
        std::vector<std::string> progress;
    } cases[] = {
        {"nothing to await", {.ID = "m1"}, {}, {}, {}, 0, 0, "", {}},
        {"deployment only", {.ID = "m1", .DeploymentID = "d1"}, {}, {dep("pending"), dep("active")}, {}, 0, 2, "",
         {"pending", "active"}},
        {"the deployment wins over the queued deploy",
         {.ID = "m1", .DeploymentID = "d1", .QueuedDeployID = "q1"}, {}, {dep("active")}, {}, 0, 1, "", {"active"}},
        {"queued deploy, then deployment", {.ID = "m1", .QueuedDeployID = "q1"},
         {queued("building"), queued("deployed", "d1")}, {dep("active")}, {}, 2, 1, "",
         {"building: m", "deployed", "active"}},
        {"queued deploy failed", {.ID = "m1", .QueuedDeployID = "q1"}, {queued("failed")}, {}, {}, 1, 0,
         "queued deploy v3 failed: m", {"failed: m"}},
        {"queued deploy runs out of time", {.ID = "m1", .QueuedDeployID = "q1"}, {queued("building")}, {}, 250ms,
         -1, 0, "timed out after 250ms waiting for queued deploy v3 (last status: building: m)", {"building: m"}},
        {"deployment runs out of time", {.ID = "m1", .QueuedDeployID = "q1"}, {queued("deployed", "d1")},
         {dep("pending")}, 250ms, 1, -1, "timed out after 250ms waiting for deployment d1 (last status: pending)", {"deployed", "pending"}},
        {"deployment failed", {.ID = "m1", .DeploymentID = "d1"}, {}, {dep("failed")}, {}, 0, 1,
         "deployment d1 failed", {"failed"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeAPI api;
        // A stage the case does not expect gets no route at all, so a stray request shows up in
        // the counts below.
        if (!c.queue.empty()) api.OnSeq("GET", "/projects/p1/queued-deploys/q1", c.queue);
        if (!c.deployment.empty()) api.OnSeq("GET", "/projects/p1/deployments/d1", c.deployment);
        auto client = New({.APIURL = api.APIURL()});
        std::vector<std::string> seen;
        // The 1ms interval keeps the cases fast. The timeout is left at its zero value except in
        // the two cases that must run out of time, which use 250ms.
        WaitOptions o{.Timeout = c.timeout, .Interval = 1ms,
                      .Progress = [&](const std::string& s) { seen.push_back(s); }};
        std::string err;
        std::optional<zelk::api::Deployment> got;
        try {
            got = WaitRuntimePatchMigration(client, {}, "p1", c.migration, o);
        } catch (const std::exception& e) {
            err = e.what();
        }
        if (c.error.empty()) {
            EXPECT_EQ(err, "");
            // Success without a read of the deployment must return an empty optional, as when the
            // migration names neither a deployment nor a queued deploy. In the other successful
            // cases the returned deployment is the one that became active.
            EXPECT_EQ(got.has_value(), c.deploymentReads != 0);
            if (got) {
                EXPECT_EQ(got->Status, "active");
            }
        } else {
            // Searching backwards from position 0 can match at the very start and nowhere else,
            // which makes this a prefix test.
            EXPECT_EQ(err.rfind(c.error, 0), 0u) << err;
        }
        // One look at the requests: one that a limit cut short may still arrive meanwhile.
        const auto requests = api.Requests();
        auto reads = [&](const std::string& path) {
            return static_cast<int>(std::count_if(requests.begin(), requests.end(), [&](const auto& r) {
                return r.Method == "GET" && r.Path == path;
            }));
        };
        const int q = reads("/projects/p1/queued-deploys/q1");
        const int d = reads("/projects/p1/deployments/d1");
        if (c.queueReads < 0) EXPECT_GE(q, 1); else EXPECT_EQ(q, c.queueReads);
        if (c.deploymentReads < 0) EXPECT_GE(d, 1); else EXPECT_EQ(d, c.deploymentReads);
        // The two counted paths must account for all requests, so a call to any other endpoint
        // fails the case.
        EXPECT_EQ(requests.size(), static_cast<size_t>(q + d));
        // A state that repeats is expected once: the case that times out on "building" lists a
        // single "building: m", however many polls fit into 250ms.
        EXPECT_EQ(seen, c.progress);
    }
}

TEST(RuntimePatchClient, RequestsAndNotSupported) {
    FakeAPI api;
    // The slash in the project id "p/1" has to travel as %2F. Sent as it is, it would split the id
    // into two path segments and miss this route.
    api.On("PUT", "/projects/p%2F1/runtime-patches/pin",
           Reply::json(202, R"({"data":null,"migration":{"id":"m1","trigger":"pin","status":"running"}})"));
    api.On("GET", "/runtime-patches", Reply::json(200, R"({"data":null,"feed":{"enabled":true},"keep":3})"));
    auto c = New({.APIURL = api.APIURL()});

    PatchPinned pin = PinRuntimePatch(c, {}, "p/1", "x1", false);
    EXPECT_EQ(zelk::Json::parse(api.Last().Body), zelk::Json::parse(R"({"patch_id":"x1","deploy":false})"));
    // A null "data" beside a migration means there is no new state yet, so State stays empty while
    // Migration is filled.
    EXPECT_FALSE(pin.State);
    ASSERT_TRUE(pin.Migration);
    EXPECT_EQ(pin.Migration->ID, "m1");

    RuntimePatchList l = ListRuntimePatches(c, {}, "php", "");
    // The empty second filter is left out of the query instead of being sent as an empty
    // parameter.
    EXPECT_EQ(api.Last().RawQuery, "runtime=php");
    EXPECT_TRUE(l.Patches.empty());
    EXPECT_EQ(l.Keep, 3);
    ListRuntimePatches(c, {}, "", "");
    EXPECT_EQ(api.Last().RawQuery, "");

    // Every patch endpoint reads a 404 as a server without runtime patches.
    for (auto call : std::initializer_list<std::function<void()>>{
             [&] { GetProjectRuntimePatches(c, {}, "p2"); }, [&] { ApplyRuntimePatch(c, {}, "p2"); },
             [&] { PinRuntimePatch(c, {}, "p2", "x", true); }, [&] { UnpinRuntimePatch(c, {}, "p2"); }}) {
        // No route is scripted for project p2, so these calls meet the 404 that the client turns
        // into this text.
        EXPECT_EQ(zelk::test::errorText(call), "not supported by this Zelk API");
    }
    // The list call has a 200 scripted above, so its route must be replaced before it can show the
    // same reading of a 404.
    api.On("GET", "/runtime-patches", Reply::json(404, R"({"message":"no route"})"));
    EXPECT_EQ(zelk::test::errorText([&] { ListRuntimePatches(c, {}, "", ""); }), "not supported by this Zelk API");
}
