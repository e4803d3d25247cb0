// A logged-in test App with the project "shop" (id p1) as the fake API lists it, for the tests
// of projects, versions, rollback and open.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/command_test.hpp"
#include "support/fake_api.hpp"
#include "util/json.hpp"

namespace zelk::test::projects_fixture {

inline Json project(Json extra = Json::object()) {
    Json p = {{"id", "p1"},         {"name", "shop"},           {"slug", "shop"},
              {"service_type", "faas"}, {"runtime", "nodejs"}, {"runtime_version", "20"},
              {"config", Json::object()}, {"endpoint_url", "https://shop.example.com"}};
    p.update(extra);
    return p;
}

inline std::string list(const Json& items) { return Json({{"data", items}}).dump(); }

class ProjectsTest : public test::LoggedInTest {
protected:
    void projects(const Json& p) { api.On("GET", "/projects", Reply::json(200, list(Json::array({p})))); }
};

}  // namespace zelk::test::projects_fixture
