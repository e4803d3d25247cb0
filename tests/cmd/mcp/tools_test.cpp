// zelk mcp tools against the fake API.
#include <gtest/gtest.h>

#include "support/command_test.hpp"
#include "util/json.hpp"

using namespace zelk;
using test::Reply;

namespace {

class MCPToolsTest : public test::LoggedInTest {};

}  // namespace

TEST_F(MCPToolsTest, Tools) {
    // The second tool covers the table's gaps: an empty permissions list prints as "-", allowed
    // false as a blank cell, and the description is cut to 60 characters, 59 of text plus the
    // ellipsis.
    api.On("GET", "/mcp/tools", Reply::json(200, R"({"data":[
        {"name":"projects_list","title":"List PROJECTS","group":"projects","permissions":["projects.view|projects.manage"],"allowed":true,"description":"Lists the projects."},
        {"name":"deploy","title":"Deploy","group":"deployments","permissions":[],"allowed":false,
         "description":"Deploys a project from its code and waits until the new revision serves traffic\nagain"}],
        "groups":["projects","deployments"]})"));
    test::TestApp a;
    ASSERT_EQ(a.run({"mcp", "tools"}), 0) << a.errText();
    EXPECT_EQ(a.outText(),
              "TOOL            GROUP         PERMISSIONS                     ALLOWED   DESCRIPTION\n"
              "projects_list   projects      projects.view|projects.manage   yes       Lists the projects.\n"
              "deploy          deployments   -                                         Deploys a project from its code and "
              "waits until the new rev…\n"
              "2 tools, 1 of them allowed for this token.\n");

    struct Case {
        std::vector<std::string> flags;
        std::vector<std::string> names;
    };
    // Search ignores case and looks beyond the name: "PROJECT" finds deploy only through its
    // description, and "list projects" finds projects_list only through its title. The group has
    // to match exactly, so "Projects" finds nothing. Filters combine, so --allowed with the
    // deployments group is empty.
    for (const auto& c : std::vector<Case>{
             {{"--search", "PROJECT"}, {"projects_list", "deploy"}},
             {{"--search", "list projects"}, {"projects_list"}},
             {{"--group", "Projects"}, {}},
             {{"--group", "deployments"}, {"deploy"}},
             {{"--allowed"}, {"projects_list"}},
             {{"--allowed", "--group", "deployments"}, {}},
         }) {
        // With -o json the output is the filtered array itself, without the table's closing count
        // line.
        std::vector<std::string> args = {"mcp", "tools", "-o", "json"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        test::TestApp t;
        ASSERT_EQ(t.run(args), 0) << t.errText();
        std::vector<std::string> names;
        for (const auto& tool : Json::parse(t.outText())) names.push_back(tool["name"]);
        EXPECT_EQ(names, c.names) << ::testing::PrintToString(c.flags);
    }
    test::TestApp none;
    // An unknown group is no error. The closing line counts what the filters left, hence 0 tools
    // and not 2.
    ASSERT_EQ(none.run({"mcp", "tools", "--group", "x"}), 0);
    EXPECT_EQ(none.outText(), "TOOL   GROUP   PERMISSIONS   ALLOWED   DESCRIPTION\n0 tools, 0 of them allowed for this token.\n");

    // This reply takes the place of the earlier one for the same route. A 404 here means that the
    // API has no tools endpoint, so the command exits 1 with its own wording.
    api.On("GET", "/mcp/tools", Reply::json(404, "{}"));
    test::TestApp old;
    EXPECT_EQ(old.run({"mcp", "tools"}), 1);
    EXPECT_EQ(old.errText(), "Error: not supported by this Zelk API\n");
}
