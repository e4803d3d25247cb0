// zelk versions against the fake API.
#include <gtest/gtest.h>

#include "support/command_test.hpp"
#include "support/fake_api.hpp"
#include "support/test_app.hpp"
#include "util/json.hpp"
#include "support/json_value.hpp"
#include "cmd/projects/projects_fixture.hpp"

#include <nlohmann/json.hpp>

using namespace zelk;
using test::EnvGuard;
using test::FakeAPI;
using test::Reply;

namespace {

// Compared without regard to key order.
using zelk::test::J;
using test::projects_fixture::list;
using test::projects_fixture::project;
using test::projects_fixture::ProjectsTest;

}  // namespace

// Checks the table of `zelk versions`, which joins two answers: the rows come from the project's
// versions, and the star from its deployments, matched by version id. The test first fixes the
// full table, then runs the group with an extra word, the list with one, and the list with
// deployments that give no live version. Those last runs still exit 0, so the star is an extra and
// the rows do not depend on it.
TEST_F(ProjectsTest, VersionsMarkTheLiveOne) {
    projects(project());
    api.On("GET", "/projects/p1/versions", Reply::json(200, list(Json::array({
        {{"id", "v2"}, {"number", 2}, {"build_status", "ready"},
         {"commit_message", "a message that is far too long to fit into the fifty characters"},
         {"created_by", {{"id", "u1"}, {"name", "ada"}}}},
        {{"id", "v1"}, {"number", 1}, {"build_status", "failed"}},
    }))));
    api.On("GET", "/projects/p1/deployments",
           Reply::json(200, R"({"data":[{"id":"d1","status":"active","version":{"id":"v2","label":"v2"}}]})"));
    // The 63-character message is cut to 49 characters and an ellipsis, 50 in all. Fields that the
    // answer leaves out, such as the author of v1, show as a dash.
    const std::string marked =
        "    VERSION   BUILD    MESSAGE                                              BY    AGE\n"
        "*   v2        ready    a message that is far too long to fit into the fi…   ada   -\n"
        "    v1        failed   -                                                    -     -\n";
    EXPECT_EQ(t.run({"versions", "-p", "shop"}), 0) << t.errText();
    EXPECT_EQ(t.outText(), marked);

    // The bare group ignores extra words; the list itself takes none.
    test::TestApp extra;
    EXPECT_EQ(extra.run({"versions", "whatever", "-p", "shop"}), 0) << extra.errText();
    EXPECT_EQ(extra.outText(), marked);
    test::TestApp ls;
    EXPECT_EQ(ls.run({"versions", "ls", "whatever", "-p", "shop"}), 2);

    // A failed current deployment, or none readable, marks nothing.
    for (Reply r : {Reply::json(200, R"({"data":[{"id":"d1","status":"failed","version":{"id":"v2"}}]})"),
                    Reply::json(403, R"({"message":"no"})")}) {
        // Takes the place of the earlier reply on this path. The failed deployment still names v2,
        // so its status alone must keep the star away.
        api.On("GET", "/projects/p1/deployments", r);
        test::TestApp u;
        EXPECT_EQ(u.run({"versions", "ls", "-p", "shop"}), 0);
        EXPECT_TRUE(u.outText().find("*") == std::string::npos) << u.outText();
    }
}
