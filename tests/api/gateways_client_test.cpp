// The gateway client: answers read from their `data` member, the limit conversion of a
// gateway change, and the not-supported wrapper keeping the answer in the chain.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "api/client.hpp"
#include "api/errors.hpp"
#include "api/gateways/consumers.hpp"
#include "api/gateways/gateways.hpp"
#include "support/api_fixture.hpp"
#include "support/error_text.hpp"
#include "support/fake_api.hpp"
#include "util/json.hpp"

using namespace zelk;
using namespace zelk::api;
using test::errorText;
using test::FakeAPI;
using test::Reply;

namespace {

using GatewayClient = zelk::test::ApiTest;

}  // namespace

// The shape of the answer decides between an error and an empty result: a list at the top level
// fails to decode, while an object without data, or an empty body, gives default records.
TEST_F(GatewayClient, AnswersComeFromData) {
    api.On("GET", "/gateways", Reply::json(200, R"([{"id":"gw1"}])"));
    // rfind with position 0 can only match at the start, so this is a prefix test; the decoder's
    // own wording after it is left open.
    EXPECT_EQ(errorText([&] { ListGateways(client, ctx); }).rfind("decode GET /gateways: ", 0), 0u);

    api.On("GET", "/gateways/gw1", Reply::json(200, R"({"id":"gw1","host":"h"})"));
    EXPECT_EQ(GetGateway(client, ctx, "gw1").ID, "");  // a bare object is no answer

    api.On("DELETE", "/gateways/gw1/custom-domain", Reply::json(200, ""));
    // Both sides are compared as JSON, which covers every member the record writes.
    EXPECT_EQ(Json(RemoveGatewayDomain(client, ctx, "gw1")), Json(Gateway{}));

    api.On("GET", "/api-plans", Reply::json(200, R"({"meta":{}})"));
    EXPECT_TRUE(ListAPIPlans(client, ctx, "").empty());
}

TEST_F(GatewayClient, LimitChanges) {
    api.On("PATCH", "/gateways/gw1", Reply::json(200, R"({"data":{"id":"gw1"}})"));
    // The values are of two kinds: optional limits, which are converted, and plain JSON, which
    // goes out as it is. A burst of 0 is left out, so {10, 0} becomes {"average":10}, and an empty
    // optional is sent as null.
    UpdateGateway(client, ctx, "gw1",
                  {{"rate_limit", std::optional<GatewayLimit>(GatewayLimit{10, 0})},
                   {"burst_limit", std::optional<GatewayLimit>(GatewayLimit{5, 7})},
                   {"old_limit", std::optional<GatewayLimit>()},
                   {"description", Json("x")}});
    // Both bodies are parsed before comparing, so the order of the members does not matter.
    EXPECT_EQ(nlohmann::json::parse(api.Last().Body),
              nlohmann::json::parse(R"({"rate_limit":{"average":10},"burst_limit":{"average":5,"burst":7},
                  "old_limit":null,"description":"x"})"));
}

TEST_F(GatewayClient, WrappedMissingEndpointKeepsTheAnswer) {
    api.On("POST", "/api-keys/k1/revoke", Reply::json(404, R"({"message":"gone"})"));
    try {
        RevokeAPIKey(client, ctx, "k1");
        FAIL() << "no error";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "not supported by this Zelk API");
        EXPECT_TRUE(is(e, ErrNotSupported));
        // The wrapper replaces the text but must keep the server's answer in the chain, where the
        // status can still be read. ASSERT stops the test before the next line would use a null
        // pointer.
        ASSERT_NE(firstAPIError(e), nullptr);
        EXPECT_EQ(firstAPIError(e)->StatusCode, 404);
    }
    // For this call a 405 is not taken as a missing endpoint, although a 404 is.
    api.On("POST", "/api-keys/k1/revoke", Reply::json(405, R"({"message":"no"})"));
    try {
        RevokeAPIKey(client, ctx, "k1");
        FAIL() << "no error";
    } catch (const std::exception& e) {
        EXPECT_FALSE(is(e, ErrNotSupported));
    }
}
