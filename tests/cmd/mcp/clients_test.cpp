// zelk mcp clients (list and revoke) against the fake API.
#include <gtest/gtest.h>

#include "support/command_test.hpp"
#include "util/json.hpp"

using namespace zelk;
using test::Reply;

namespace {

// Lists and revokes connected MCP clients against the fake API. The records hold the hard cases:
// an id that equals another record's name when case is ignored, two names that differ just in
// case, and fields that are empty or absent. The list test compares whole tables. The revoke test
// takes a table of arguments through exit code, stderr and the count of DELETEs, then tries the
// prompt and the JSON output.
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
    // Absent and empty fields both print as "-", and TOKENS is the length of the tokens array. The
    // value "soon" is no date and is printed as it came.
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

    // A bare array without the data wrapper is accepted too. The empty table keeps its header and
    // adds a sentence, which the JSON output below leaves out.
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
    // The count in the message comes from this answer, not from the list: the client with the id
    // claude has no tokens listed, yet "Revoked 1 token" is expected.
    for (const char* id : {"c1", "claude"}) api.On("DELETE", std::string("/mcp/clients/") + id, Reply::json(200, R"({"revoked":1})"));
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string err;
        std::string deleted{};  // the client id revoked
    };
    // CLAUDE equals no id exactly, so it is matched by name and revokes c1. The name twin fits two
    // records and is refused. Without --yes and without a terminal nothing can be asked, so the
    // exit code is 2.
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
        // The request log runs on from case to case, so a revoke is proved by the count growing by
        // one.
        int before = api.Count("DELETE", "/mcp/clients/" + (c.deleted.empty() ? "x" : c.deleted));
        std::vector<std::string> args = {"mcp", "clients", "disconnect"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        test::TestApp a;
        EXPECT_EQ(a.run(args), c.code);
        // An empty text means that the message is not compared, as in the case without arguments.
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
    // With a terminal the command asks instead of refusing, and the answer n ends it with code 1.
    q.terminal = true;
    q.setInput("n\n");
    EXPECT_EQ(q.run({"mcp", "clients", "rm", "c1"}), 1);
    // The one DELETE counted is that of the CLAUDE case above.
    EXPECT_EQ(api.Count("DELETE", "/mcp/clients/c1"), 1);

    test::TestApp j;
    ASSERT_EQ(j.run({"mcp", "clients", "revoke", "c1", "--yes", "-o", "json", "-q"}), 0);
    // The DELETE answer has no id or name, so both are taken from the list. Comparing parsed
    // values leaves key order out of it.
    EXPECT_EQ(Json::parse(j.outText()), Json::parse(R"({"client_id":"c1","name":"Claude","revoked":1})"));
    EXPECT_EQ(j.errText(), "");
}
