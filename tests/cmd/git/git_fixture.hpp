// A logged-in test App for the git commands: project "shop" (id p1) on the fake API.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/command_test.hpp"

namespace zelk::test {

class GitTest : public LoggedInTest {
protected:
    GitTest() {
        proj.set("shop");
        reset();
    }

    // Forgets routes and requests; the project lookup answers again.
    void reset() {
        api.Reset();
        api.On("GET", "/projects", Reply::json(200, R"({"data":[{"id":"p1","name":"shop"}]})"));
    }

    void gitInfo(const std::string& data) { api.On("GET", "/projects/p1/git", Reply::json(200, R"({"data":)" + data + "}")); }

    std::unique_ptr<TestApp> app(const std::string& input = "") {
        auto t = std::make_unique<TestApp>(input);
        t->app->PollInterval = std::chrono::milliseconds(1);
        return t;
    }

    // Compared without regard to key order.
    static nlohmann::json J(const std::string& s) { return nlohmann::json::parse(s); }
};

}  // namespace zelk::test
