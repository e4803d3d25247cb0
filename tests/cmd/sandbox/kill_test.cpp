// `sandbox kill` through Execute against the fake API.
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

// Checks that spellings of a signal name reach the API in one form, that TERM is the default, and
// that an unknown signal is refused before a request is sent.
TEST_F(SandboxWorkTest, KillNormalisesTheSignal) {
    api.On("DELETE", "/sandboxes/sb1/processes/p1",
           Reply::json(200, R"({"data":{"id":"p1","sandbox_id":"sb1","command":"x","status":"killed"}})"));
    for (auto s : {"sigkill", "SIGKILL", "kill"}) {
        t.clear();
        EXPECT_EQ(t.run({"sandbox", "kill", "-s", s, "sb1", "p1"}), 0);
        // Case is folded and a leading SIG dropped: sigkill, SIGKILL and kill all arrive as KILL.
        EXPECT_EQ(api.Last().Params("signal"), std::vector<std::string>{"KILL"});
    }
    // Only the loop's last run is left to compare, as each pass clears the output first.
    EXPECT_EQ(t.errText(), "Sent KILL to p1; it is killed.\n");
    EXPECT_EQ(t.outText(), "");
    t.clear();
    EXPECT_EQ(t.run({"sandbox", "kill", "sb1", "p1"}), 0);
    EXPECT_EQ(api.Last().Params("signal"), std::vector<std::string>{"TERM"});
    int before = api.Count("DELETE", "/sandboxes/sb1/processes/p1");
    for (auto s : {"9", ""}) {
        t.clear();
        EXPECT_EQ(t.run({"sandbox", "kill", "--signal", s, "sb1", "p1"}), 2);
        EXPECT_NE(t.errText().find("--signal must be one of TERM, KILL, INT, HUP, QUIT, USR1, USR2, STOP, CONT"),
                  std::string::npos);
    }
    // before was taken after the four accepted runs, so an equal count means the refused ones sent
    // no DELETE.
    EXPECT_EQ(api.Count("DELETE", "/sandboxes/sb1/processes/p1"), before);
}

}  // namespace
}  // namespace zelk
