// The project steps of the deploy road: the wanted global placement, its reconciliation, and
// project creation with its region and image rules.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "api/client.hpp"
#include "api/projects/projects_types.hpp"
#include "cmd/app/app.hpp"
#include "cmd/deploy_steps/deploy_project.hpp"
#include "cmd/root/errors.hpp"
#include "projectfile/file.hpp"
#include "support/fake_api.hpp"
#include "support/test_app.hpp"

using namespace zelk;
using test::FakeAPI;
using test::Reply;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// The names are what flags and files use, and the ids are what request bodies must carry: eu-1 is
// r1, us-1 is r2 and ap-1 is r3.
const char* kDeployProjectRegions =
    R"({"data":[{"id":"r1","name":"eu-1","is_active":true},{"id":"r2","name":"us-1","is_active":true},)"
    R"({"id":"r3","name":"ap-1","is_active":true}]})";

// The order of the members matters: client is initialized from api's address, so api has to be
// declared before it.
struct Fixture {
    FakeAPI api;
    api::Client client = api::New({.APIURL = api.APIURL(), .Token = "t", .Retries = -1});
    test::TestApp t;
    cmd::DeployOptions o;

    std::vector<std::string> calls() const {
        std::vector<std::string> out;
        for (const auto& r : api.Requests()) out.push_back(r.Method + " " + r.Path);
        return out;
    }
};

// The usage error text of f, or "" when it throws none.
template <class F>
std::string usage(F&& f) {
    // Only usageError is caught here. Another exception type escapes and fails the test, so it
    // cannot pass for a usage error with the same text.
    try {
        f();
    } catch (const cmd::usageError& e) {
        return e.what();
    }
    return "";
}

// A global project whose mode is ha, with primary r1 and regions r1 and r2. In the region list
// above these are eu-1 and us-1, so flags naming the two in that order describe no change.
api::Project globalProject() {
    api::Project p;
    p.ID = "p1";
    p.Name = "shop";
    p.ServiceType = "faas";
    p.Placement = "global";
    p.Global = api::ProjectGlobal{};
    p.Global->Mode = "ha";
    p.Global->PrimaryRegionID = "r1";
    p.Global->Regions.resize(2);
    p.Global->Regions[0].RegionID = "r1";
    p.Global->Regions[1].RegionID = "r2";
    return p;
}

}  // namespace

TEST(WantedGlobal, FlagsOverTheFile) {
    projectfile::File f;
    f.Global = projectfile::Global{{"eu-1", "us-1"}, "proximity"};
    cmd::DeployOptions o;
    // Without a file and without flags no global placement is wanted, and the result is empty.
    EXPECT_FALSE(cmd::wantedGlobal(nullptr, o));
    EXPECT_EQ(cmd::wantedGlobal(&f, o)->Mode, "proximity");

    // The flags replace the file's list instead of adding to it: us-1 is gone from the result.
    // Entries are trimmed, blank ones are dropped, and the mode is trimmed and lowercased, so " HA
    // " becomes "ha".
    o.globalRegions = {" ap-1 ", "", "eu-1"};
    o.globalMode = " HA ";
    auto w = cmd::wantedGlobal(&f, o);
    EXPECT_THAT(w->Regions, ElementsAre("ap-1", "eu-1"));
    EXPECT_EQ(w->Mode, "ha");

    struct Case {
        std::vector<std::string> regions;
        std::string mode;
        std::string error;
    };
    // Blank entries are dropped before counting, so the first row has one region and misses the
    // minimum of 2; the second has nine and exceeds the maximum of 8. In the last row a mode is
    // given but neither flags nor file list a region.
    const Case cases[] = {
        {{"eu-1", " "}, "",
         "a global project runs in at least 2 regions (--global-regions eu-1,us-1 or global.regions in zelk.yaml)"},
        {{"a", "b", "c", "d", "e", "f", "g", "h", "i"}, "", "a global project runs in at most 8 regions"},
        {{"a", "b"}, "fast", "unknown global mode \"fast\" (ha or proximity)"},
        {{}, "ha",
         "--global-mode needs a global project: list its regions with --global-regions or global.regions in zelk.yaml"},
    };
    for (const auto& c : cases) {
        cmd::DeployOptions bad;
        bad.globalRegions = c.regions;
        bad.globalMode = c.mode;
        EXPECT_EQ(usage([&] { cmd::wantedGlobal(nullptr, bad); }), c.error);
    }
}

TEST(SyncGlobal, ReorderedRegionsAndPrimaryAreOneUpdate) {
    Fixture f;
    f.api.On("GET", "/knative-regions", Reply::json(200, kDeployProjectRegions));
    f.api.On("PUT", "/projects/p1/global", Reply::json(200, R"({"data":{"mode":"ha"}})"));
    const api::Project p = globalProject();

    // The same regions, mode and primary: nothing is sent beyond the region list.
    f.o.globalRegions = {"eu-1", "us-1"};
    f.o.region = "eu-1";
    // False means that the project already matches and no update was sent.
    EXPECT_FALSE(cmd::syncGlobal({}, *f.t.app, f.client, p, nullptr, f.o));
    EXPECT_EQ(f.api.Count("PUT", "/projects/p1/global"), 0);

    // Another order counts as a change; --region on a global project moves the primary.
    f.o.globalRegions = {"US-1", "eu-1"};
    f.o.globalMode = "proximity";
    f.o.region = "us-1";
    EXPECT_TRUE(cmd::syncGlobal({}, *f.t.app, f.client, p, nullptr, f.o));
    // Names are matched without regard to case and sent as ids in the order given: US-1 gives r2
    // and eu-1 gives r1, so region_ids is ["r2","r1"]. The primary us-1 becomes r2. The message
    // below uses the server's spelling of the names.
    EXPECT_EQ(f.api.Last().Body, R"({"mode":"proximity","primary_region_id":"r2","region_ids":["r2","r1"]})");
    EXPECT_THAT(f.t.errText(),
                HasSubstr("Updating global project shop: mode proximity; regions us-1, eu-1; primary us-1\n"));

    // One region named by id and by name is refused before any change.
    f.o.globalRegions = {"r1", "EU-1"};
    // Both entries resolve to r1, so duplicates have to be looked for after the lookup and not in
    // the text as typed.
    EXPECT_EQ(usage([&] { cmd::syncGlobal({}, *f.t.app, f.client, p, nullptr, f.o); }),
              "region eu-1 is listed twice");
}

TEST(SyncGlobal, RegionalProjectCannotBecomeGlobal) {
    Fixture f;
    api::Project p;
    p.Name = "shop";
    f.o.globalRegions = {"eu-1", "us-1"};
    p.Placement = "regional";
    // The inner handler checks the message and throws the exception on, because EXPECT_THROW has
    // to see it to check its type.
    EXPECT_THROW(
        try { cmd::syncGlobal({}, *f.t.app, f.client, p, nullptr, f.o); } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(),
                         "project shop is a regional project; it cannot become global (create a new "
                         "project with global: in zelk.yaml)");
            throw;
        },
        Error);
    // An empty placement is read as an API that does not know global projects, so the advice
    // differs from the one for a regional project.
    p.Placement.clear();
    EXPECT_THROW(
        try { cmd::syncGlobal({}, *f.t.app, f.client, p, nullptr, f.o); } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(),
                         "this Zelk API has no global projects: remove global from zelk.yaml (and "
                         "--global-regions)");
            throw;
        },
        Error);
    // Both refusals come before the first request, even before the region list is read.
    EXPECT_TRUE(f.api.Requests().empty());
}

TEST(CreateProject, GlobalPlacementAndImageRules) {
    Fixture f;
    f.api.On("GET", "/knative-regions", Reply::json(200, kDeployProjectRegions));
    f.api.On("POST", "/projects", Reply::json(201, R"({"data":{"id":"p1","name":"web"}})"));

    projectfile::File file = projectfile::Parse("name: web\ntype: caas\nimage: nginx:1\nglobal:\n  regions: [eu-1, us-1]\n");
    // The flag wins over the file: nginx:2 is sent although the file says nginx:1. With no
    // --region the first listed region, eu-1, becomes the primary and is sent as r1. The file
    // names no mode, so the message shows ha while the body leaves the mode out.
    f.o.image = "nginx:2";
    cmd::createProject({}, *f.t.app, f.client, file, f.o);
    EXPECT_EQ(f.api.Last().Body,
              R"({"name":"web","service_type":"caas","knative_region_id":"r1","config":{"image":"nginx:2"},)"
              R"("placement":"global","region_ids":["r1","r2"]})");
    EXPECT_THAT(f.t.errText(), HasSubstr("Creating global project web (caas, mode ha) in eu-1 (primary), us-1\n"));

    f.o.image.clear();
    // For a global project --region picks the primary, which has to be one of the project's own
    // regions.
    f.o.region = "ap-1";
    EXPECT_EQ(usage([&] { cmd::createProject({}, *f.t.app, f.client, file, f.o); }),
              "the primary region ap-1 is not one of the global regions (eu-1, us-1)");

    // The image flag is still empty from the step above, so neither source provides an image.
    projectfile::File noImage = projectfile::Parse("name: web\ntype: caas\n");
    f.o.region = "eu-1";
    EXPECT_EQ(usage([&] { cmd::createProject({}, *f.t.app, f.client, noImage, f.o); }),
              "a caas project needs an image: set image in zelk.yaml or pass --image");
    projectfile::File faas = projectfile::Parse("name: fn\ntype: faas\nruntime: python\n");
    // An image given for a faas project is refused and not silently ignored.
    f.o.image = "nginx";
    EXPECT_EQ(usage([&] { cmd::createProject({}, *f.t.app, f.client, faas, f.o); }),
              "--image applies to caas projects; fn is faas");
    // The single POST is the successful creation at the top, so none of the three refused calls
    // reached the server.
    EXPECT_EQ(f.api.Count("POST", "/projects"), 1);
}
