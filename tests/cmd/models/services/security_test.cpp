// `models services security`: the report views, the SBOM and the fail-on gate.
#include <gtest/gtest.h>

#include "support/command_test.hpp"
#include "util/fileio.hpp"

using namespace zelk;
using test::Reply;

namespace {

// Runs the command on canned replies and compares exit codes and output. Almost every case goes
// through run(): it wipes the captured output and the fake API, registers the service list and the
// SBOM again through SetUp(), adds the security answer of that case and puts the command words
// before the flags. A route changed between two commands would be lost there, so such a step calls
// t.run() directly.
class ModelSecurityTest : public test::LoggedInTest {
protected:
    void SetUp() override {
        api.On("GET", "/model-services", Reply::json(200, R"({"data":[{"id":"s1","name":"chat"}]})"));
        api.On("GET", "/model-services/s1/sbom", Reply::text(200, "DOC", "application/spdx+json"));
    }
    int run(std::vector<std::string> args, const std::string& answer) {
        t.clear();
        api.Reset();
        SetUp();
        api.On("GET", "/model-services/s1/security", Reply::json(200, answer));
        args.insert(args.begin(), {"models", "services", "security", "chat"});
        return t.run(args);
    }
};

// The report names vllm:0 while the service runs vllm:1, which is what the view calls an earlier
// image. Members left out have fixed displays: counts without high, medium or low read as 0, and
// the missing parts of the status as "-".
const char* kReport = R"({"data":{"image":"vllm:1","scanned":true,"current":false,
  "report":{"id":"r1","image_ref":"vllm:0","status":"completed","counts":{"critical":2}}}})";

}  // namespace

TEST_F(ModelSecurityTest, Views) {
    struct Case {
        std::string answer;
        std::string out;
    };
    const Case cases[] = {
        {R"({"data":{"scanned":false}})",
         "Model service:                  chat\n"
         "Image:                          -\n"
         "Region scans external images:   no\n"
         "Report:                         none; the region does not scan external images\n"},
        {R"({"data":{"image":"vllm:1","scanned":true}})",
         "Model service:                  chat\n"
         "Image:                          vllm:1\n"
         "Region scans external images:   yes\n"
         "Report:                         none yet; the image is scanned when the service is deployed\n"},
        {kReport,
         "Model service:                  chat\n"
         "Image:                          vllm:1\n"
         "Region scans external images:   yes\n"
         "Report:                         of an earlier image (vllm:0)\n"
         "Status:                         completed (SBOM -, scan -, signature -)\n"
         "Vulnerabilities:                2 critical, 0 high, 0 medium, 0 low (fixable: 0 critical, 0 high)\n"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(run({}, c.answer), 0) << t.errText();
        EXPECT_EQ(t.outText(), c.out);
    }
}

TEST_F(ModelSecurityTest, Gate) {
    // A bad gate word is a usage error with code 2, distinct from code 6 for a gate that was
    // judged and failed.
    EXPECT_EQ(run({"--fail-on", "policy"}, kReport), 2);
    EXPECT_EQ(t.errText(), "Error: --fail-on must be critical, high, medium or low\n");

    // The level is accepted in any case here and echoed in lower case.
    EXPECT_EQ(run({"--fail-on", "CRITICAL"}, kReport), 6);
    EXPECT_EQ(t.errText(), "Error: security check of vllm:0 failed: 2 critical (--fail-on critical)\n");

    // A missing report fails the gate instead of passing it as zero findings.
    EXPECT_EQ(run({"--fail-on", "low"}, R"({"data":{"scanned":false}})"), 6);
    EXPECT_EQ(t.errText(), "Error: security check of model service chat failed: the image has no supply-chain report\n");

    // The document alone goes to standard output; with a gate the report is judged unprinted.
    EXPECT_EQ(run({"--sbom", "-"}, kReport), 0);
    EXPECT_EQ(t.outText(), "DOC");
    // Earlier runs did fetch the report, so zero holds only because run() resets the request
    // counts.
    EXPECT_EQ(api.Count("GET", "/model-services/s1/security"), 0);
    EXPECT_EQ(run({"--sbom", "-", "--fail-on", "critical"}, kReport), 6);
    EXPECT_EQ(t.outText(), "DOC");
}

TEST_F(ModelSecurityTest, SBOMFileThenReport) {
    const std::string file = dir.file("chat.spdx.json");
    ASSERT_EQ(run({"--sbom", file}, kReport), 0) << t.errText();
    EXPECT_EQ(util::readFile(file), "DOC");
    EXPECT_EQ(t.errText(), "SBOM of chat (spdx-json, 3 bytes) written to " + file + ".\n");
    EXPECT_NE(t.outText().find("Model service:"), std::string::npos);
    EXPECT_EQ(api.Requests("GET", "/model-services/s1/sbom").back().RawQuery, "format=spdx-json");

    // The good file of the first run must survive a failed download, and the report must not be
    // printed after it. That is why the file still reads DOC and standard output is empty.
    t.clear();
    api.On("GET", "/model-services/s1/sbom", Reply::json(500, R"({"message":"boom"})"));
    EXPECT_EQ(t.run({"models", "services", "security", "chat", "--sbom", file}), 8);
    EXPECT_EQ(t.outText(), "");
    EXPECT_EQ(util::readFile(file), "DOC");
}
