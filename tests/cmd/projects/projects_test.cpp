// zelk projects ls, get and delete against the fake API.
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

TEST_F(ProjectsTest, ListShowsStatusAndVersionOfEachProject) {
    // Both entries start from the fixture's project, so the second still carries runtime nodejs
    // 20; as a caas project it must show its image instead. Its "stopped" entry wins over the
    // active deployment, its empty URL prints as "-", and a deployment without a version gives "-"
    // too.
    api.On("GET", "/projects", Reply::json(200, list(Json::array({
        project({{"latest_deployment", {{"status", "active"}, {"version", {{"id", "v3"}, {"number", 3}}}}}}),
        project({{"name", "api"}, {"service_type", "caas"}, {"config", {{"image", "nginx:1"}}},
                 {"region", {{"id", "r1"}, {"name", "eu-1"}}}, {"endpoint_url", ""},
                 {"stopped", {{"level", "platform"}}},
                 {"latest_deployment", {{"status", "active"}}}}),
    }))));
    EXPECT_EQ(t.run({"projects", "ls"}), 0) << t.errText();
    EXPECT_EQ(t.outText(),
              "NAME   TYPE   RUNTIME     REGION   STATUS    VERSION   URL\n"
              "shop   faas   nodejs 20   -        active    v3        https://shop.example.com\n"
              "api    caas   nginx:1     eu-1     stopped   -         -\n");
}

TEST_F(ProjectsTest, EmptyListPrintsHeaderAndHint) {
    api.On("GET", "/projects", Reply::json(200, R"({"data":[]})"));
    // Uses the aliases "ps" and "list", so they are covered along with the empty answer.
    EXPECT_EQ(t.run({"ps", "list"}), 0);
    EXPECT_EQ(t.outText(),
              "NAME   TYPE   RUNTIME   REGION   STATUS   VERSION   URL\n"
              "No projects yet: `zelk init` and `zelk deploy` create one.\n");
    // A second app has its own captured output. In JSON the hint must not appear, since it would
    // make the output unparsable.
    test::TestApp j;
    EXPECT_EQ(j.run({"projects", "ls", "-o", "json"}), 0);
    EXPECT_EQ(j.outText(), "[]\n");
}

TEST_F(ProjectsTest, GetNamesTheProjectOrNeedsOne) {
    projects(project());
    EXPECT_EQ(t.run({"projects", "get", "shop"}), 0) << t.errText();
    EXPECT_TRUE(t.outText().starts_with("Name:")) << t.outText();
    EXPECT_NE(t.outText().find("https://shop.example.com"), std::string::npos);

    // An empty directory guarantees that --dir finds no zelk.yaml, the last place a project name
    // could come from.
    test::TempDir empty;
    test::TestApp n;
    EXPECT_EQ(n.run({"projects", "get", "--dir", empty.path()}), 2);
    EXPECT_EQ(n.errText(),
              "Error: no project given: pass --project, set ZELK_PROJECT or run in a directory with zelk.yaml\n");
}

// All four runs share one fake API, so the DELETE counts add up: none after the refusals, one
// after the typed yes, two after -y.
TEST_F(ProjectsTest, DeleteAsksFirst) {
    projects(project());
    api.On("DELETE", "/projects/p1", Reply::json(204, ""));

    // No terminal and no --yes: refused before any request.
    EXPECT_EQ(t.run({"projects", "delete", "shop"}), 2);
    EXPECT_EQ(t.errText(),
              "Error: Delete project shop and everything it runs: pass --yes to confirm in a non-interactive session\n");
    // Not even the project list was read, so the name in the error is the one typed on the command
    // line.
    EXPECT_TRUE(api.Requests().empty());

    // The text is what the app reads as input, and terminal makes it ask at all. The prompt ends
    // without a newline, which is why "Aborted." follows on the same line.
    test::TestApp no("n\n");
    no.terminal = true;
    // Declining exits with 1, while being unable to ask, as above, exits with 2.
    EXPECT_EQ(no.run({"projects", "rm", "shop"}), 1);
    EXPECT_EQ(no.errText(), "Delete project shop and everything it runs [y/N] Aborted.\n");
    EXPECT_EQ(api.Count("DELETE", "/projects/p1"), 0);

    // Surrounding blanks and capitals are accepted, so " YES " counts as yes.
    test::TestApp yes(" YES \n");
    yes.terminal = true;
    EXPECT_EQ(yes.run({"projects", "delete", "shop"}), 0);
    EXPECT_EQ(yes.errText(), "Delete project shop and everything it runs [y/N] Project shop deleted.\n");
    EXPECT_EQ(api.Count("DELETE", "/projects/p1"), 1);

    test::TestApp flag;
    EXPECT_EQ(flag.run({"projects", "delete", "shop", "-y"}), 0);
    EXPECT_EQ(flag.outText(), "");
    EXPECT_EQ(api.Count("DELETE", "/projects/p1"), 2);
}

// A list that goes on past the pages the client reads is printed in no part, and a name not
// found in the part read is not reported as missing: both fail with the reason.
TEST_F(ProjectsTest, AListPastThePagesReadFailsWithTheReason) {
    // Every page holds one project named after its number, page 7 giving id p7 and name proj7, and
    // a request without a page counts as page 1. With last_page at 1500 the list is longer than
    // the 1000 pages the client is willing to read.
    api.OnFunc("GET", "/projects", [](const test::Recorded& r) {
        const std::string page = r.Params("page").empty() ? "1" : r.Params("page")[0];
        return Reply::json(200, R"({"data":[{"id":"p)" + page + R"(","name":"proj)" + page +
                                    R"("}],"meta":{"current_page":)" + page + R"(,"last_page":1500}})");
    });
    const std::string err = "Error: read GET /projects: the project list runs past 1000 pages, the most this client reads\n";
    // proj1400 would be on page 1400, past the limit. The client cannot know whether it exists, so
    // the error must be the same as for ls and not "not found". The empty output checked below
    // also rules out a partial list.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"projects", "ls", "-o", "json"}, {"projects", "ls"}, {"projects", "get", "proj1400"}}) {
        SCOPED_TRACE(args[1]);
        test::TestApp a;
        EXPECT_EQ(a.run(args), 1);
        EXPECT_EQ(a.outText(), "");
        EXPECT_EQ(a.errText(), err);
    }
    // What is found before the end is found.
    test::TestApp a;
    // proj7 is on page 7, well within the limit, so the length of the list does no harm here.
    EXPECT_EQ(a.run({"projects", "get", "proj7", "-o", "json"}), 0) << a.errText();
}
