// The one-call actions `sandbox pause`, `resume` and `keepalive` through Execute against the fake API.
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

// Runs the three one-call actions through the same checks, then a refused pause. Each sends a POST
// without a body and reports the returned status on the error stream, leaving standard output
// empty unless a format is asked for.
TEST_F(SandboxWorkTest, PauseResumeKeepalive) {
    // The first word is both the subcommand and the end of the path; the second is how the message
    // puts it.
    for (auto [word, done] : {std::pair{"pause", "paused"}, {"resume", "resumed"}, {"keepalive", "kept alive"}}) {
        api.On("POST", std::string("/sandboxes/sb1/") + word, Reply::json(200, R"({"data":{"id":"sb1","status":"s"}})"));
        t.clear();
        EXPECT_EQ(t.run({"sandbox", word, "sb1"}), 0);
        EXPECT_EQ(t.errText(), fmt::format("Sandbox sb1 {} (status s).\n", done));
        EXPECT_EQ(t.outText(), "");
        EXPECT_EQ(api.Last().Body, "");
        t.clear();
        // Quiet mode drops the message but must keep the requested JSON.
        EXPECT_EQ(t.run({"sandbox", word, "sb1", "-q", "-o", "json"}), 0);
        EXPECT_EQ(t.errText(), "");
        EXPECT_EQ(Json::parse(t.outText())["status"], "s");
    }
    api.On("POST", "/sandboxes/bad/pause", Reply::json(409, R"({"message":"not running"})"));
    t.clear();
    // A 409 reply maps to exit code 5.
    EXPECT_EQ(t.run({"sandbox", "pause", "bad"}), 5);
    EXPECT_EQ(t.outText(), "");
}

}  // namespace
}  // namespace zelk
