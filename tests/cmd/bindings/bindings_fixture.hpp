// What the bindings command tests share: answer snippets, a fixture that reads the requests the
// fake API received, and the fixtures of the attachment and upkeep commands.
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
    // How many requests were not GETs.
    int writes() const {
        int n = 0;
        for (const auto& r : api.Requests()) n += r.Method != "GET";
        return n;
    }
};

// n attachments of the live binding b2, as the "attachments" member of a binding.
inline std::string attachmentsJSON(int n) {
    std::string out = R"(,"attachments":[)";
    for (int i = 0; i < n; i++)
        out += std::string(i ? "," : "") + R"({"id":"a)" + std::to_string(i) + R"(","binding_id":"b2","project_id":"p)" +
               std::to_string(i) + R"(","env_prefix":""})";
    return out + "]";
}

class UpkeepTest : public BindingsTest {
protected:
    // A deleted "db" comes first in the list; the live one is b2 with n attached projects.
    void bindings(int n) {
        api.On("GET", "/bindings", Reply::json(200, R"({"data":[)" + bindingJSON("b1", "db", "deleting") + "," +
                                                        bindingJSON("b2", "db", "ready", attachmentsJSON(n)) + "]}"));
    }
};

inline const char* const kBindingsProjects = R"({"data":[{"id":"p1","name":"shop","slug":"shop"}]})";

// orders-db is attached to shop's own workload with the prefix ORDERS_ and no credential mode.
inline std::string attached(const std::string& extra = "") {
    return R"({"id":"a1","binding_id":"b1","project_id":"p1","project":{"id":"p1","name":"shop"},
        "env_prefix":"ORDERS_","env_names":["ORDERS_DATABASE_URL"],
        "binding":{"id":"b1","name":"orders-db","type":"postgres","status":"ready"})" +
           extra + "}";
}

// shop (p1) is the project; its attachments answer as given.
class AttachTest : public BindingsTest {
protected:
    AttachTest() {
        proj.set("shop");
        api.On("GET", "/projects", Reply::json(200, kBindingsProjects));
    }
    void attachments(const std::string& list, const std::string& rest = "") {
        api.On("GET", "/projects/p1/bindings", Reply::json(200, R"({"data":)" + list + rest + "}"));
    }
};

}  // namespace zelk::test
