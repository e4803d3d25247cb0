// Project model bindings and the GPU quota commands against the fake API.
#include <gtest/gtest.h>

#include "support/command_test.hpp"
#include "util/json.hpp"

using namespace zelk;
using test::Reply;

namespace {

// Tests binding model services to a project and reading or setting GPU quotas. SetUp registers the
// lookups that turn names into ids: project shop is p1, region eu-1 is r1, and the services are
// minilm and qwen. A test adds the route under test, calls run, and checks the output together
// with the request sent. The run helper reuses one app and clears its output first, while the
// API's record of requests keeps growing through a test, so counts cover everything before them.
class ModelBindingsTest : public test::LoggedInTest {
protected:
    void SetUp() override {
        api.On("GET", "/projects", Reply::json(200, R"({"data":[{"id":"p1","name":"shop"}]})"));
        // With a single active region the quota commands can do without --region.
        api.On("GET", "/knative-regions", Reply::json(200, R"({"data":[{"id":"r1","name":"eu-1","is_active":true}]})"));
        api.On("GET", "/model-services", Reply::json(200, R"([{"id":"s1","name":"minilm"},{"id":"s2","name":"qwen"}])"));
    }
    // Clearing first means that the checks after a call see the output of that call alone.
    int run(std::vector<std::string> args) {
        t.clear();
        return t.run(args);
    }
};

}  // namespace

TEST_F(ModelBindingsTest, BindSendsOnlyGivenFlags) {
    api.On("POST", "/projects/p1/models", Reply::json(201, R"({"id":"b1","alias":"MINILM","mount_weights":false,
        "env":{"ZELK_MODEL_MINILM_URL":"http://m","ZELK_MODEL_MINILM_API":"openai"},"service":{"id":"s1","name":"minilm"}})"));
    // A flag is sent when it was given, not when it is true: --mount-weights=false sends an
    // explicit false, while leaving it out sends nothing. The alias is put in upper case, so embed
    // becomes EMBED.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{}, R"({"ai_model_service_id":"s1"})"},
        {{"--alias", "embed", "--mount-weights"}, R"({"ai_model_service_id":"s1","alias":"EMBED","mount_weights":true})"},
        {{"--mount-weights=false"}, R"({"ai_model_service_id":"s1","mount_weights":false})"},
    };
    for (const auto& [flags, body] : cases) {
        std::vector<std::string> args = {"models", "bind", "minilm", "-p", "shop"};
        args.insert(args.end(), flags.begin(), flags.end());
        ASSERT_EQ(run(args), 0) << t.errText();
        EXPECT_EQ(api.Last().Body, body);
    }
    // These checks see the last run of the loop. The alias comes from the API's answer, since that
    // run passed no --alias.
    EXPECT_EQ(t.errText(), "Bound minilm to shop as MINILM; the variables apply on the next deploy (zelk deploy).\n");
    // The variables are sorted by name, so API comes before URL although the answer lists them the
    // other way round.
    EXPECT_EQ(t.outText(),
              "Alias:           MINILM\n"
              "Service:         minilm\n"
              "Mount weights:   no\n"
              "\n"
              "VARIABLE                VALUE\n"
              "ZELK_MODEL_MINILM_API   openai\n"
              "ZELK_MODEL_MINILM_URL   http://m\n");
    EXPECT_EQ(run({"models", "bind", "nothing", "-p", "shop"}), 4);
}

TEST_F(ModelBindingsTest, BindingsListAndUnbind) {
    // The second binding has no service object and no mount_weights. Its service falls back to the
    // id s9, its status and URL to a dash, and its mount cell stays blank because unknown is not
    // the same as no.
    api.On("GET", "/projects/p1/models", Reply::json(200, R"({"data":[
        {"id":"b1","alias":"EMBED","ai_model_service_id":"s1","mount_weights":true,
         "service":{"id":"s1","name":"minilm","status":"ready","url":"https://m"}},
        {"id":"b2","alias":"CHAT","ai_model_service_id":"s9"}],
        "available":[{"id":"s1","name":"minilm"},{"id":"s2","name":"qwen"},{"id":"s3","name":"bge"}]})"));
    ASSERT_EQ(run({"models", "bindings", "-p", "shop"}), 0) << t.errText();
    // The closing line lists the available services minus those already bound: minilm is bound
    // through s1, which leaves qwen and bge.
    EXPECT_EQ(t.outText(),
              "ALIAS   SERVICE   STATUS   MOUNT WEIGHTS   URL\n"
              "EMBED   minilm    ready    yes             https://m\n"
              "CHAT    s9        -                        -\n"
              "Model services of the region to bind: qwen, bge (zelk models bind SERVICE)\n");

    api.On("DELETE", "/projects/p1/models/b2", Reply::json(204, ""));
    // The alias matches in lower case too. An unbind has no result to print, so stdout stays empty
    // even with -o json.
    ASSERT_EQ(run({"models", "unbind", "chat", "-p", "shop", "-o", "json"}), 0) << t.errText();
    EXPECT_EQ(t.outText(), "");
    EXPECT_EQ(t.errText(), "Removed the binding CHAT from shop; the variables go with the next deploy.\n");
    // The alias is not trimmed, so a leading space makes it a different name; the quotes in the
    // message make that visible.
    EXPECT_EQ(run({"models", "unbind", " chat", "-p", "shop"}), 4);
    EXPECT_EQ(t.errText(), "Error: model binding \" chat\" not found\n");
    EXPECT_EQ(api.Count("DELETE", "/projects/p1/models/b2"), 1);

    // With nothing bound and nothing available the table is just its header, without the closing
    // line. The JSON form renames data to bindings.
    api.On("GET", "/projects/p1/models", Reply::json(200, R"({"data":[],"available":[]})"));
    ASSERT_EQ(run({"models", "bindings", "-p", "shop", "-o", "json"}), 0);
    EXPECT_EQ(Json::parse(t.outText()), Json::parse(R"({"bindings":[],"available":[]})"));
    ASSERT_EQ(run({"models", "bindings", "-p", "shop"}), 0);
    EXPECT_EQ(t.outText(), "ALIAS   SERVICE   STATUS   MOUNT WEIGHTS   URL\n");
}

TEST_F(ModelBindingsTest, GPUQuota) {
    // A null quota means no limit and reads as unlimited in the text form, while the JSON form
    // keeps null and adds the region's id.
    api.On("GET", "/models/gpu-quota", Reply::json(200, R"({"quota":null,"used":1,"remaining":null})"));
    ASSERT_EQ(run({"models", "gpu-quota"}), 0) << t.errText();
    EXPECT_EQ(t.outText(), "Region:      eu-1\nQuota:       unlimited\nIn use:      1\nRemaining:   unlimited\n");
    ASSERT_EQ(run({"models", "gpu-quota", "--region", "eu-1", "-o", "json"}), 0);
    EXPECT_EQ(Json::parse(t.outText()), Json::parse(R"({"region_id":"r1","quota":null,"used":1,"remaining":null})"));

    // Exactly one of --gpus and --unlimited is needed. Setting --unlimited=false counts as not
    // choosing it, so it fails just like giving neither.
    const std::pair<std::vector<std::string>, std::string> bad[] = {
        {{"--gpus", "2"}, "give --tenant (the organization's id)"},
        {{"--tenant", "t1", "--gpus", "2", "--unlimited"}, "give --gpus N or --unlimited"},
        {{"--tenant", "t1"}, "give --gpus N or --unlimited"},
        {{"--tenant", "t1", "--unlimited=false"}, "give --gpus N or --unlimited"},
        {{"--tenant", "t1", "--gpus", "-1"}, "--gpus must be 0 or more (0 allows no GPUs)"},
    };
    for (const auto& [flags, error] : bad) {
        std::vector<std::string> args = {"models", "gpu-quota", "set"};
        args.insert(args.end(), flags.begin(), flags.end());
        EXPECT_EQ(run(args), 2) << error;
        EXPECT_EQ(t.errText(), "Error: " + error + "\n");
    }
    // The two lookups belong to the two successful reads above.
    EXPECT_EQ(api.Count("GET", "/knative-regions"), 2) << "usage errors come before the region lookup";

    const std::string put = "/tenants/t1/regions/r1/gpu-quota";
    api.On("PUT", put, Reply::json(200, R"({"tenant_id":"t1","region_id":"r1","gpu_quota":0})"));
    // Zero is a real quota that allows no GPUs, so the command must tell a given 0 from a missing
    // flag.
    ASSERT_EQ(run({"models", "gpu-quota", "set", "--tenant", "t1", "--gpus", "0"}), 0) << t.errText();
    EXPECT_EQ(api.Last().Body, R"({"gpu_quota":0})");
    EXPECT_EQ(t.errText(), "GPU quota of t1 on eu-1: 0.\n");
    EXPECT_EQ(t.outText(), "Organization:   t1\nRegion:         eu-1\nQuota:          0\n");
    api.On("PUT", put, Reply::json(200, R"({"tenant_id":"t1","region_id":"r1","gpu_quota":null})"));
    ASSERT_EQ(run({"models", "gpu-quota", "set", "--tenant", "t1", "--unlimited", "--region", "eu-1"}), 0);
    // No limit is sent as an explicit null; leaving the member out would not state it.
    EXPECT_EQ(api.Last().Body, R"({"gpu_quota":null})");
    EXPECT_EQ(t.errText(), "GPU quota of t1 on eu-1: unlimited.\n");

    // The API's 404 does not say which part is at fault, so the command appends the two likely
    // reasons and ends with code 4.
    api.On("PUT", put, Reply::json(404, R"({"message":"tenant not found"})"));
    EXPECT_EQ(run({"models", "gpu-quota", "set", "--tenant", "t1", "--gpus", "4"}), 4);
    EXPECT_EQ(t.errText(),
              "Error: PUT /tenants/t1/regions/r1/gpu-quota: 404 tenant not found (the organization has no access to "
              "eu-1, or this installation is single-tenant)\n");
}
