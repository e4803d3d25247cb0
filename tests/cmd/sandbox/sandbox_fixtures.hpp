// The fixtures the sandbox command tests share: a logged-in fake API that gives back the last
// body of a route, or the path parameters of its requests in order. They are named classes (not
// file-local ones) so that the tests of one suite in several files share one fixture type.
#pragma once

#include <string>
#include <vector>

#include "support/command_test.hpp"
#include "util/json.hpp"

namespace zelk::test {

class SandboxAdminTest : public LoggedInTest {
protected:
    // The last body sent, its members compared in any order.
    nlohmann::json lastBody(const std::string& method, const std::string& path) {
        auto rs = api.Requests(method, path);
        return rs.empty() ? nlohmann::json() : nlohmann::json::parse(rs.back().Body);
    }
};

class SandboxWorkTest : public LoggedInTest {
protected:
    std::vector<std::string> paths(const std::string& method, const std::string& route) {
        std::vector<std::string> out;
        for (const auto& r : api.Requests(method, route)) {
            auto p = r.Params("path");
            out.push_back(p.empty() ? "<none>" : p[0]);
        }
        return out;
    }
};

}  // namespace zelk::test
