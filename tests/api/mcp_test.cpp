// The MCP records: lifetimes read from raw values, read-only tools and the permission keys
// tools need, and the lookup of a connected client.
#include <gtest/gtest.h>

#include "api/client.hpp"
#include "api/errors.hpp"
#include "api/mcp/mcp.hpp"
#include "support/fake_api.hpp"

using namespace zelk;
using namespace zelk::api;

namespace {

// Reads the record from literal JSON, so a check can tell a member that is left out from one that
// is null.
MCPInfo infoOf(const std::string& text) { return Json::parse(text).get<MCPInfo>(); }

}  // namespace

TEST(MCPLifetimes, FlexDaysAndDefaults) {
    struct Case {
        const char* raw;
        int64_t days;
    };
    // Quoted numbers are trimmed and read like plain ones, while words, booleans and a number past
    // 64 bits come out as 0 instead of failing. The lift to at least one day holds for positive
    // fractions: 0.5 gives 1, but -2.5 gives 0.
    for (const auto& c : std::vector<Case>{
             {"30", 30},
             {"\" 30 \"", 30},
             {"0", 0},
             {"null", 0},
             {"\"never\"", 0},
             {"true", 0},
             {"99999999999999999999", 0},
             // A fraction keeps its whole days and at least one: it never means "no expiry".
             {"30.5", 30},
             {"0.5", 1},
             {"\"7.9\"", 7},
             {"-2.5", 0},
         })
        EXPECT_EQ(flexDays(Json::parse(c.raw)), c.days) << c.raw;

    // A lifetime that is left out means 30 days, an explicit null means 0. Reading both the same
    // way would break one of these two lines.
    EXPECT_EQ(infoOf("{}").DefaultDays(), 30);
    EXPECT_EQ(infoOf(R"({"default_token_lifetime":null})").DefaultDays(), 0);
    EXPECT_EQ(infoOf(R"({"default_token_lifetime":"14"})").DefaultDays(), 14);
    EXPECT_EQ(infoOf(R"({"default_token_lifetime":30.5})").DefaultDays(), 30);
    // Each element follows the rule for single values: "30" is read as 30, 0 stays 0 and 0.5
    // becomes 1.
    EXPECT_EQ(infoOf(R"({"token_lifetimes":[7,"30",0,0.5]})").Lifetimes(), (std::vector<int64_t>{7, 30, 0, 1}));
    // A value that is no list gives no lifetimes, not an error.
    EXPECT_TRUE(infoOf(R"({"token_lifetimes":null})").Lifetimes().empty());
    EXPECT_TRUE(infoOf(R"({"token_lifetimes":{"a":1}})").Lifetimes().empty());
}

TEST(MCPTools, ReadOnlyGroupsAndScopes) {
    // Tool b carries its hint as the text "true", which does not count as read-only. Tool c is
    // read-only but names no usable permission.
    auto cat = Json::parse(R"({"data":[
        {"name":"a","group":"projects","permissions":["projects.view | projects.manage"],"annotations":{"readOnlyHint":true}},
        {"name":"b","group":"projects","permissions":[" logs.view ","projects.view"],"annotations":{"readOnlyHint":"true"}},
        {"name":"c","group":"Ops","permissions":["", "|x"],"annotations":{"readOnlyHint":true}},
        {"name":"d","group":"deployments","permissions":["projects.deploy"]}],
        "groups":["projects","deployments"]})")
                   .get<MCPToolCatalog>();
    std::vector<std::string> ro;
    for (const auto& t : cat.ReadOnlyTools()) ro.push_back(t.Name);
    EXPECT_EQ(ro, (std::vector<std::string>{"a", "c"}));
    // Of the alternatives around "|" the first is taken and trimmed, so tool a needs projects.view
    // and not projects.manage. Tool c adds nothing, because "" and "|x" both have an empty first
    // alternative.
    EXPECT_EQ(ScopesFor(cat.ReadOnlyTools()), std::vector<std::string>{"projects.view"});
    // Both tools ask for projects.view, yet it is listed once. logs.view loses its spaces and
    // stands first although tool a comes before b: the keys are in sorted order, not in the order
    // they were met.
    EXPECT_EQ(ScopesFor(cat.InGroups({"projects"})), (std::vector<std::string>{"logs.view", "projects.view"}));
    // Groups are matched in their exact letter case, so tool c in "Ops" is not found.
    EXPECT_TRUE(cat.InGroups({"ops"}).empty());
    EXPECT_TRUE(ScopesFor({}).empty());
}

TEST(MCPInfoRequest, NotSupportedAndBadBody) {
    test::FakeAPI fake;
    Client c = New({.APIURL = fake.APIURL(), .Token = "tok"});
    fake.On("GET", "/mcp", test::Reply::json(404, R"({"error":"not found"})"));
    try {
        GetMCPInfo(c, {});
        FAIL();
    } catch (const std::exception& e) {
        // A 404 from this address reaches the caller as ErrNotSupported, which is() finds in the
        // exception.
        EXPECT_TRUE(is(e, ErrNotSupported)) << e.what();
    }
    fake.On("GET", "/mcp", test::Reply::json(200, "{oops"));
    try {
        GetMCPInfo(c, {});
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()).rfind("decode GET /mcp: ", 0), 0u) << e.what();
    }
    fake.On("GET", "/mcp", test::Reply::json(200, R"({"endpoint":"https://c/mcp","extra":{"k":1},"default_token_lifetime":null})"));
    MCPInfo info = GetMCPInfo(c, {});
    EXPECT_EQ(info.Endpoint, "https://c/mcp");
    // Raw keeps members that the record has no field for.
    EXPECT_TRUE(info.Raw.Has("extra"));
    EXPECT_EQ(info.DefaultDays(), 0);
}
