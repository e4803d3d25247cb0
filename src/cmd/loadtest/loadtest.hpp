// The subcommands of the `loadtest` group, and the views its commands share.
#pragma once

#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>

#include "util/gotext.hpp"

namespace zelk::cli {
class Command;
}
namespace zelk::api {
struct LoadTest;
}

namespace zelk::cmd {

struct App;

std::unique_ptr<cli::Command> newLoadTestLsCmd(App& app);
std::unique_ptr<cli::Command> newLoadTestRunCmd(App& app);
std::unique_ptr<cli::Command> newLoadTestGetCmd(App& app);
std::unique_ptr<cli::Command> newLoadTestCancelCmd(App& app);

// How long `loadtest run` waits for a test of `testSeconds`: `timeout` when above zero, else the
// test's length plus five minutes.
Duration loadTestWaitLimit(Duration timeout, int64_t testSeconds);

// The compact span of the tables ("1m", "1h", "2d"), rounded down (loadtest_views.cpp).
std::string loadTestSpan(int64_t s);

// One load test with its results.
void printLoadTest(App& app, const api::LoadTest& lt);

// The last `limit` runs side by side (1-50), with the day's count.
void runLoadTestList(std::stop_token ctx, App& app, int64_t limit);

}  // namespace zelk::cmd
