// What the bindings command tests share: answer snippets and a fixture that reads the
// requests the fake API received.
#pragma once

#include <string>
#include <vector>

#include "support/command_test.hpp"
#include "util/json.hpp"

namespace zelk::test {

inline std::string data(const std::string& obj) { return R"({"data":)" + obj + "}"; }

inline std::string bindingJSON(const std::string& id, const std::string& name, const std::string& status,
                               const std::string& extra = "") {
    return R"({"id":")" + id + R"(","name":")" + name + R"(","type":"kv","status":")" + status + "\"" + extra + "}";
}

class BindingsTest : public LoggedInTest {
protected:
    // The body of the last request to method and path, or null when there was none.
    Json body(const std::string& method, const std::string& path) {
        auto rs = api.Requests(method, path);
        return rs.empty() ? Json() : Json::parse(rs.back().Body);
    }
    // Every request as "METHOD /path?query", in order.
    std::vector<std::string> calls() const {
        std::vector<std::string> out;
        for (const auto& r : api.Requests())
            out.push_back(r.Method + " " + r.Path + (r.RawQuery.empty() ? "" : "?" + r.RawQuery));
        return out;
    }
};

}  // namespace zelk::test
