// `sandbox extend` through Execute against the fake API.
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

// Runs the command under both its names, `timeout` and `extend`, and checks how --ttl becomes the
// ttl_seconds body of a POST or is refused with exit code 2.
TEST_F(SandboxWorkTest, ExtendRoundsTheTTLUp) {
    api.On("POST", "/sandboxes/sb1/timeout",
           Reply::json(200, R"({"data":{"id":"sb1","status":"running","expires_at":"2026-01-01T00:00:00Z"}})"));
    struct Case {
        std::string ttl;
        int code;
        int64_t seconds;
    } cases[] = {{"9s", 2, 0}, {"9500ms", 0, 10}, {"90s", 0, 90}, {"1h", 0, 3600}, {"-5s", 2, 0}};
    // A fraction of a second rounds up before the 10s minimum applies: 9500ms becomes 10 and
    // passes, while 9s stays 9 and is refused. seconds is read only in rows with code 0.
    for (const auto& c : cases) {
        t.clear();
        int before = api.Count("POST", "/sandboxes/sb1/timeout");
        EXPECT_EQ(t.run({"sandbox", "timeout", "sb1", "--ttl", c.ttl}), c.code) << c.ttl;
        if (c.code == 0) {
            EXPECT_EQ(Json::parse(api.Last().Body), Json({{"ttl_seconds", c.seconds}}));
            EXPECT_EQ(t.errText(), "Sandbox sb1 ends at 2026-01-01T00:00:00Z.\n");
        } else {
            // A refused TTL sends no request, so the count must not move.
            EXPECT_EQ(api.Count("POST", "/sandboxes/sb1/timeout"), before);
            EXPECT_NE(t.errText().find("--ttl must be at least 10s"), std::string::npos);
        }
    }
    t.clear();
    EXPECT_EQ(t.run({"sandbox", "extend", "sb1"}), 2);
    EXPECT_NE(t.errText().find("ttl"), std::string::npos);
    // This reply has no expires_at, so the end time prints as a dash.
    api.On("POST", "/sandboxes/sb2/timeout", Reply::json(200, R"({"data":{"id":"sb2","status":"running"}})"));
    t.clear();
    EXPECT_EQ(t.run({"sandbox", "extend", "sb2", "--ttl", "1m"}), 0);
    EXPECT_EQ(t.errText(), "Sandbox sb2 ends at -.\n");
}

}  // namespace
}  // namespace zelk
