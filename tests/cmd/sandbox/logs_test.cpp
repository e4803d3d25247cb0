// `sandbox logs` of a sandbox: its activity log and its pod view, through Execute against the fake API.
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

// Covers the two views of a sandbox's logs: the activity table and, with --pod, a pod summary
// printed ahead of that table. Both come from the same /logs route, with pod=1 added for the
// second. Flags that do not fit together are refused with exit code 2 before a request goes out.
TEST_F(SandboxWorkTest, ActivityLogLastFirst) {
    std::string longMsg(120, 'm');
    api.On("GET", "/sandboxes/sb1/logs", Reply::json(200, R"({"data":{"events":[
        {"id":1,"type":"a","message":"first\nline","created_at":"t1"},{"id":2,"type":"b"},
        {"id":3,"type":"c","message":")" + longMsg + R"(","created_at":"t3"}]}})"));
    EXPECT_EQ(t.run({"sandbox", "logs", "sb1"}), 0);
    // Rows run in reverse of the reply order. A newline in a message becomes a space, and the 120
    // characters of longMsg are cut to 99 plus an ellipsis, 100 in all.
    EXPECT_EQ(t.outText(), "TIME   TYPE   MESSAGE\n"
                           "t3     c      " + std::string(99, 'm') + "\u2026\n"
                           "-      b      -\n"
                           "t1     a      first line\n");
    EXPECT_FALSE(api.Last().Query.count("pod"));
    t.clear();
    EXPECT_EQ(t.run({"sandbox", "logs", "sb1", "-o", "json"}), 0);
    // JSON keeps the order of the reply, so the first event is still a.
    EXPECT_EQ(Json::parse(t.outText())[0]["type"], "a");
}

TEST_F(SandboxWorkTest, LogsUsageErrorsComeBeforeAnyRequest) {
    struct Case {
        std::vector<std::string> args;
        std::string msg;
    } cases[] = {
        {{"sandbox", "logs", "sb1", "--tail", "0"}, "-f and --tail need a process id"},
        {{"sandbox", "logs", "sb1", "-f", "--pod"}, "-f and --tail need a process id"},
        {{"sandbox", "logs", "sb1", "p1", "--pod"}, "--pod shows the sandbox's pod; leave out the process id"},
    };
    // --tail 0 is refused too: giving the flag counts, whatever its value.
    for (const auto& c : cases) {
        t.clear();
        EXPECT_EQ(t.run(c.args), 2);
        EXPECT_NE(t.errText().find(c.msg), std::string::npos) << t.errText();
    }
    // No accepted run comes first in this test, so the whole request list must be empty.
    EXPECT_TRUE(api.Requests().empty());
}

TEST_F(SandboxWorkTest, PodView) {
    api.On("GET", "/sandboxes/sb1/logs", Reply::json(200, R"({"data":{"events":[{"id":1,"type":"created","created_at":"t1"}],
        "pod":{"name":"p","namespace":"ns","phase":"Pending",
          "conditions":[{"type":"Ready","status":"False","reason":"ContainersNotReady","message":"hidden"},{"type":"Scheduled","status":"True"}],
          "events":[{"type":"Warning","reason":"BackOff","message":"restarting","at":"t2"},{"type":"Normal","message":"m"},{"type":"Normal","reason":"R"}],
          "log":"line 1\nline 2\n\n\n"}}})"));
    EXPECT_EQ(t.run({"sandbox", "logs", "sb1", "--pod"}), 0);
    EXPECT_EQ(api.Last().Params("pod"), std::vector<std::string>{"1"});
    // The absent node prints as a dash. A condition shows its reason in brackets but not its
    // message. An event keeps its colon even with no reason or no message, and the log's trailing
    // blank lines shrink to one line end.
    EXPECT_EQ(t.outText(),
              "Pod:          ns/p\n"
              "Node:         -\n"
              "Phase:        Pending\n"
              "Conditions:   Ready=False (ContainersNotReady), Scheduled=True\n"
              "Pod event:    t2 Warning BackOff: restarting\n"
              "Pod event:    - Normal : m\n"
              "Pod event:    - Normal R:\n"
              "\n"
              "TIME   TYPE      MESSAGE\n"
              "t1     created   -\n"
              "\n"
              "Log of the pod (last lines):\n"
              "line 1\n"
              "line 2\n");

    api.On("GET", "/sandboxes/sb2/logs", Reply::json(200, R"({"data":{"events":[],"pod":null}})"));
    t.clear();
    EXPECT_EQ(t.run({"sandbox", "logs", "sb2", "--pod"}), 0);
    // With a null pod and no events, a single line replaces the summary, the table and the log.
    EXPECT_EQ(t.outText(), "Pod:   - (the sandbox has ended, or its region did not answer)\n");
    t.clear();
    EXPECT_EQ(t.run({"sandbox", "logs", "sb2", "--pod", "-o", "json"}), 0);
    // The JSON output keeps pod as null instead of dropping the key.
    EXPECT_EQ(Json::parse(t.outText()), Json::parse(R"({"events":[],"pod":null})"));
}

}  // namespace
}  // namespace zelk
