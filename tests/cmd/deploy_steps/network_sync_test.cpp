/*
 * Checks how the network section of a project file is brought to the server. Each test stocks a
 * fake API with the current state, runs one sync and compares the recorded requests and the
 * progress lines on stderr. The flow under test is fixed: read the state, change the access mode
 * if it differs, add the missing callers, then remove those no longer listed. Since requests are
 * recorded in order, the tests can also pin that sequence and show where a failure stops it.
 */
#include <gtest/gtest.h>

#include "api/client.hpp"
#include "api/errors.hpp"
#include "api/projects/projects_types.hpp"
#include "cmd/deploy_steps/network_sync.hpp"
#include "projectfile/file.hpp"
#include "support/fake_api.hpp"
#include "support/test_app.hpp"

using namespace zelk;
using zelk::test::FakeAPI;
using zelk::test::Reply;

namespace {

// api comes before client because the client is built from its address. The constructor gives the
// project the id p1, which appears in the paths, and the name web, which appears in the messages.
struct NetworkSyncFixture {
    FakeAPI api;
    api::Client client = api::New({.APIURL = api.APIURL(), .Token = "t", .Retries = -1});
    test::TestApp t;
    api::Project project;
    projectfile::File file;
    NetworkSyncFixture() {
        project.ID = "p1";
        project.Name = "web";
    }
    void sync(const projectfile::File* f) { cmd::syncNetwork({}, *t.app, client, project, f); }
    // Each entry is method, path and body joined by spaces, so a request without a body ends in a
    // space. The expected strings have to keep that trailing space.
    std::vector<std::string> requests() const {
        std::vector<std::string> out;
        for (const auto& r : api.Requests()) out.push_back(r.Method + " " + r.Path + " " + r.Body);
        return out;
    }
};

// callers has three meanings to keep apart: nullopt says nothing about callers, an empty list asks
// for none, and a filled list is the complete wanted set.
projectfile::Network net(std::string access, std::vector<std::string> cidrs = {},
                         std::optional<std::vector<std::string>> callers = std::nullopt) {
    projectfile::Network n;
    n.Access = std::move(access);
    n.AllowCIDRs = std::move(cidrs);
    n.Callers = std::move(callers);
    return n;
}

}  // namespace

TEST(SyncNetwork, NothingWithoutSection) {
    NetworkSyncFixture f;
    f.sync(nullptr);
    // A file without a network section acts like no file at all: not even the current state is
    // read.
    f.sync(&f.file);
    EXPECT_TRUE(f.api.Requests().empty());
}

TEST(SyncNetwork, SameAllowListInAnotherOrderAndCallersCompleted) {
    NetworkSyncFixture f;
    f.api.On("GET", "/projects/p1/network",
             Reply::json(200, R"({"data":{"access_mode":"allowlist","allowed_cidrs":["10.0.0.0/8","1.2.3.4"],
                 "organization":"blue","callers":[{"caller":"old.blue"},{"caller":"api.other"}]}})"));
    f.api.On("POST", "/projects/p1/network/callers", Reply::json(201, R"({"data":{"caller":"shop.blue"}})"));
    f.api.On("DELETE", "/projects/p1/network/callers/old.blue", Reply::json(200, "{}"));
    // The ranges are those of the server in another order, which is no change, so no PUT follows.
    // " Shop " is trimmed, lowercased and completed with the organization to shop.blue, while
    // api.other already contains a dot and stays as it is.
    f.file.Network = net("allowlist", {"1.2.3.4", "10.0.0.0/8"}, std::vector<std::string>{" Shop ", "api.other"});
    f.sync(&f.file);
    // The new caller is allowed before the old one is removed, and api.other, present on both
    // sides, causes no request.
    EXPECT_EQ(f.requests(), (std::vector<std::string>{
                                "GET /projects/p1/network ",
                                R"(POST /projects/p1/network/callers {"caller":"shop.blue"})",
                                "DELETE /projects/p1/network/callers/old.blue ",
                            }));
    EXPECT_EQ(f.t.errText(), "Allowing shop.blue to call web\nRemoving old.blue from the callers of web\n");
}

TEST(SyncNetwork, AccessChangeThenCallersFromTheNewState) {
    struct Case {
        const char* name;
        projectfile::Network want;
        const char* put;  // expected PUT body, empty for none
    };
    // The server starts with an allowlist holding only 1.2.3.4. Listing that range twice counts as
    // a difference and is sent as written, so the comparison ignores order but not repetition. An
    // empty access mode leaves the server's setting alone.
    const Case cases[] = {
        {"mode differs", net("internal"), R"({"access_mode":"internal"})"},
        {"one range more", net("allowlist", {"1.2.3.4", "5.6.7.8"}),
         R"({"access_mode":"allowlist","allowed_cidrs":["1.2.3.4","5.6.7.8"]})"},
        {"range twice", net("allowlist", {"1.2.3.4", "1.2.3.4"}),
         R"({"access_mode":"allowlist","allowed_cidrs":["1.2.3.4","1.2.3.4"]})"},
        {"empty access keeps it", net(""), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NetworkSyncFixture f;
        f.api.On("GET", "/projects/p1/network",
                 Reply::json(200, R"({"data":{"access_mode":"allowlist","allowed_cidrs":["1.2.3.4"],"organization":"blue"}})"));
        // The reply to the PUT names another organization than the GET did. The caller a must then
        // become a.green; a.blue would show that the state read first was still in use.
        f.api.On("PUT", "/projects/p1/network",
                 Reply::json(200, R"({"data":{"access_mode":"x","organization":"green"}})"));
        f.api.On("POST", "/projects/p1/network/callers", Reply::json(201, "{}"));
        projectfile::Network want = c.want;
        want.Callers = {"a"};
        f.file.Network = want;
        f.sync(&f.file);
        auto puts = f.api.Requests("PUT", "/projects/p1/network");
        // This tests the first character, which is the terminator for an empty string, so the
        // branch runs only for rows that expect a PUT.
        if (*c.put) {
            ASSERT_EQ(puts.size(), 1u);
            EXPECT_EQ(puts[0].Body, c.put);
            EXPECT_EQ(f.api.Last().Body, R"({"caller":"a.green"})");
            EXPECT_EQ(f.t.errText(), "Access mode of web: " + want.Access + "\nAllowing a.green to call web\n");
        } else {
            EXPECT_TRUE(puts.empty());
            // No PUT was sent, so the organization from the GET still applies.
            EXPECT_EQ(f.api.Last().Body, R"({"caller":"a.blue"})");
        }
    }
}

TEST(SyncNetwork, FirstFailureEndsItQuietly) {
    NetworkSyncFixture f;
    f.t.app->Quiet = true;
    f.api.On("GET", "/projects/p1/network",
             Reply::json(200, R"({"data":{"access_mode":"public","organization":"blue","callers":[{"caller":"x.blue"}]}})"));
    f.api.On("POST", "/projects/p1/network/callers", Reply::json(403, R"({"message":"forbidden"})"));
    // Two callers are wanted and x.blue is not among them, which leaves work after the failing
    // request: a second POST and a DELETE.
    f.file.Network = net("", {}, std::vector<std::string>{"a", "b"});
    EXPECT_THROW(f.sync(&f.file), api::APIError);
    EXPECT_EQ(f.api.Count("POST", "/projects/p1/network/callers"), 1);
    // The 403 for the first caller ends the sync, so b is never tried and x.blue keeps its access.
    EXPECT_EQ(f.api.Count("DELETE", "/projects/p1/network/callers/x.blue"), 0);
    EXPECT_EQ(f.t.errText(), "");
}

TEST(SyncNetwork, EmptyCallersListRemovesEveryCaller) {
    NetworkSyncFixture f;
    f.api.On("GET", "/projects/p1/network",
             Reply::json(200, R"({"data":{"access_mode":"public","organization":"blue","callers":[{"caller":"x.blue"}]}})"));
    f.api.On("DELETE", "/projects/p1/network/callers/x.blue", Reply::json(200, "{}"));
    // The list is present but empty, unlike an omitted one, so every caller of the server is
    // surplus.
    f.file.Network = net("", {}, std::vector<std::string>{});
    f.sync(&f.file);
    EXPECT_EQ(f.api.Count("DELETE", "/projects/p1/network/callers/x.blue"), 1);
    EXPECT_EQ(f.t.errText(), "Removing x.blue from the callers of web\n");
}

TEST(SyncNetwork, CallersCompareWithoutRegardToCase) {
    struct Case {
        const char* name;
        const char* state;  // organization and callers of the server
        std::vector<std::string> file;
        std::vector<std::string> requests;  // after the GET
    };
    // In the first row shop becomes shop.Blue, which equals the stored shop.blue, so nothing is
    // sent. Without that rule the same caller would be added and then removed under its other
    // spelling. When a request is needed it keeps the server's spelling: shop.Blue in the POST,
    // Old.blue in the DELETE.
    const Case cases[] = {
        {"organisation spelled otherwise", R"("organization":"Blue","callers":[{"caller":"shop.blue"}])", {"shop"}, {}},
        {"caller spelled otherwise", R"("organization":"blue","callers":[{"caller":"Shop.Blue"}])", {"shop"}, {}},
        {"server stores its own spelling", R"("organization":"Blue","callers":[])", {"shop"},
         {R"(POST /projects/p1/network/callers {"caller":"shop.Blue"})"}},
        {"other callers still go", R"("organization":"Blue","callers":[{"caller":"Old.blue"},{"caller":"shop.blue"}])",
         {"shop"}, {"DELETE /projects/p1/network/callers/Old.blue "}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NetworkSyncFixture f;
        f.api.On("GET", "/projects/p1/network",
                 Reply::json(200, std::string(R"({"data":{"access_mode":"public",)") + c.state + "}}"));
        f.api.On("POST", "/projects/p1/network/callers", Reply::json(201, R"({"data":{"caller":"shop.blue"}})"));
        // The wildcard answers a DELETE for whichever caller, so a wrong removal shows up in the
        // compared list of requests.
        f.api.On("DELETE", "/projects/p1/network/callers/*", Reply::json(204, ""));
        f.file.Network = net("", {}, c.file);
        f.sync(&f.file);
        std::vector<std::string> want = {"GET /projects/p1/network "};
        want.insert(want.end(), c.requests.begin(), c.requests.end());
        // The whole list is compared, so an extra request fails the test just as a missing one
        // does.
        EXPECT_EQ(f.requests(), want);
    }
}
