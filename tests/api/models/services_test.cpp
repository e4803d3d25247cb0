// The model services client: the settings body, clearing settings, the lookup by reference,
// the body text of an invocation, the binding lookup and the GPU quota requests.
#include <gtest/gtest.h>

#include "api/client.hpp"
#include "api/errors.hpp"
#include "api/models/bindings.hpp"
#include "api/models/services.hpp"
#include "support/api_fixture.hpp"
#include "support/error_text.hpp"
#include "support/fake_api.hpp"
#include "util/json.hpp"

using namespace zelk::api;
using zelk::Json;
using zelk::test::errorText;
using zelk::test::FakeAPI;
using zelk::test::Reply;

namespace {

using Services = zelk::test::ApiTest;

}  // namespace

// A setting is either unset or present, and false, 0 and "" are present values.
TEST(ModelServiceSettings, OnlyPresentMembersAreWritten) {
    ModelServiceSettings s;
    EXPECT_TRUE(s.Empty());
    // False is a choice of its own here: it ends Empty() and has to reach the body.
    s.ScaleToZero = false;
    EXPECT_FALSE(s.Empty());
    EXPECT_EQ(Json(s).dump(), R"({"scale_to_zero":false})");

    // Empty() stays true with the Hub id, region and deploy flag filled in, so these do not count
    // as settings.
    CreateModelServiceInput in{.HubID = "org/m", .RegionID = "r1", .Deploy = false};
    EXPECT_TRUE(in.Empty());
    in.Settings.GPU = GPURequest{.Count = 1};
    in.Settings.Image = "";
    // The settings are written beside the input's own members, not under a member of their own.
    // The empty image is kept, and the text compared fixes the order of the members too.
    EXPECT_EQ(Json(in).dump(), R"({"hub_id":"org/m","knative_region_id":"r1","deploy":false,"gpu":{"count":1},"image":""})");
}

TEST(InvokeResult, BodyText) {
    // A JSON string is shown as its decoded text without quotes, and an object is indented by two
    // spaces with its members in the order they came and "<" left as it is. Null and an empty body
    // show nothing, and text that is not JSON is passed through unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {R"("hello\nworld")", "hello\nworld"},
        {R"({"b":[1,2],"a":"<x>"})", "{\n  \"b\": [\n    1,\n    2\n  ],\n  \"a\": \"<x>\"\n}"},
        {"null", ""},
        {"", ""},
        {"not json", "not json"},
    };
    for (const auto& [body, want] : cases) {
        InvokeResult r;
        // The bytes are set directly, because an empty body or "not json" could not be put there
        // by parsing an answer.
        r.Body.bytes = body;
        EXPECT_EQ(r.BodyText(), want) << body;
    }
    // The answer's body member keeps its JSON form, null included.
    auto r = Json::parse(R"({"status":200,"body":{"x":1}})").get<InvokeResult>();
    EXPECT_EQ(r.BodyText(), "{\n  \"x\": 1\n}");
    // The null is held as a JSON value but still shows as no text.
    EXPECT_EQ(Json::parse(R"({"body":null})").get<InvokeResult>().BodyText(), "");
}

TEST_F(Services, UpdateClearsOnlyClearableSettings) {
    api.On("PATCH", "/model-services/s1", Reply::json(200, R"({"id":"s1","status":"deploying"})"));
    ModelServiceSettings s;
    s.Port = 8080;
    s.MinScale = 0;
    // Port is both set to 8080 and named for clearing, and the clearing wins: the body carries
    // null for it. Image was never set and is cleared just the same, and min_scale goes out
    // although it is 0.
    UpdateModelService(client, {}, "s1", {"port", "image"}, s);
    EXPECT_EQ(Json::parse(api.Last().Body), Json::parse(R"({"min_scale":0,"port":null,"image":null})"));

    UpdateModelService(client, {}, "s1", {}, s);
    // With nothing to clear, the same settings send their port again, so the call before did not
    // change them.
    EXPECT_EQ(Json::parse(api.Last().Body), Json::parse(R"({"min_scale":0,"port":8080})"));

    // One name that cannot be cleared refuses the whole call, although image before it could be.
    // The count below stays at 2, so the check comes before any request.
    EXPECT_EQ(errorText([&] { UpdateModelService(client, {}, "s1", {"image", "cpu"}, s); }),
              "the setting cpu cannot be cleared");
    EXPECT_EQ(api.Count("PATCH", "/model-services/s1"), 2);
}

TEST_F(Services, FindFallsBackFromIdToTheList) {
    // A service name in the form of an id: it is tried as an id first, and must still be found by
    // name after the 404.
    const std::string ulidName = "01HZZZZZZZZZZZZZZZZZZZZZZZ";
    api.On("GET", "/model-services/" + ulidName, Reply::json(404, R"({"message":"not found"})"));
    api.On("GET", "/model-services", Reply::json(200, R"({"data":[
        {"id":"s1","name":")" + ulidName + R"("},
        {"id":"s2","name":"qwen","service_name":"qwen-svc"},
        {"id":"s3","name":"qwen"}]})"));
    EXPECT_EQ(FindModelService(client, {}, ulidName).ID, "s1");
    // Two services have this name, and the first in the list is taken without an error.
    EXPECT_EQ(FindModelService(client, {}, "qwen").ID, "s2");
    EXPECT_EQ(FindModelService(client, {}, "qwen-svc").ID, "s2");
    EXPECT_EQ(FindModelService(client, {}, "s3").ID, "s3");
    // The lookup reads the list without a region filter, so services of every region can be found.
    EXPECT_EQ(api.Last().RawQuery, "");
    // The reference is neither trimmed nor matched in another letter case, and the message repeats
    // it exactly as given.
    for (const char* ref : {"Qwen", " qwen"})
        EXPECT_EQ(errorText([&] { FindModelService(client, {}, ref); }),
                  std::string("model service \"") + ref + "\" not found");

    // The list still holds a service of this name, but an answer other than 404 must end the
    // lookup instead of being hidden by a match there.
    api.On("GET", "/model-services/" + ulidName, Reply::json(500, R"({"message":"boom"})"));
    EXPECT_NE(errorText([&] { FindModelService(client, {}, ulidName); }).find("500 boom"), std::string::npos);
}

TEST_F(Services, LogsAndListQueries) {
    api.On("GET", "/model-services/s1/logs", Reply::json(200, R"({"pods":[{"name":"p","ready":true,"logs":"x"}]})"));
    // A tail of 0 or less is left out of the query, and the number of lines is then up to the
    // server.
    EXPECT_EQ(ModelServiceLogs(client, {}, "s1", 0).size(), 1u);
    EXPECT_EQ(api.Last().RawQuery, "");
    ModelServiceLogs(client, {}, "s1", -3);
    EXPECT_EQ(api.Last().RawQuery, "");
    ModelServiceLogs(client, {}, "s1", 50);
    EXPECT_EQ(api.Last().RawQuery, "tail=50");

    api.On("GET", "/model-services", Reply::json(200, "5"));
    // The number 5 is valid JSON but no list, so the failure comes from reading the services and
    // its message says so. The region filter is checked on the same request.
    EXPECT_EQ(errorText([&] { ListModelServices(client, {}, "r1"); }).rfind("decode model services: ", 0), 0u);
    EXPECT_EQ(api.Last().RawQuery, "knative_region_id=r1");
}

// The list is walked in order, and the first binding that fits by id, alias, service id or service
// name is taken. No rule ranks above another.
TEST(ModelBindings, FindTakesTheFirstBindingMatchingAnyRule) {
    auto list = Json::parse(R"([
        {"id":"b1","alias":"EMBED","ai_model_service_id":"s1","service":{"id":"s1","name":"minilm"}},
        {"id":"b2","alias":"QWEN","ai_model_service_id":"s2","service":{"id":"s2","name":"embed"}},
        {"id":"b3","alias":"CHAT","ai_model_service_id":"s3"}])")
                    .get<std::vector<ModelBinding>>();
    // Aliases match in any letter case: qwen finds QWEN. "embed" fits the alias of b1 and the
    // service name of b2, and b1 comes first. b3 has no service record, so s3 must be found
    // through ai_model_service_id.
    const std::pair<const char*, const char*> cases[] = {
        {"b2", "b2"}, {"embed", "b1"},  // an alias wins only by coming first
        {"qwen", "b2"}, {"s3", "b3"}, {"minilm", "b1"}, {"chat", "b3"},
    };
    for (const auto& [ref, want] : cases) EXPECT_EQ(FindModelBinding(list, ref).ID, want) << ref;
    // Reversed, the same reference meets b2 first and its service name is enough.
    std::reverse(list.begin(), list.end());
    EXPECT_EQ(FindModelBinding(list, "embed").ID, "b2");
    EXPECT_EQ(errorText([&] { FindModelBinding(list, " b1"); }), R"(model binding " b1" not found)");
    // Letter case is ignored for aliases only: the service name minilm is not found as MINILM.
    EXPECT_EQ(errorText([&] { FindModelBinding(list, "MINILM"); }), R"(model binding "MINILM" not found)");
}

TEST_F(Services, ProjectModelsReadsBothLists) {
    api.On("GET", "/projects/p%2F1/models",
           Reply::json(200, R"({"data":{"data":[{"id":"b1"}]},"available":[{"id":"s1","name":"a"}]})"));
    // The bindings lie one level deeper than the available services: data holds an object with a
    // data list of its own.
    auto [bindings, available] = ProjectModels(client, {}, "p/1");
    ASSERT_EQ(bindings.size(), 1u);
    ASSERT_EQ(available.size(), 1u);

    api.On("PATCH", "/projects/p%2F1/models/b1", Reply::json(200, R"({"id":"b1"})"));
    // With both values unset the body is an empty object, so nothing is asked to change.
    UpdateModelBinding(client, {}, "p/1", "b1", std::nullopt, std::nullopt);
    EXPECT_EQ(api.Last().Body, "{}");
    // An empty alias and a false flag are set values and are sent, unlike the two unset ones
    // before.
    UpdateModelBinding(client, {}, "p/1", "b1", "", false);
    EXPECT_EQ(api.Last().Body, R"({"alias":"","mount_weights":false})");

    // Here data is a plain list, which is accepted as well, so the failure can only come from the
    // second list, and its message names that one.
    api.On("GET", "/projects/p%2F1/models", Reply::json(200, R"({"data":[],"available":5})"));
    EXPECT_EQ(errorText([&] { ProjectModels(client, {}, "p/1"); }).rfind("decode available model services: ", 0), 0u);
}

TEST_F(Services, GPUQuotaNullIsNoLimitAndZeroIsNone) {
    api.On("PUT", "/tenants/t1/regions/r1/gpu-quota", Reply::json(200, R"({"tenant_id":"t1","region_id":"r1","gpu_quota":0})"));
    // Compared with a filled optional, because a quota of 0 must not come back as an unset one.
    EXPECT_EQ(SetTenantGPUQuota(client, {}, "t1", "r1", 0).GPUQuota, std::optional<int64_t>(0));
    EXPECT_EQ(api.Last().Body, R"({"gpu_quota":0})");
    // An unset quota is written as null, not left out as in the binding update above: leaving it
    // out would not say that the limit is to go.
    SetTenantGPUQuota(client, {}, "t1", "r1", std::nullopt);
    EXPECT_EQ(api.Last().Body, R"({"gpu_quota":null})");

    api.On("GET", "/models/gpu-quota", Reply::json(200, R"({"quota":null,"used":2,"remaining":null})"));
    auto q = GPUQuota(client, {}, "r1");
    EXPECT_EQ(api.Last().RawQuery, "knative_region_id=r1");
    // The answer carries no region, so region_id comes from the argument of the call. The null
    // quota and remaining stay null and are not turned into 0, which would mean that no GPU is
    // allowed.
    EXPECT_EQ(Json(q).dump(), R"({"region_id":"r1","quota":null,"used":2,"remaining":null})");
}
