/*
 * Checks how environment records, change requests and error answers pass through the client
 * against a fake server. The override test needs no server: it reads JSON into a record and writes
 * it back in two forms, one for the record and one for a request. The other tests register a route
 * on the fixture's fake API, call a client function with the fixture's client and context, then
 * look at the returned record, the last request body or the exception. A route has to be
 * registered before the call that uses it.
 */
#include <gtest/gtest.h>

#include "api/client.hpp"
#include "api/environments/environments.hpp"
#include "api/errors.hpp"
#include "support/api_fixture.hpp"
#include "support/fake_api.hpp"
#include "util/json.hpp"

using namespace zelk;
using zelk::test::FakeAPI;
using zelk::test::Reply;

namespace {

// Built as a local variable, and anew for each row of the mapping test, so routes and recorded
// requests do not carry over from one use to the next.
struct EnvironmentsFixture : test::ApiFixture {
    EnvironmentsFixture() : ApiFixture(Once) {}
};

}  // namespace

// Each input is read once and written twice, because the record form and the request form differ
// on purpose. The last row shows both differences: an empty env_vars object is dropped from the
// record but sent in a request, and env_vars_hidden stays in the record but is never sent.
TEST(EnvironmentOverrides, ReadAndWriteBack) {
    struct Case {
        const char* in;
        const char* record;   // the record's own JSON form
        const char* request;  // the form a change request sends
    };
    // null and an empty list both read as a record with nothing set. Variable values become text:
    // 1000000 turns into "1000000", true into "true" and an object into its compact JSON, while
    // null stays null. An env_vars list, unlike an empty object, leaves nothing to send.
    const Case cases[] = {
        {"null", "{}", "{}"},
        {"[]", "{}", "{}"},
        {R"({"env_vars":[],"cpu":"250m"})", R"({"cpu":"250m"})", R"({"cpu":"250m"})"},
        {R"({"env_vars":{"A":null,"B":1000000,"C":2.5,"D":true,"E":{"x":[1]},"F":"s"}})",
         R"({"env_vars":{"A":null,"B":"1000000","C":"2.5","D":"true","E":"{\"x\":[1]}","F":"s"}})",
         R"({"env_vars":{"A":null,"B":"1000000","C":"2.5","D":"true","E":"{\"x\":[1]}","F":"s"}})"},
        {R"({"env_vars":{},"scale_schedule":[],"env_vars_hidden":true,"min_scale":0})",
         R"({"min_scale":0,"scale_schedule":[],"env_vars_hidden":true})",
         R"({"env_vars":{},"min_scale":0,"scale_schedule":[]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        auto o = Json::parse(c.in).get<api::EnvironmentOverrides>();
        EXPECT_EQ(Json(o).dump(), c.record);
        EXPECT_EQ(api::overridesInput(o).dump(), c.request);
    }
    // An empty schedule and an empty variable map count as nothing set, although a request would
    // still carry them. A false switch counts as set, so emptiness depends on presence and not on
    // the value.
    EXPECT_TRUE(Json::parse(R"({"scale_schedule":[],"env_vars":{}})").get<api::EnvironmentOverrides>().Empty());
    EXPECT_FALSE(Json::parse(R"({"scale_to_zero":false})").get<api::EnvironmentOverrides>().Empty());
}

TEST(Environments, ChangeNeverSendsTheName) {
    EnvironmentsFixture f;
    // The space in "qa eu" must arrive as %20 within one path segment. The answer spells the name
    // differently, which shows that the returned record comes from the answer and not from the
    // argument.
    f.api.On("PATCH", "/projects/p1/environments/qa%20eu", Reply::json(200, R"({"data":{"name":"qa-eu"}})"));
    f.api.On("POST", "/projects/p1/environments", Reply::json(201, R"({"data":{"name":"dev"}})"));
    api::EnvironmentInput in{.Name = "renamed", .Position = 0};
    EXPECT_EQ(api::UpdateEnvironment(f.client, f.ctx, "p1", "qa eu", in).Name, "qa-eu");
    // The name given in the input is left out of a change, while position 0 is sent, so zero is
    // not taken for unset. Creating uses the same input type but does send the name.
    EXPECT_EQ(f.api.Last().Body, R"({"position":0})");
    api::CreateEnvironment(f.client, f.ctx, "p1", {.Name = "dev"});
    EXPECT_EQ(f.api.Last().Body, R"({"name":"dev"})");
}

TEST(Environments, ListAnswersAndOlderServer) {
    EnvironmentsFixture f;
    // A null data member reads as an empty list, and the abilities next to it are still taken.
    // Written back, the list must be [] and not null.
    f.api.On("GET", "/projects/p1/environments",
             Reply::json(200, R"({"data":null,"abilities":{"manage":true}})"));
    auto list = api::ListEnvironments(f.client, f.ctx, "p1");
    EXPECT_TRUE(list.Environments.empty());
    EXPECT_TRUE(list.Abilities.Manage);
    EXPECT_EQ(Json(list).at("environments"), Json::array());

    // A plain 404 on the listing means the server has no such endpoint, so it surfaces as
    // ErrNotSupported and not as a missing project.
    f.api.On("GET", "/projects/p2/environments", Reply::json(404, R"({"message":"Not Found"})"));
    try {
        api::ListEnvironments(f.client, f.ctx, "p2");
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_TRUE(is(e, api::ErrNotSupported));
    }
}

TEST(EnvironmentErr, Mapping) {
    struct Case {
        int status;
        const char* body;
        const char* want;
    };
    // The code decides, not the status: environment_not_found gives the named error with 404 and
    // with 422 alike. A 404 without that code, or with another one, means the endpoint is missing.
    const Case cases[] = {
        {404, R"({"message":"nope","code":"environment_not_found"})", "environment \"qa\" not found"},
        {422, R"({"message":"nope","code":"environment_not_found"})", "environment \"qa\" not found"},
        {404, R"({"message":"Not Found"})", "not supported by this Zelk API"},
        {404, R"({"message":"Not Found","code":"other"})", "not supported by this Zelk API"},
        {403, R"({"message":"This action is unauthorized."})", "GET"},  // unchanged APIError
    };
    // The handler that catches the exception tells which kind it was. "GET" is only a marker for
    // rows that expect an unchanged APIError, so a 404 that wrongly stayed an APIError would match
    // its status but fail on the marker.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EnvironmentsFixture f;
        f.api.On("GET", "/projects/p1/environments/qa", Reply::json(c.status, c.body));
        try {
            api::GetEnvironment(f.client, f.ctx, "p1", "qa");
            FAIL();
        } catch (const api::NotFoundError& e) {
            EXPECT_STREQ(e.what(), c.want);
            EXPECT_EQ(e.Kind, "environment");
        } catch (const api::APIError& e) {
            EXPECT_EQ(e.StatusCode, c.status);
            EXPECT_EQ(std::string(c.want), "GET");
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), c.want);
            EXPECT_TRUE(is(e, api::ErrNotSupported));
        }
    }
    // A null error pointer passes through as null, so the mapping can be applied without checking
    // first whether there was an error.
    EXPECT_EQ(api::environmentErr(nullptr, "qa"), nullptr);
}
