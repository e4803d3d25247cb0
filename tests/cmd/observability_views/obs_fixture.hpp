// A logged-in test App for the observability commands: project "shop" (id p1) on the fake
// API, the local zone pinned to a fixed offset and the clock fixed.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/command_test.hpp"
#include "util/json.hpp"
#include "util/timefmt.hpp"

namespace zelk::test {

class ObsTest : public LoggedInTest {
protected:
    EnvGuard tz{"TZ", "CET-1"};  // one hour east of UTC, no daylight saving
    util::TimePoint now = *util::parseRFC3339("2026-10-01T12:00:00Z");

    ObsTest() { proj.set("shop"); }

    void SetUp() override { reset(); }

    // Forgets routes and requests; the project lookup answers again.
    void reset() {
        api.Reset();
        api.On("GET", "/projects", Reply::json(200, R"({"data":[{"id":"p1","name":"shop"}]})"));
    }

    std::unique_ptr<TestApp> app(const std::string& input = "") {
        auto t = std::make_unique<TestApp>(input);
        t->app->Now = [this] { return now; };
        t->app->PollInterval = std::chrono::milliseconds(1);
        return t;
    }

    // Compared without regard to key order.
    static nlohmann::json J(const std::string& s) { return nlohmann::json::parse(s); }
};

}  // namespace zelk::test
