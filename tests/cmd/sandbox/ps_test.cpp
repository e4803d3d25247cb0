// `sandbox ps` through Execute against the fake API.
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

// Lists the processes of a sandbox as a table and, under the longer command name, as JSON.
TEST_F(SandboxWorkTest, PsListsProcesses) {
    // The cells cover bad and missing values: a start time that cannot be read, an absent pid and
    // an absent exit code each print a dash.
    api.On("GET", "/sandboxes/sb1/processes", Reply::json(200, R"({"data":[
        {"id":"p1","sandbox_id":"sb1","pid":42,"command":"python3 -m http.server","status":"running","started_at":"bad"},
        {"id":"p2","sandbox_id":"sb1","command":"x","status":"exited","exit_code":3}]})"));
    EXPECT_EQ(t.run({"sandbox", "ps", "sb1"}), 0);
    EXPECT_EQ(t.outText(), "ID   PID   STATUS    EXIT   STARTED   COMMAND\n"
                           "p1   42    running   -      -         python3 -m http.server\n"
                           "p2   -     exited    3      -         x\n");
    // A sandbox without processes must still give an empty JSON array, so that scripts can iterate
    // over the output.
    api.On("GET", "/sandboxes/sb2/processes", Reply::json(200, R"({"data":[]})"));
    t.clear();
    EXPECT_EQ(t.run({"sandbox", "processes", "sb2", "-o", "json"}), 0);
    EXPECT_EQ(Json::parse(t.outText()), Json::array());
}

}  // namespace
}  // namespace zelk
