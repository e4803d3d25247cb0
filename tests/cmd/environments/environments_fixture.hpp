// The fixture of the environments, promote and approvals tests: logged in, with the project
// "shop" (p1) and its lookup answered by the fake API.
#pragma once

#include <string>
#include <vector>

#include "support/command_test.hpp"
#include "support/fake_api.hpp"

namespace zelk::test {

class EnvironmentsTest : public LoggedInTest {
protected:
    EnvironmentsTest() { proj.set("shop"); }

    void SetUp() override {
        api.On("GET", "/projects", Reply::json(200, R"({"data":[{"id":"p1","name":"shop"}]})"));
    }
    std::vector<std::string> calls(const std::string& skip = "GET /projects") const {
        std::vector<std::string> out;
        for (const auto& r : api.Requests()) {
            std::string line = r.Method + " " + r.Path + (r.RawQuery.empty() ? "" : "?" + r.RawQuery);
            if (line == skip) continue;
            out.push_back(line + (r.Body.empty() ? "" : " " + r.Body));
        }
        return out;
    }
};

}  // namespace zelk::test
