#include <gtest/gtest.h>

#include "api/errors.hpp"
#include "api/lookups/lookups.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "support/api_fixture.hpp"
#include "support/fake_api.hpp"
#include "support/test_app.hpp"
#include "support/error_text.hpp"

using zelk::test::errorText;

using namespace zelk::api;
using zelk::test::FakeAPI;
using zelk::test::Reply;

namespace {

constexpr const char* kULID = "01HZX3K9V8QW4T7M2N5P6R8S0A";

struct LookupsFixture : zelk::test::ApiFixture {
    void projects(const std::string& list) {
        api.On("GET", "/projects", Reply::json(200, R"({"data":)" + list + "}"));
    }
};

}  // namespace

TEST(Lookups, LooksLikeULID) {
    EXPECT_TRUE(LooksLikeULID(kULID));
    EXPECT_TRUE(LooksLikeULID("01hzx3k9v8qw4t7m2n5p6r8s0a"));
    EXPECT_FALSE(LooksLikeULID("01HZX3K9V8QW4T7M2N5P6R8S0U"));  // U is not in the alphabet
    EXPECT_FALSE(LooksLikeULID("01HZX3K9V8QW4T7M2N5P6R8S0l"));
    EXPECT_FALSE(LooksLikeULID("01HZX3K9V8QW4T7M2N5P6R8S0"));   // 25
    EXPECT_FALSE(LooksLikeULID("01HZX3K9V8QW4T7M2N5P6R8S0AB"));
    EXPECT_FALSE(LooksLikeULID("01HZX3K9V8QW4T7M2N5P6R8S-A"));
}

TEST(Lookups, FindProjectByIdNameSlugAndCase) {
    LookupsFixture f;
    f.api.On("GET", std::string("/projects/") + kULID,
             Reply::json(200, std::string(R"({"data":{"id":")") + kULID + R"(","name":"byid"}})"));
    f.projects(R"([{"id":"1","name":"Shop","slug":"shop"},{"id":"2","name":"api","slug":"Shop"},
                  {"id":"3","name":"Ärger","slug":"aerger"}])");

    EXPECT_EQ(FindProject(f.client, f.ctx, kULID).Name, "byid");
    EXPECT_EQ(f.api.Count("GET", "/projects"), 0);  // one request for an id that exists

    struct Case { const char* ref; const char* id; };
    for (const Case& c : {Case{"Shop", "1"}, Case{"  api ", "2"}, Case{"aerger", "3"},
                          Case{"SHOP", "1"}, Case{"äRGER", "3"}, Case{"3", "3"}}) {
        EXPECT_EQ(FindProject(f.client, f.ctx, c.ref).ID, c.id) << c.ref;
    }
    // A slug is compared exactly only.
    EXPECT_EQ(errorText([&] { FindProject(f.client, f.ctx, " AERGER "); }),
              R"(project "AERGER" not found)");
    EXPECT_EQ(errorText([&] { FindProject(f.client, f.ctx, "   "); }), "no project given");
}

TEST(Lookups, FindProjectFallsBackOnlyOn404) {
    LookupsFixture f;
    std::string lower = "01hzx3k9v8qw4t7m2n5p6r8s0a";
    f.api.On("GET", "/projects/" + lower, Reply::json(404, R"({"message":"not found"})"));
    f.projects(R"([{"id":"9","name":")" + lower + R"("}])");
    EXPECT_EQ(FindProject(f.client, f.ctx, lower).ID, "9");

    f.api.On("GET", std::string("/projects/") + kULID, Reply::json(403, R"({"message":"forbidden"})"));
    try {
        FindProject(f.client, f.ctx, kULID);
        FAIL();
    } catch (const std::exception& e) {
        ASSERT_NE(firstAPIError(e), nullptr);
        EXPECT_EQ(firstAPIError(e)->StatusCode, 403);
    }
    EXPECT_EQ(f.api.Count("GET", "/projects"), 1);  // only the 404 went on to the list

    f.api.On("GET", "/projects", Reply::json(500, R"({"message":"boom"})"));
    EXPECT_NE(errorText([&] { FindProject(f.client, f.ctx, "x"); }).find("boom"), std::string::npos);
}

TEST(Lookups, FindProjectSearchesEveryPage) {
    LookupsFixture f;
    f.api.OnFunc("GET", "/projects", [](const zelk::test::Recorded& r) {
        if (r.Params("page").empty())
            return Reply::json(200, R"({"data":[{"id":"1","name":"first"}],"meta":{"current_page":1,"last_page":3}})");
        if (r.Params("page")[0] == "2")
            return Reply::json(200, R"({"data":[{"id":"2","name":"second"}],"meta":{"current_page":2,"last_page":3}})");
        return Reply::json(200, R"({"data":[{"id":"3","name":"Third"}],"meta":{"current_page":3,"last_page":3}})");
    });
    EXPECT_EQ(FindProject(f.client, f.ctx, "third").ID, "3");
    EXPECT_EQ(f.api.Count("GET", "/projects"), 3);
    EXPECT_EQ(errorText([&] { FindProject(f.client, f.ctx, "fourth"); }), R"(project "fourth" not found)");
    // An exact match ends the search: no later page can come before it.
    EXPECT_EQ(FindProject(f.client, f.ctx, "second").ID, "2");
    EXPECT_EQ(f.api.Count("GET", "/projects"), 8);
}

// The pages a lookup reads are held to the client's limit for an answer together: a server that
// announces pages without end has the lookup refused once they pass it.
TEST(Lookups, FindProjectReadsPagesWithinTheAnswerLimit) {
    LookupsFixture f;
    const std::string answer = R"({"data":[{"id":"1","name":"shop"}],"meta":{"last_page":1000000}})";
    f.api.On("GET", "/projects", Reply::json(200, answer));
    const Client c = f.client.WithBodyLimit(static_cast<int64_t>(10 * answer.size()));
    EXPECT_EQ(FindProject(c, f.ctx, "shop").ID, "1");
    EXPECT_EQ(f.api.Count("GET", "/projects"), 1);
    EXPECT_EQ(errorText([&] { FindProject(c, f.ctx, "SHOP"); }),
              "read GET /projects: the pages of the project list together are larger than the limit of " +
                  std::to_string(10 * answer.size()) + " bytes for one answer");
    EXPECT_EQ(f.api.Count("GET", "/projects"), 12);
}

// The list is read project by project: an exact match anywhere wins over a match in another
// letter case before it, across pages too, and a page that repeats the first counts for nothing.
TEST(Lookups, FindProjectKeepsThePassOrderWhileReadingAsItGoes) {
    LookupsFixture f;
    std::string empties;
    for (int i = 0; i < 200000; i++) empties += "{},";
    f.projects("[" + empties + R"({"id":"1","name":"SHOP"},)" + empties + R"({"id":"2","name":"x","slug":"shop"},)" +
               empties + R"({"id":"3","name":"shop"},{"id":"4","name":"Shop"}])");
    EXPECT_EQ(FindProject(f.client, f.ctx, "shop").ID, "2");
    EXPECT_EQ(FindProject(f.client, f.ctx, "sHoP").ID, "1");
    EXPECT_EQ(FindProject(f.client, f.ctx, "Shop").ID, "4");

    f.api.Reset();
    f.api.OnFunc("GET", "/projects", [](const zelk::test::Recorded& r) {
        std::string page = r.Params("page").empty() ? "1" : r.Params("page")[0];
        if (page == "1")
            return Reply::json(200, R"({"data":[{"id":"1","name":"API"},{"id":"2","name":"WEB"}],"meta":{"current_page":1,"last_page":3}})");
        if (page == "2")  // the first page again: a server that ignores the page asked for
            return Reply::json(200, R"({"data":[{"id":"5","name":"web"}],"meta":{"current_page":1,"last_page":3}})");
        return Reply::json(200, R"({"data":[{"id":"3","name":"api"}],"meta":{"current_page":3,"last_page":3}})");
    });
    EXPECT_EQ(FindProject(f.client, f.ctx, "api").ID, "1");
    EXPECT_EQ(FindProject(f.client, f.ctx, "web").ID, "2");
    EXPECT_EQ(f.api.Count("GET", "/projects"), 4);  // the repeat ends the list

    // A list that starts again counts from its new start; a match does not end the reading,
    // so a malformed answer or project after it still fails, and a bare list fails as before.
    struct Case { const char* answer; const char* want; };
    const Case cases[] = {
        {R"({"data":[{"id":"1","name":"shop"}],"data":[{"id":"2","name":"SHOP"}]})", "2"},
        {R"({"data":[{"id":"1","name":"shop"}],"data":null})", R"(project "shop" not found)"},
        {R"({"data":[{"id":"1","name":"shop"},{},{}],"x":)", "decode GET /projects: "},
        {R"({"data":[{"id":"1","name":"shop"},{"name":5}]})", "decode GET /projects: field name: "},
        {R"([{"id":"1","name":"shop"}])", "decode GET /projects: type must be object, but is array"},
    };
    for (const auto& c : cases) {
        f.api.Reset();
        f.api.On("GET", "/projects", Reply::json(200, c.answer));
        // The id found, or the error.
        std::string got = errorText([&] { throw zelk::Error(FindProject(f.client, f.ctx, "shop").ID); });
        EXPECT_EQ(got.rfind(c.want, 0), 0u) << c.answer << ": " << got;
    }
}

TEST(Lookups, PickRegion) {
    Region a{.ID = "r1", .Name = "eu-west", .IsActive = true};
    Region b{.ID = "r2", .Name = "us-east", .IsActive = false};
    Region c{.ID = "R3", .Name = "demo", .IsActive = true, .IsDemo = true};

    EXPECT_EQ(PickRegion({a, b}, "").ID, "r1");  // the one active region
    EXPECT_EQ(PickRegion({b, c}, "").ID, "R3");  // demo regions count when active
    EXPECT_EQ(errorText([&] { PickRegion({b}, ""); }), "no active region is available");
    EXPECT_EQ(errorText([&] { PickRegion({}, " "); }), "no active region is available");
    EXPECT_EQ(errorText([&] { PickRegion({c, b, a}, ""); }),
              "several regions are available (demo, eu-west): choose one with region in zelk.yaml or --region");

    EXPECT_EQ(PickRegion({a, b}, " us-east ").ID, "r2");  // inactive regions can be named
    EXPECT_EQ(PickRegion({a, b}, "r1").ID, "r1");
    EXPECT_EQ(PickRegion({a, b}, "EU-West").ID, "r1");
    EXPECT_EQ(errorText([&] { PickRegion({a, c}, "r3"); }), R"(region "r3" not found)");
}

TEST(Lookups, FindAndGetRegion) {
    LookupsFixture f;
    f.api.On("GET", "/knative-regions",
             Reply::json(200, R"({"data":[{"id":"r1","name":"eu","is_active":true},{"id":"r2","name":"us"}]})"));
    f.api.On("GET", "/knative-regions/r2", Reply::json(200, R"({"data":{"id":"r2","name":"us"}})"));
    EXPECT_EQ(FindRegion(f.client, f.ctx, "US").ID, "r2");
    EXPECT_EQ(FindRegion(f.client, f.ctx, "").ID, "r1");
    EXPECT_EQ(ListRegions(f.client, f.ctx).size(), 2u);
    EXPECT_EQ(GetRegion(f.client, f.ctx, "r2").Name, "us");

    // The list reads like every other list: bare too, and a bad row is a decode error.
    f.api.Reset();
    f.api.On("GET", "/knative-regions", Reply::json(200, R"([{"id":"r3","name":"ap"}])"));
    EXPECT_EQ(ListRegions(f.client, f.ctx).at(0).Name, "ap");
    f.api.Reset();
    f.api.On("GET", "/knative-regions", Reply::json(200, R"({"data":[{"id":"r4","name":5}]})"));
    EXPECT_EQ(errorText([&] { ListRegions(f.client, f.ctx); }).rfind("decode GET /knative-regions: ", 0), 0u);
}

TEST(Lookups, AppProjectUsesTheReference) {
    LookupsFixture f;
    zelk::test::TempDir d;
    zelk::test::EnvGuard cfg("ZELK_CONFIG", d.file("config.yaml").c_str());
    zelk::test::EnvGuard url("ZELK_API_URL", f.api.APIURL().c_str());
    zelk::test::EnvGuard tok("ZELK_TOKEN", "t");
    zelk::test::EnvGuard ctx("ZELK_CONTEXT", nullptr);
    zelk::test::EnvGuard env("ZELK_PROJECT", "from-env");
    f.projects(R"([{"id":"1","name":"from-env"},{"id":"2","name":"from-flag"}])");
    zelk::test::TestApp t;
    EXPECT_EQ(t.app->Project(f.ctx).second.ID, "1");
    t.app->ProjectRef = "from-flag";
    auto [client, project] = t.app->Project(f.ctx);
    EXPECT_EQ(project.ID, "2");
    EXPECT_EQ(client.get(), t.app->Client().get());
}
