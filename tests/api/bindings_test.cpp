/*
 * Covers the bindings code from plain values up to requests against a fake server. The first tests
 * need no server: they decode settings, print them, and pick bindings and attachments by
 * reference. The BindingClientTest cases register a reply for a route, make the call, and then
 * check both the decoded result and the request the fake recorded last. Registering a route again
 * replaces its reply, so the order of On and call matters within a test.
 */
#include "api/bindings/bindings.hpp"

#include <gtest/gtest.h>

#include "api/client.hpp"
#include "api/errors.hpp"
#include "support/api_fixture.hpp"
#include "support/error_text.hpp"
#include "support/fake_api.hpp"
#include "util/json.hpp"

namespace zelk::api {
namespace {

using test::Reply;

// Each case goes through decoding and then String, so a setting dropped while decoding shows up as
// missing text. For example {"a":null,"b":2} keeps just b and prints "b=2", and 512.0 prints as
// 512.
TEST(BindingValuesTest, DecodingAndText) {
    struct Case {
        const char* name;
        const char* json;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"null", "null", ""},
        {"empty list", "[]", ""},
        {"any list", "[1,2]", ""},
        {"null member left out", R"({"a":null,"b":2})", "b=2"},
        {"kinds in key order", R"({"s":"x","n":512,"t":true,"o":{"z":1,"a":[1,"b"]},"h":0.5,"f":false})",
         R"(f=false, h=0.5, n=512, o={"a":[1,"b"],"z":1}, s=x, t=true)"},
        {"float without exponent", R"({"big":1e21,"whole":512.0})", "big=1000000000000000000000, whole=512"},
        {"byte order of keys", R"({"b":1,"B":2,"a":3})", "B=2, a=3, b=1"},
    };
    for (const auto& c : cases) {
        BindingValues v;
        Json::parse(c.json).get_to(v);
        EXPECT_EQ(v.String(), c.text) << c.name;
    }
    BindingValues bad;
    EXPECT_THROW(Json::parse("5").get_to(bad), std::exception);

    // A binding whose settings arrive as null or [] has none, and prints none.
    Binding b;
    Json::parse(R"({"id":"b1","name":"cache","type":"kv","status":"ready","settings":[],"details":null})").get_to(b);
    EXPECT_TRUE(b.Settings.empty());
    // Checks the exact output: members that hold nothing are left out, and usage_bytes appears
    // with its default of 0.
    EXPECT_EQ(Json(b).dump(), R"({"id":"b1","name":"cache","type":"kv","status":"ready","usage_bytes":0})");
}

// null gives the empty text, and object members come out in key order whatever order they had in
// the input.
TEST(BindingValueStringTest, Values) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"null", ""},    {"7", "7"},           {"-3", "-3"},     {"true", "true"}, {"0.5", "0.5"},
        {"1.25e2", "125"}, {"\"15s\"", "15s"}, {"[1,true]", "[1,true]"}, {R"({"b":1,"a":"x"})", R"({"a":"x","b":1})"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(BindingValueString(Json::parse(in)), want) << in;
}

// The status defaults to "ready", so a case names one just when it wants a deleted binding.
Binding binding(const std::string& id, const std::string& name, const std::string& status = "ready") {
    Binding b;
    b.ID = id;
    b.Name = name;
    b.Status = status;
    return b;
}

// An exact match on ID or name is looked for before one that ignores case. Among equally good
// matches the deleted state decides next, and then the position in the list.
TEST(PickBindingTest, References) {
    const std::vector<Binding> list = {binding("b1", "Cache"), binding("b2", "b1"), binding("B3", "orders")};
    auto id = [&](const std::string& ref, bool preferDeleted = false) {
        auto b = PickBinding(list, ref, preferDeleted);
        return b ? b->ID : std::string("none");
    };
    EXPECT_EQ(id("b1"), "b1");       // an id and another's name: the earlier one
    EXPECT_EQ(id("cache"), "b1");    // other case when nothing is exact
    EXPECT_EQ(id("b3"), "B3");       // an id ignoring case
    EXPECT_EQ(id("Orders"), "B3");
    EXPECT_EQ(id("nope"), "none");

    // Deleted and re-created: the live one wins, restore asks for the deleted one.
    const std::vector<Binding> again = {binding("old", "cache", "deleting"), binding("new", "cache"),
                                        binding("gone", "Files", "purging")};
    EXPECT_EQ(PickBinding(again, "cache")->ID, "new");
    EXPECT_EQ(PickBinding(again, "cache", true)->ID, "old");
    // Neither name matches "CACHE" exactly, so both match by ignoring case, and the live one is
    // still preferred.
    EXPECT_EQ(PickBinding(again, "CACHE")->ID, "new");
    // A deleted binding alone is still found, and an exact match beats a preferred one in other case.
    EXPECT_EQ(PickBinding(again, "files")->ID, "gone");
    EXPECT_EQ(PickBinding({binding("x", "cache", "deleting"), binding("y", "CACHE")}, "cache")->ID, "x");
}

TEST(PickAttachmentTest, References) {
    std::vector<BindingAttachment> list(2);
    list[0].ID = "At1";
    list[0].BindingID = "b1";
    list[1].ID = "at2";
    list[1].BindingID = "B2";
    // Sets the nested binding's name for the name lookups; list[0] has none and can be found by
    // its IDs alone.
    Json::parse(R"({"id":"B2","name":"Orders"})").get_to(list[1].Binding);
    auto id = [&](const std::string& ref) {
        auto a = PickAttachment(list, ref);
        return a ? a->ID : std::string("none");
    };
    EXPECT_EQ(id("At1"), "At1");
    EXPECT_EQ(id("at1"), "none");  // an attachment id only exactly
    // Binding IDs ignore case, unlike the attachment's own ID: "B1" finds the entry whose
    // BindingID is "b1".
    EXPECT_EQ(id("B1"), "At1");
    EXPECT_EQ(id("b2"), "at2");
    EXPECT_EQ(id("orders"), "at2");
    EXPECT_EQ(id("Orders"), "at2");
}

// Inside the tests, api means the fixture's fake server and not the enclosing namespace, because
// the member hides it.
struct BindingClientTest : test::ApiTest {
    BindingClientTest() : ApiTest(Once) {}
};

// An object where the available list belongs, or no data member at all, reads as an empty list. A
// real list with a bad element, as in [1], throws instead of dropping that element.
TEST_F(BindingClientTest, ProjectBindingsReadWhatHasTheExpectedShape) {
    api.On("GET", "/projects/p1/bindings", Reply::json(200, R"({"available":{"x":1},"secret":"zelk-bindings"})"));
    ProjectBindings pb = ProjectBindingsOf(client, ctx, "p1");
    EXPECT_TRUE(pb.Attachments.empty());
    EXPECT_TRUE(pb.Available.empty());
    // The attachments arrive under "data" but are written under "attachments".
    EXPECT_EQ(Json(pb).dump(), R"({"attachments":[],"available":[],"secret":"zelk-bindings"})");

    api.On("GET", "/projects/p1/bindings", Reply::json(200, R"({"data":[{"id":"a1","binding_id":"b1","project_id":"p1",
        "env_prefix":"","credential_mode":"dynamic"}],"available":[{"id":"b2","name":"db","type":"postgres","status":"ready"}]})"));
    pb = ProjectEnvironmentBindings(client, ctx, "p1", "staging");
    EXPECT_EQ(api.Last().RawQuery, "environment=staging");
    ASSERT_EQ(pb.Attachments.size(), 1u);
    EXPECT_TRUE(pb.Attachments[0].Dynamic());
    // The reply names no environment for this attachment, and it then counts as production.
    EXPECT_EQ(pb.Attachments[0].EnvironmentName(), "production");
    EXPECT_EQ(pb.Available.at(0).Name, "db");

    api.On("GET", "/projects/p1/bindings", Reply::json(200, R"({"available":[1]})"));
    EXPECT_THROW(ProjectBindingsOf(client, ctx, "p1"), std::exception);

    // Environment-scoped errors are mapped; without an environment a 404 stays an API error.
    api.On("GET", "/projects/p1/bindings", Reply::json(404, R"({"message":"nope","code":"environment_not_found"})"));
    // The same 404 reply gives two errors: with an environment in the call, its code
    // environment_not_found becomes a message naming "qa"; without one it stays an APIError.
    EXPECT_EQ(test::errorText([&] { ProjectEnvironmentBindings(client, ctx, "p1", "qa"); }),
              "environment \"qa\" not found");
    EXPECT_THROW(ProjectBindingsOf(client, ctx, "p1"), APIError);
    EXPECT_THROW(FindAttachment(client, ctx, "p1", "x"), APIError);
}

TEST_F(BindingClientTest, AttachSendsTheInlineBindingWithoutRegion) {
    // The slash in "p/1" has to be escaped as %2F, or it would split the project ID into two path
    // segments.
    api.On("POST", "/projects/p%2F1/bindings", Reply::json(201, R"({"data":{"id":"a1","binding_id":"b1","project_id":"p/1","env_prefix":""}})"));
    AttachBindingInput in{.Binding = CreateBindingInput{.Name = "c", .Type = "kv", .KnativeRegionID = "r1"}};
    BindingAttachment a = AttachBinding(client, ctx, "p/1", in);
    EXPECT_EQ(a.ID, "a1");
    EXPECT_EQ(in.Binding->KnativeRegionID, "r1");  // the caller's input is kept
    // The region is dropped from the body that is sent while the caller's struct keeps "r1", so
    // the same input can be used again.
    EXPECT_EQ(Json::parse(api.Last().Body), Json::parse(R"({"binding":{"name":"c","type":"kv"}})"));

    api.On("PATCH", "/projects/p%2F1/bindings/a%2F1", Reply::json(200, R"({"data":{"id":"a/1"}})"));
    UpdateAttachment(client, ctx, "p/1", "a/1", "");
    // An empty prefix is a value to set, so it must be sent as "" and not left out.
    EXPECT_EQ(api.Last().Body, R"({"env_prefix":""})");
}

TEST_F(BindingClientTest, StatusCredentialsUsageAndDeletion) {
    api.On("GET", "/bindings/b1/status", Reply::json(200, R"({"data":{"id":"b1","name":"c","status":"ready"},"health":"ok"})"));
    auto [b, h] = BindingStatus(client, ctx, "b1");
    EXPECT_EQ(b.Name, "c");
    // Health arrives as a bare string instead of an object and is read as unknown, with an empty
    // state. The next reply has good health but no data, and that throws, since there is no
    // binding to return.
    EXPECT_EQ(h.State, "");
    api.On("GET", "/bindings/b1/status", Reply::json(200, R"({"health":{"state":"ok"}})"));
    EXPECT_THROW(BindingStatus(client, ctx, "b1"), std::exception);

    api.On("GET", "/bindings/b1/credentials", Reply::json(200, R"({"data":{"env":{"URL":"redis://x","PORT":6379}}})"));
    // Every value becomes text, so the number 6379 is returned as "6379". An env sent as [] is an
    // empty map.
    EXPECT_EQ(BindingCredentials(client, ctx, "b1"),
              (std::map<std::string, std::string>{{"PORT", "6379"}, {"URL", "redis://x"}}));
    api.On("GET", "/bindings/b1/credentials", Reply::json(200, R"({"data":{"env":[]}})"));
    EXPECT_TRUE(BindingCredentials(client, ctx, "b1").empty());

    // An empty body with status 200 reads as no usage, and a last argument of 0 adds nothing to
    // the query.
    api.On("GET", "/bindings/b1/usage", Reply::json(200, ""));
    EXPECT_TRUE(BindingUsage(client, ctx, "b1", 0).empty());
    EXPECT_EQ(api.Last().RawQuery, "");

    Binding del;
    del.ID = "b1";
    // Deletion needs the name as well as the ID: the ID goes in the path and the name in the body
    // as the confirmation.
    del.Name = "cache";
    api.On("DELETE", "/bindings/b1", Reply::json(202, R"({"message":"deleted","data":{"id":"b1","status":"deleting"}})"));
    auto [gone, msg] = DeleteBinding(client, ctx, del);
    EXPECT_EQ(msg, "deleted");
    EXPECT_TRUE(gone.Deleted());
    EXPECT_EQ(api.Last().Body, R"({"confirm":"cache"})");
    api.On("DELETE", "/bindings/b1", Reply::json(202, R"({"message":5,"data":{"id":"b1","status":"deleting"}})"));
    // A message that is not a string is read as empty and does not fail a deletion the server has
    // accepted.
    EXPECT_EQ(DeleteBinding(client, ctx, del).second, "");
}

TEST_F(BindingClientTest, WaitBinding) {
    Binding b;
    b.ID = "b 1";
    b.Name = "db";
    b.Status = "ready";
    int calls = 0;
    WaitOptions o{.Interval = std::chrono::milliseconds(1), .Progress = [&](const std::string&) { calls++; }};
    EXPECT_EQ(WaitBinding(client, ctx, b, o).Status, "ready");
    // A binding already ready is returned as it is, with no request made and no progress reported.
    EXPECT_TRUE(api.Requests().empty());
    EXPECT_EQ(calls, 0);

    b.Status = "rotating";
    // The ID "b 1" is escaped as b%201. The two replies are served in turn: the first keeps the
    // wait going and the second, purging, ends it with an error.
    api.OnSeq("GET", "/bindings/b%201", {Reply::json(200, R"({"data":{"id":"b 1","name":"db","status":"rotating"}})"),
                                         Reply::json(200, R"({"data":{"id":"b 1","name":"db","status":"purging"}})")});
    Binding last;
    EXPECT_EQ(test::errorText([&] { WaitBinding(client, ctx, b, o, &last); }),
              "binding db failed: the binding is being deleted");
    // The last state seen is written through the pointer even though the call throws, so a caller
    // can still show it.
    EXPECT_EQ(last.Status, "purging");
    // One report for the whole wait, though rotating is seen twice: in the binding passed in and
    // in the first reply.
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace zelk::api
