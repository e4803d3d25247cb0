// zelk mcp clients (list and revoke) and zelk mcp tools against the fake API.
#include <gtest/gtest.h>

#include "support/command_test.hpp"
#include "util/json.hpp"

using namespace zelk;
using test::Reply;

namespace {

const char* kClients = R"({"data":[
    {"client_id":"c1","name":"Claude","redirect_hosts":["localhost","claude.ai"],
     "tokens":[{"id":1,"name":"t","abilities":[]}],"connected_at":"soon"},
    {"client_id":"claude","name":"Cursor","redirect_hosts":[],"tokens":[]},
    {"client_id":"c3","name":"Twin","tokens":[]},
    {"client_id":"c4","name":"twin","tokens":[]}]})";

class MCPClientsTest : public test::LoggedInTest {};

}  // namespace

TEST_F(MCPClientsTest, ListTable) {
    api.On("GET", "/mcp/clients", Reply::json(200, kClients));
    const std::string want =
        "CLIENT   NAME     REDIRECT HOSTS         TOKENS   CONNECTED   LAST USED\n"
        "c1       Claude   localhost, claude.ai   1        soon        -\n"
        "claude   Cursor   -                      0        -           -\n"
        "c3       Twin     -                      0        -           -\n"
        "c4       twin     -                      0        -           -\n";
    for (const std::vector<std::string>& args : {std::vector<std::string>{"mcp", "clients"}, {"mcp", "clients", "ls"}}) {
        test::TestApp a;
        ASSERT_EQ(a.run(args), 0) << a.errText();
        EXPECT_EQ(a.outText(), want);
    }

    api.On("GET", "/mcp/clients", Reply::json(200, "[]"));
    test::TestApp e;
    ASSERT_EQ(e.run({"mcp", "clients", "list"}), 0);
    EXPECT_EQ(e.outText(), "CLIENT   NAME   REDIRECT HOSTS   TOKENS   CONNECTED   LAST USED\n"
                           "No OAuth client is connected with your account.\n");
    test::TestApp j;
    ASSERT_EQ(j.run({"mcp", "clients", "-o", "json"}), 0);
    EXPECT_EQ(j.outText(), "[]\n");
}

TEST_F(MCPClientsTest, Revoke) {
    api.On("GET", "/mcp/clients", Reply::json(200, kClients));
    for (const char* id : {"c1", "claude"}) api.On("DELETE", std::string("/mcp/clients/") + id, Reply::json(200, R"({"revoked":1})"));
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string err;
        std::string deleted{};  // the client id revoked
    };
    for (const auto& c : std::vector<Case>{
             // An exact id wins over a name matched ignoring case.
             {{"claude", "--yes"}, 0, "Revoked 1 token of Cursor.\n", "claude"},
             {{"CLAUDE", "-y"}, 0, "Revoked 1 token of Claude.\n", "c1"},
             {{"twin", "--yes"}, 1, "Error: 2 connected clients are named \"twin\"; use the client id\n"},
             {{"nobody", "--yes"}, 4, "Error: MCP client \"nobody\" not found\n"},
             {{"c1"}, 2, "Error: Revoke the access of Claude (1 token): pass --yes to confirm in a non-interactive session\n"},
             {{}, 2, ""},
         }) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        int before = api.Count("DELETE", "/mcp/clients/" + (c.deleted.empty() ? "x" : c.deleted));
        std::vector<std::string> args = {"mcp", "clients", "disconnect"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        test::TestApp a;
        EXPECT_EQ(a.run(args), c.code);
        if (!c.err.empty()) {
            EXPECT_EQ(a.errText(), c.err);
        }
        EXPECT_EQ(a.outText(), "");
        if (!c.deleted.empty()) {
            EXPECT_EQ(api.Count("DELETE", "/mcp/clients/" + c.deleted), before + 1);
        }
    }
    EXPECT_EQ(api.Requests().back().Method, "GET");  // refused revokes sent nothing

    test::TestApp q;
    q.terminal = true;
    q.setInput("n\n");
    EXPECT_EQ(q.run({"mcp", "clients", "rm", "c1"}), 1);
    EXPECT_EQ(api.Count("DELETE", "/mcp/clients/c1"), 1);

    test::TestApp j;
    ASSERT_EQ(j.run({"mcp", "clients", "revoke", "c1", "--yes", "-o", "json", "-q"}), 0);
    EXPECT_EQ(Json::parse(j.outText()), Json::parse(R"({"client_id":"c1","name":"Claude","revoked":1})"));
    EXPECT_EQ(j.errText(), "");
}

TEST_F(MCPClientsTest, Tools) {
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
    for (const auto& c : std::vector<Case>{
             {{"--search", "PROJECT"}, {"projects_list", "deploy"}},
             {{"--search", "list projects"}, {"projects_list"}},
             {{"--group", "Projects"}, {}},
             {{"--group", "deployments"}, {"deploy"}},
             {{"--allowed"}, {"projects_list"}},
             {{"--allowed", "--group", "deployments"}, {}},
         }) {
        std::vector<std::string> args = {"mcp", "tools", "-o", "json"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        test::TestApp t;
        ASSERT_EQ(t.run(args), 0) << t.errText();
        std::vector<std::string> names;
        for (const auto& tool : Json::parse(t.outText())) names.push_back(tool["name"]);
        EXPECT_EQ(names, c.names) << ::testing::PrintToString(c.flags);
    }
    test::TestApp none;
    ASSERT_EQ(none.run({"mcp", "tools", "--group", "x"}), 0);
    EXPECT_EQ(none.outText(), "TOOL   GROUP   PERMISSIONS   ALLOWED   DESCRIPTION\n0 tools, 0 of them allowed for this token.\n");

    api.On("GET", "/mcp/tools", Reply::json(404, "{}"));
    test::TestApp old;
    EXPECT_EQ(old.run({"mcp", "tools"}), 1);
    EXPECT_EQ(old.errText(), "Error: not supported by this Zelk API\n");
}
