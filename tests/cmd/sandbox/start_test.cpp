// `sandbox start` through Execute against the fake API.
#include <csignal>
#include <thread>

#include <gtest/gtest.h>

#include "cmd/sandbox/sandbox.hpp"
#include "cmd/sandbox/sandbox_fixtures.hpp"
#include "platform/platform.hpp"
#include "support/command_test.hpp"
#include "util/json.hpp"

namespace zelk {
namespace {

using test::Reply;
using test::SandboxWorkTest;

// The shape of cmd follows the number of words after the sandbox id: a single word is posted as a
// JSON string, several as an array that keeps their boundaries.
TEST_F(SandboxWorkTest, StartSendsTheCommandAsTextOrArgv) {
    api.On("POST", "/sandboxes/sb1/processes",
           Reply::json(201, R"({"data":{"id":"p1","sandbox_id":"sb1","pid":7,"command":"x","status":"running"}})"));
    // Each -e pair is split at its first "=", so "A=" gives an empty value and "B=x=y" gives B the
    // value "x=y", which the later "B=z" then replaces.
    EXPECT_EQ(t.run({"sandbox", "start", "-e", "A=", "-e", "B=x=y", "-e", "B=z", "sb1", "--", "python3", "-m",
                     "http.server", "8000"}),
              0);
    EXPECT_EQ(Json::parse(api.Last().Body), Json::parse(R"({"cmd":["python3","-m","http.server","8000"],
        "env":{"A":"","B":"z"}})"));
    EXPECT_EQ(t.outText(), "p1\n");
    EXPECT_EQ(t.errText(), "Started process p1 (pid 7) in sb1.\n");

    t.clear();
    // Without "--", -q after the id still belongs to the command. Two words make an array although
    // the first one contains spaces.
    EXPECT_EQ(t.run({"sandbox", "start", "--cwd", "/tmp", "sb1", "npm run build", "-q"}), 0);
    EXPECT_EQ(Json::parse(api.Last().Body), Json::parse(R"({"cmd":["npm run build","-q"],"cwd":"/tmp"})"));
    t.clear();
    EXPECT_EQ(t.run({"sandbox", "start", "sb1", "npm run build"}), 0);
    EXPECT_EQ(Json::parse(api.Last().Body), Json::parse(R"({"cmd":"npm run build"})"));

    // Earlier runs have already posted, so refused runs are measured against this count.
    int before = api.Count("POST", "/sandboxes/sb1/processes");
    for (auto args : {std::vector<std::string>{"sandbox", "start", "sb1"},
                      std::vector<std::string>{"sandbox", "start", "sb1", "--"},
                      std::vector<std::string>{"sandbox", "start", "-e", "=x", "sb1", "ls"},
                      std::vector<std::string>{"sandbox", "start", "-e", "NOEQ", "sb1", "ls"}}) {
        t.clear();
        EXPECT_EQ(t.run(args), 2) << args.back();
    }
    // t.clear() runs before each case, so this text comes from the NOEQ row, which has to stay
    // last.
    EXPECT_NE(t.errText().find("--env \"NOEQ\" is not KEY=VALUE"), std::string::npos) << t.errText();
    EXPECT_EQ(api.Count("POST", "/sandboxes/sb1/processes"), before);
}

}  // namespace
}  // namespace zelk
