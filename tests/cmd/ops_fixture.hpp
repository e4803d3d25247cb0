// The fixture of the logs and scale tests: logged in, with the project "shop" (p1) answered
// by the fake API, its live deployment and the log requests.
#pragma once

#include <string>
#include <vector>

#include "support/command_test.hpp"
#include "support/fake_api.hpp"

namespace zelk::test {

class OpsTest : public LoggedInTest {
protected:
    static constexpr const char* kProjects = R"({"data":[{"id":"p1","name":"shop","slug":"shop","service_type":"faas",
    "runtime":"nodejs","runtime_version":"20","config":{"max_scale":5},
    "endpoint_url":"https://shop.example.com"}]})";
    static constexpr const char* kLogsPath = "/projects/p1/deployments/d1/logs";

    void SetUp() override {
        api.On("GET", "/projects", Reply::json(200, kProjects));
    }

    void liveDeployment(const std::string& status) {
        api.On("GET", "/projects/p1/deployments",
               Reply::json(200, R"({"data":[{"id":"d1","status":")" + status +
                                    R"(","version":{"id":"v2","label":"v2"}}]})"));
    }

    std::vector<std::string> sinceParams() {
        std::vector<std::string> out;
        for (const auto& r : api.Requests("GET", kLogsPath)) {
            auto s = r.Params("since");
            out.push_back(s.empty() ? "" : s[0]);
        }
        return out;
    }
};

}  // namespace zelk::test
