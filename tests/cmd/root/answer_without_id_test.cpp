// An answer whose record lacks the id that later requests need ends the command as a malformed
// answer (exit 1, the missing member named), before any result is printed or a further request
// is sent; never as a usage error about an empty name.
#include <gtest/gtest.h>

#include "support/command_test.hpp"

using namespace zelk;
using test::Reply;

namespace {

class AnswerWithoutIDTest : public test::LoggedInTest {
protected:
    AnswerWithoutIDTest() { proj.set("shop"); }
    void SetUp() override {
        api.On("GET", "/projects", Reply::json(200, R"({"data":[{"id":"p1","name":"shop","config":{}}]})"));
        api.On("GET", "/projects/p1", Reply::json(200, R"({"data":{"id":"p1","name":"shop","config":{}}})"));
        api.On("GET", "/knative-regions", Reply::json(200, R"({"data":[{"id":"r1","name":"eu-1","is_active":true}]})"));
        api.On("GET", "/models", Reply::json(200, R"({"data":[{"id":"m1","name":"minilm"}]})"));
        api.On("GET", "/model-services", Reply::json(200, R"([{"id":"s1","name":"svc","status":"stopped"}])"));
    }
};

}  // namespace

TEST_F(AnswerWithoutIDTest, IsAMalformedAnswerBeforeAnyResult) {
    struct Case {
        std::vector<std::string> args;
        std::string method, path, answer;  // the one request answered without an id
        std::string error;
    };
    const Case cases[] = {
        {{"env", "set", "A=1"}, "PUT", "/projects/p1", R"({"data":{"name":"shop","config":{"env_vars":{"A":"1"}}}})",
         "decode project: the answer has no id"},
        {{"loadtest", "run", "-o", "json"}, "POST", "/projects/p1/load-tests", R"({"data":{"status":"queued"}})",
         "decode POST /projects/p1/load-tests: the answer has no id"},
        {{"models", "rm", "minilm", "--yes"}, "GET", "/models", R"({"data":[{"name":"minilm"}]})",
         "decode model: the answer has no id"},
        {{"models", "snapshot", "minilm"}, "POST", "/models/m1/snapshots", R"({"status":"pending"})",
         "decode POST /models/m1/snapshots: the answer has no id"},
        {{"models", "deploy", "minilm", "-o", "json"}, "POST", "/model-services", R"({"name":"svc","status":"deploying"})",
         "decode POST /model-services: the answer has no id"},
        {{"models", "services", "start", "svc", "-o", "yaml"}, "POST", "/model-services/s1/deploy",
         R"({"name":"svc","status":"deploying"})", "decode POST /model-services/s1/deploy: the answer has no id"},
        {{"models", "services", "stop", "svc"}, "GET", "/model-services", R"([{"name":"svc"}])",
         "decode model service: the answer has no id"},
        {{"org", "export", "--no-wait", "-o", "json"}, "POST", "/org-transfers/export",
         R"({"data":{"kind":"export","status":"queued"}})", "decode POST /org-transfers/export: the answer has no id"},
        {{"rollout", "promote"}, "GET", "/projects/p1/rollout", R"({"data":{"status":"in_progress"}})",
         "decode the rollout: the answer has no deployment_id"},
        {{"mcp-server", "get"}, "GET", "/projects", R"({"data":[{"name":"shop","config":{}}]})",
         "decode project: the answer has no id"},
        {{"mcp-server", "rm", "--yes"}, "GET", "/projects", R"({"data":[{"name":"Shop","config":{}}]})",
         "decode project: the answer has no id"},
        {{"logs"}, "GET", "/projects/p1/deployments", R"({"data":[{"status":"active"}]})",
         "decode deployments: the answer has no id"},
    };
    for (const auto& c : cases) {
        api.Reset();
        SetUp();
        api.On(c.method, c.path, Reply::json(200, c.answer));
        t.clear();
        EXPECT_EQ(t.run(c.args), 1) << c.args[0] << " " << c.args[1];
        EXPECT_EQ(t.errText(), "Error: " + c.error + "\n");
        EXPECT_EQ(t.outText(), "");
        EXPECT_EQ(api.Last().Method + " " + api.Last().Path, c.method + " " + c.path) << "a request followed";
    }
}

TEST_F(AnswerWithoutIDTest, SandboxRemovalFillsInTheTargetID) {
    api.On("DELETE", "/sandboxes/sb1", Reply::json(200, R"({"data":{"status":"terminating"}})"));
    ASSERT_EQ(t.run({"sandbox", "rm", "sb1", "--yes", "-o", "json"}), 0) << t.errText();
    EXPECT_NE(t.outText().find(R"("id": "sb1")"), std::string::npos) << t.outText();
}
