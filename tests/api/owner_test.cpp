// The owner of what a command made: how its removal under a limit of its own is reported.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "api/client.hpp"
#include "api/errors.hpp"
#include "api/owner.hpp"

using namespace zelk;
using namespace std::chrono_literals;

namespace {

// A removal that outlasts the owner's limit is reported as the limit running out, not as the
// cancellation the limit caused; one that fails on its own reports its own error.
TEST(OwnerTest, ARemovalThatFailsOrRunsOutOfTimeSaysWhy) {
    struct Case {
        const char* name;
        std::function<void(std::stop_token)> remove;
        std::optional<std::string> reported;  // none: removed
        bool timedOut = false;
    };
    const Case cases[] = {
        {"removed", [](std::stop_token) {}, std::nullopt},
        {"a failed request", [](std::stop_token) { throw Error("DELETE /sandboxes/sb1: 500 x"); },
         "DELETE /sandboxes/sb1: 500 x"},
        // As a request does: it ends when its token does, as a cancellation.
        {"the limit",
         [](std::stop_token t) {
             while (api::sleepFor(t, 1ms)) {
             }
             throw CanceledError();
         },
         "timed out after 20ms waiting for its removal", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool called = false;
        std::optional<std::string> reported;
        bool timedOut = false;
        {
            api::OwnerReport report;
            report.Limit = 20ms;
            report.Removed = [&](const std::string& id, const std::exception* err) {
                EXPECT_EQ(id, "sb1");
                called = true;
                if (!err) return;
                reported = err->what();
                timedOut = dynamic_cast<const api::TimeoutError*>(err) != nullptr;
            };
            api::Owner owner("sb1", c.remove, report);
        }
        EXPECT_TRUE(called);
        EXPECT_EQ(reported, c.reported);
        EXPECT_EQ(timedOut, c.timedOut);
    }
}

}  // namespace
