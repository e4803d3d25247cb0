/*
 * Each test but the header one registers canned HTTP replies on a fake API by method and path,
 * then calls a client function for a project's triggers or their events. It checks the result or
 * the exception, and in several cases the exact request that went out. A reply has to be
 * registered before the call that uses it, and Last() has to be read before another call replaces
 * the request it shows. The header test skips HTTP and parses event JSON directly.
 */
#include <gtest/gtest.h>

#include "api/client.hpp"
#include "api/errors.hpp"
#include "api/triggers/triggers.hpp"
#include "cmd/trigger_views/triggers_print.hpp"
#include "support/api_fixture.hpp"
#include "support/error_text.hpp"
#include "support/fake_api.hpp"
#include "support/test_app.hpp"
#include "util/json.hpp"

using namespace zelk;
using zelk::test::FakeAPI;
using zelk::test::Reply;

namespace {

struct TriggersFixture : test::ApiFixture {
    TriggersFixture() : ApiFixture(Once) {}
};

}  // namespace

TEST(ReplaceTriggers, SendsSpecsInOrderAndReadsTheAnswer) {
    TriggersFixture f;
    f.api.On("PUT", "/projects/p1/triggers",
             Reply::json(200, R"({"data":[{"name":"hook","type":"webhook","url":"https://in/x","config":[]},
                                          {"name":"http","type":"http","primary":true,"config":{"a":1}}],
                                 "plan":{"workload":"w","public":true},
                                 "cleanup":[{"trigger":"old","message":"slot dropped"},{"trigger":"q"}]})"));
    // Enabled is set to false on purpose: it must reach the body as "enabled":false, while the
    // second spec leaves it unset and sends no such key.
    api::TriggerSpec hook{.Type = "webhook", .Name = "hook", .Enabled = false};
    hook.Config = Json{{"verify", "github"}};
    std::vector<api::TriggerSpec> specs{hook, {.Type = "http"}};

    auto list = api::ReplaceTriggers(f.client, f.ctx, "p1", specs);

    // The body is compared as text, so the order of the keys counts as well as the order of the
    // specs. The second spec shrinks to its type alone because its unset members are left out.
    EXPECT_EQ(f.api.Last().Body,
              R"({"triggers":[{"type":"webhook","name":"hook","enabled":false,"config":{"verify":"github"}},{"type":"http"}]})");
    ASSERT_EQ(list.Triggers.size(), 2u);
    EXPECT_EQ(list.Triggers[0].URL, "https://in/x");
    EXPECT_EQ(Json(list.Triggers[0]).at("config"), Json::object());  // a list reads as {}
    // Primary() goes by the flag and not by position: "http" comes second in the answer but is the
    // one marked primary.
    EXPECT_EQ(list.Primary()->Name, "http");
    EXPECT_TRUE(list.Plan.Public);

    // Only notes with a message print, in order; --quiet prints none.
    test::TestApp t;
    cmd::printTriggerCleanup(*t.app, list.Cleanup);
    EXPECT_EQ(t.errText(), "old: slot dropped\n");
    // Without this the line printed above would still be in the buffer and the quiet check would
    // fail.
    t.clear();
    t.app->Quiet = true;
    cmd::printTriggerCleanup(*t.app, list.Cleanup);
    EXPECT_EQ(t.errText(), "");
}

TEST(ReplaceTriggers, EmptyListAndOlderServer) {
    TriggersFixture f;
    f.api.On("PUT", "/projects/p1/triggers", Reply::json(200, R"({"data":null})"));
    auto list = api::ReplaceTriggers(f.client, f.ctx, "p1", {});
    // Replacing with no triggers still sends an explicit empty list, so the key is present even
    // when there is nothing in it.
    EXPECT_EQ(f.api.Last().Body, R"({"triggers":[]})");
    EXPECT_TRUE(list.Triggers.empty());
    // Written back as JSON, an answer without notes drops "cleanup" but keeps "triggers" as an
    // empty array, so readers can rely on that key.
    EXPECT_FALSE(Json(list).contains("cleanup"));
    EXPECT_EQ(Json(list).at("triggers"), Json::array());

    f.api.On("PUT", "/projects/p2/triggers", Reply::json(404, R"({"message":"Not Found"})"));
    try {
        api::ReplaceTriggers(f.client, f.ctx, "p2", {});
        // Reached only when the call returns without throwing; FAIL() then ends the test.
        FAIL();
    } catch (const std::exception& e) {
        // For the whole collection a 404 is taken to mean that the server lacks the route, not
        // that project p2 is unknown.
        EXPECT_TRUE(is(e, api::ErrNotSupported));
        EXPECT_STREQ(e.what(), "not supported by this Zelk API");
    }

    // Field errors pass through, so the caller can read the field names.
    f.api.On("PUT", "/projects/p3/triggers",
             Reply::json(422, R"({"message":"bad","errors":{"triggers.0.secrets.signing_secret":["required"]}})"));
    try {
        api::ReplaceTriggers(f.client, f.ctx, "p3", {});
        FAIL();
    } catch (const api::APIError& e) {
        EXPECT_EQ(e.StatusCode, 422);
        // The error key is one flat string with dots in it, not a path into nested objects.
        EXPECT_EQ(e.Errors.count("triggers.0.secrets.signing_secret"), 1u);
    }
}

TEST(Triggers, FindUpdateDelete) {
    TriggersFixture f;
    f.api.On("GET", "/projects/p1/triggers",
             Reply::json(200, R"({"data":[{"id":"t1","name":"nightly","type":"schedule"}]})"));
    // The name is trimmed before the match, so "  nightly " finds "nightly". The error below still
    // quotes the name as the caller typed it, spaces included.
    EXPECT_EQ(api::FindTrigger(f.client, f.ctx, "p1", "  nightly ").ID, "t1");
    try {
        api::FindTrigger(f.client, f.ctx, "p1", " nope ");
        FAIL();
    } catch (const api::NotFoundError& e) {
        EXPECT_STREQ(e.what(), "trigger \" nope \" not found");
    }

    // The type is never sent; a slash stays inside one segment; clean-up notes are kept.
    f.api.On("PATCH", "/projects/p1/triggers/a%2Fb",
             Reply::json(200, R"({"data":{"name":"a"},"cleanup":[{"trigger":"a","message":"m"}]})"));
    // Position 0 is a real value and has to be sent, so an unset position must stay distinct from
    // zero. Type is given here only to show that the update drops it.
    auto t = api::UpdateTrigger(f.client, f.ctx, "p1", "a/b",
                                {.Type = "http", .Position = 0});
    EXPECT_EQ(f.api.Last().Body, R"({"position":0})");
    ASSERT_EQ(t.Cleanup.size(), 1u);
    // The notes are there for the caller to print; they are not part of the trigger's own JSON.
    EXPECT_FALSE(Json(t).contains("cleanup"));

    // A 404 of a single trigger reads as an unknown trigger.
    f.api.On("DELETE", "/projects/p1/triggers/gone", Reply::json(404, "{}"));
    EXPECT_THROW(api::DeleteTrigger(f.client, f.ctx, "p1", "gone"), api::NotFoundError);
}

TEST(TriggerEvents, HeadersReadFromAnObjectOnly) {
    struct Case {
        std::string headers;
        std::map<std::string, std::string> want;
    };
    // A list is joined with ", " from the text of its items, so ["1",2,true] becomes "1, 2, true",
    // and a nested object is kept as compact JSON. The last three rows are not objects and give no
    // headers.
    const Case cases[] = {
        {R"({"A":"x","B":["1",2,true],"C":1.5,"D":null,"E":{"k":1}})",
         {{"A", "x"}, {"B", "1, 2, true"}, {"C", "1.5"}, {"D", ""}, {"E", R"({"k":1})"}}},
        {"null", {}},
        {R"(["a"])", {}},
        {R"("a")", {}},
    };
    for (const auto& c : cases) {
        auto e = Json::parse(R"({"id":"e1","size":3,"headers":)" + c.headers + "}").get<api::TriggerEvent>();
        EXPECT_EQ(e.Headers, c.want) << c.headers;
        // The size is still read when the headers have the wrong shape, so one odd member does not
        // lose the whole event.
        EXPECT_EQ(e.Size, 3);
    }
    api::TriggerEvent none = Json::parse(R"({"id":"e1"})").get<api::TriggerEvent>();
    EXPECT_FALSE(Json(none).contains("headers"));
    EXPECT_FALSE(Json(none).contains("body_text"));
}

TEST(TriggerEvents, ListQueryAndBulkReplay) {
    TriggersFixture f;
    f.api.On("GET", "/projects/p1/triggers/a%2Fb/events", Reply::json(200, R"([{"id":"e1"}])"));
    api::Page page;
    auto list = api::ListTriggerEvents(f.client, f.ctx, "p1", "a/b", {}, &page);
    ASSERT_EQ(list.size(), 1u);
    // Default options add no query at all, not even empty parameters.
    EXPECT_EQ(f.api.Last().RawQuery, "");
    f.api.On("POST", "/projects/p1/triggers/a%2Fb/events/replay", Reply::json(404, "{}"));
    // The 404 message names a trigger with stored events, and shows the name with its plain slash
    // although the path carries it as %2F.
    EXPECT_EQ(test::errorText([&] { api::ReplayTriggerEvents(f.client, f.ctx, "p1", "a/b", "failed"); }),
              "trigger with stored events \"a/b\" not found");
}
