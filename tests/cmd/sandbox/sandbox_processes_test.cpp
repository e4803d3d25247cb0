// The output of background processes, followed to their end or as stored, through Execute
// against the fake API.
#include <atomic>
#include <csignal>
#include <thread>

#include <gtest/gtest.h>

#include "cmd/sandbox/sandbox.hpp"
#include "cmd/sandbox/sandbox_fixtures.hpp"
#include "platform/platform.hpp"
#include "support/command_test.hpp"
#include "support/run_stoppable.hpp"
#include "util/json.hpp"

namespace zelk {
namespace {

using test::Reply;
using test::SandboxWorkTest;

// Runs `sandbox logs` and `sandbox start -f` against canned routes and checks the exit code, both
// output streams and the requests made. The follow tests build their streams from workEvent
// frames, each closed by the blank line that ends a server-sent event; stdout and stderr events
// become output, and the exit event becomes the command's own exit code. Where a stream is held
// open instead, a stop from another thread has to end the follow, and no DELETE may go out. The
// last test reads stored output from a single JSON answer.
std::string workEvent(const std::string& name, const std::string& data) {
    return "event: " + name + "\ndata: " + data + "\n\n";
}

TEST_F(SandboxWorkTest, FollowPassesTheExitStatusOn) {
    // A killed process has no exit_code in its event, so the command makes one up: 137, the
    // shell's 128 + 9 for SIGKILL, with a warning. A lost one ends with 0 and no word.
    struct Case {
        std::string exit;
        int code;
        std::string err;
    } cases[] = {
        {R"({"exit_code":0,"status":"exited"})", 0, ""},
        {R"({"exit_code":3,"status":"exited"})", 3, ""},
        {R"({"status":"killed"})", 137, "Warning: process p1 was killed\n"},
        {R"({"status":"lost"})", 0, ""},
    };
    for (const auto& c : cases) {
        // When an event has both members, data_base64 wins, which is why stderr reads err and not
        // x. The text !! is not base64, so that event falls back to its data.
        api.On("GET", "/sandboxes/sb1/processes/p1/logs",
               Reply::pieces({{workEvent("stdout", R"({"data":"out\n"})")},
                              {workEvent("stderr", R"({"data":"x","data_base64":"ZXJy"})")},
                              {workEvent("stdout", R"({"data":"text","data_base64":"!!"})")},
                              {workEvent("exit", c.exit)}}));
        t.clear();
        EXPECT_EQ(t.run({"sandbox", "logs", "sb1", "p1", "-f", "-q"}), c.code) << c.exit;
        EXPECT_EQ(api.Last().Params("follow"), std::vector<std::string>{"1"});
        EXPECT_EQ(t.outText(), "out\ntext");
        EXPECT_EQ(t.errText(), "err" + c.err);
    }
}

TEST_F(SandboxWorkTest, FollowFailures) {
    // Cut before `exit`: all output is written, then the error.
    api.On("GET", "/sandboxes/sb1/processes/p1/logs", Reply::pieces({{workEvent("stdout", R"({"data":"a"})")}}));
    EXPECT_EQ(t.run({"sandbox", "logs", "sb1", "p1", "-f"}), 1);
    EXPECT_EQ(t.outText(), "a");
    EXPECT_NE(t.errText().find("GET /sandboxes/sb1/processes/p1/logs: the event stream ended before the process exited"),
              std::string::npos)
        << t.errText();

    api.On("GET", "/sandboxes/sb1/processes/p2/logs",
           Reply::pieces({{workEvent("error", R"({"message":"gone","reason":"evicted"})")}}));
    t.clear();
    // An error event ends the follow with 8, not with the 1 of a stream that was cut, and its
    // reason is put in brackets after the message.
    EXPECT_EQ(t.run({"sandbox", "logs", "sb1", "p2", "-f"}), 8);
    EXPECT_NE(t.errText().find("gone (evicted)"), std::string::npos) << t.errText();
}

TEST_F(SandboxWorkTest, FollowUnderJsonKeepsBytesThatAreNotText) {
    api.On("POST", "/sandboxes/sb1/processes",
           Reply::json(201, R"({"data":{"id":"p1","sandbox_id":"sb1","command":"x","status":"running"}})"));
    api.On("GET", "/sandboxes/sb1/processes/p1/logs",
           Reply::pieces({{workEvent("stdout", R"({"data_base64":"/w=="})")}, {workEvent("stderr", R"({"data":"warn"})")},
                          {workEvent("exit", R"({"exit_code":2,"status":"exited"})")}}));
    // With -o json the followed output is gathered into one object. Stdout that is not valid text
    // leaves an empty string with the base64 beside it, while stderr, being text, gets no such
    // member.
    EXPECT_EQ(t.run({"sandbox", "start", "-f", "-o", "json", "sb1", "x"}), 2);
    EXPECT_EQ(Json::parse(t.outText()), Json::parse(R"({"process_id":"p1","status":"exited","exit_code":2,
        "stdout":"","stdout_base64":"/w==","stderr":"warn"})"));
}

TEST_F(SandboxWorkTest, InterruptedFollowLeavesTheProcessRunning) {
    ZELK_NEEDS_INTERRUPT();
    // An interrupt that lands outside the command's own handling would end the test process;
    // ignoring SIGINT prevents that, and the old disposition goes back after the run.
    auto old = std::signal(SIGINT, SIG_IGN);
    api.OnFunc("GET", "/sandboxes/sb1/processes/p1/logs", [](const test::Recorded&) {
        // The handler has to return its reply before the interrupt comes, so the wait runs in a
        // thread of its own; 150 ms leaves time for tick to be printed.
        std::thread([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            platform::interruptSelf();
        }).detach();
        return Reply::pieces({{workEvent("stdout", R"({"data":"tick\n"})")}}).hold();
    });
    EXPECT_EQ(t.run({"sandbox", "logs", "sb1", "p1", "-f", "-q"}), 130);
    std::signal(SIGINT, old);
    EXPECT_EQ(t.outText(), "tick\n");
    EXPECT_EQ(t.errText(), "Stopped following; the process p1 keeps running (`zelk sandbox kill sb1 p1` stops it).\n");
    EXPECT_EQ(api.Count("DELETE", "/sandboxes/sb1/processes/p1"), 0);
}

// A process started and followed under --quiet, whose start printed nothing: the stop names it with
// what stops it, and nothing is sent to it.
TEST_F(SandboxWorkTest, AStoppedFollowOfAStartNamesTheProcess) {
    api.On("POST", "/sandboxes/sb1/processes",
           Reply::json(201, R"({"data":{"id":"p7","sandbox_id":"sb1","pid":7,"command":"x","status":"running"}})"));
    api.On("GET", "/sandboxes/sb1/processes/p7/logs", Reply::pieces({{workEvent("stdout", R"({"data":"tick\n"})")}}).hold());
    std::stop_source stop;
    std::atomic<bool> ended{false};
    // The stop waits until the logs request is counted, so the command is past its start by then.
    // The thread is declared after stop and ended, and so is joined before either is destroyed.
    std::jthread stopper([&] {
        while (!ended && api.Count("GET", "/sandboxes/sb1/processes/p7/logs") < 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        stop.request_stop();
    });
    const int code = test::runStoppable(t, {"sandbox", "start", "-f", "-q", "sb1", "--", "sleep", "9"}, stop.get_token());
    ended = true;  // a run that ended before following leaves the stopper nothing to wait for
    EXPECT_EQ(code, 130);
    // Standard output is left unchecked, as the stop can come before tick is read.
    EXPECT_EQ(t.errText(), "Stopped following; the process p7 keeps running (`zelk sandbox kill sb1 p7` stops it).\n");
    EXPECT_EQ(api.Count("DELETE", "/sandboxes/sb1/processes/p7"), 0);
}

TEST_F(SandboxWorkTest, StoredOutput) {
    api.On("GET", "/sandboxes/sb1/processes/p1/logs",
           Reply::json(200, R"({"data":{"stdout":"x","stdout_base64":"aGk=","stderr":"e","truncated":true}})"));
    EXPECT_EQ(t.run({"sandbox", "logs", "sb1", "p1", "-q"}), 0);
    EXPECT_FALSE(api.Last().Query.count("tail_bytes"));
    EXPECT_EQ(t.outText(), "hi");
    // No tail_bytes was sent and the answer holds no figure, so the 65536 is the client's own
    // wording of the default. The stored e has no newline and none is added, hence eWarning.
    EXPECT_EQ(t.errText(), "eWarning: only the last 65536 bytes are shown; --tail shows more\n");
    t.clear();
    EXPECT_EQ(t.run({"sandbox", "logs", "sb1", "p1", "--tail", "100"}), 0);
    EXPECT_EQ(api.Last().Params("tail_bytes"), std::vector<std::string>{"100"});
    EXPECT_EQ(t.errText(), "eWarning: only the last 100 bytes are shown; --tail shows more\n");
}

}  // namespace
}  // namespace zelk
