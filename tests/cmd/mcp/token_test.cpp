// zelk mcp token create: the abilities chosen by presets, groups, scopes or the picker, the
// lifetime, and the token printed once with its snippet.
#include <gtest/gtest.h>

#include "support/command_test.hpp"
#include "util/json.hpp"
#include "util/timefmt.hpp"

using namespace zelk;
using namespace std::chrono;
using test::Reply;

namespace {

// Creates tokens with mcp token create and checks the request body, the output and the refusals.
// The abilities come from a preset, from groups looked up in the tool catalog, from scopes or from
// the picker, and are read back from the POST rather than from the fixed answer. Lifetime,
// printing and snippet rules follow in tests of their own. Order matters in the command: flags and
// the endpoint are checked before the POST, while the token itself can be checked only once it
// exists.
const char* kCatalog = R"({"data":[
    {"name":"projects_list","group":"projects","permissions":["projects.view"],"annotations":{"readOnlyHint":true}},
    {"name":"logs_tail","group":"operations","permissions":["logs.view|projects.view"],"annotations":{"readOnlyHint":true}},
    {"name":"deploy","group":"deployments","permissions":["projects.deploy"," code.edit "]},
    {"name":"rollback","group":"deployments","permissions":["projects.deploy"],"annotations":{"readOnlyHint":"true"}},
    {"name":"ping","group":"misc","permissions":[]},
    {"name":"env_set","group":"extra","permissions":["env.edit"]}],
    "groups":["projects","deployments","operations","misc"]})";

// Starts each test with working answers for the three calls the command can make. A test replaces
// one of them by calling api.On again for the same method and path.
class MCPTokenTest : public test::LoggedInTest {
protected:
    void SetUp() override {
        // OAuth is offered here, yet the snippets printed after creating a token carry that token.
        api.On("GET", "/mcp", Reply::json(200, R"({"endpoint":"https://c.example/mcp","oauth":{"enabled":true}})"));
        // Several entries are there for an edge. "logs.view|projects.view" counts as its first
        // alternative, " code.edit " is trimmed, and a readOnlyHint given as the string "true"
        // does not make a tool read-only. One tool needs no permission, and the group extra is
        // missing from the groups list.
        api.On("GET", "/mcp/tools", Reply::json(200, kCatalog));
        // The answer is the same whatever was asked for, so the choice of abilities can be seen in
        // the request alone.
        api.On("POST", "/tokens",
               Reply::json(201, R"({"plain_token":"zk_new","token":{"id":5,"name":"mcp-agent","abilities":["a","b"]}})"));
    }
    // The body of the token request, or null when none was sent.
    Json sent() {
        // The log keeps earlier runs, and the last entry is taken. Check the exit code first:
        // after a run that failed, this would return the body of an older request.
        auto rs = api.Requests("POST", "/tokens");
        return rs.empty() ? Json() : Json::parse(rs.back().Body);
    }
};

}  // namespace

TEST_F(MCPTokenTest, AbilitiesTable) {
    struct Case {
        std::vector<std::string> flags;
        Json abilities;      // what the request carries (null: no list, every permission)
        std::string error{};  // or the usage error
        // Whether the run should fetch the tool catalog, exactly once.
        bool catalog = false;
    };
    // The error lists the groups field of the catalog, so extra is neither named nor accepted as a
    // flag, although a tool belongs to it.
    const std::string groupsList = "(groups: projects, deployments, operations, misc)";
    // The deploy preset is a fixed list, while read is worked out from the catalog. The full
    // preset overrides --group and --scope, even with an unknown group, and sends no list. Groups
    // and scopes add up, sorted and without duplicates: deployments gives code.edit and
    // projects.deploy, the scopes add logs.view and repeat projects.deploy, and three remain.
    // --scope is split at commas, --group is repeated instead.
    for (const auto& c : std::vector<Case>{
             {{"--preset", "deploy"},
              {"code.edit", "env.edit", "logs.view", "metrics.view", "projects.deploy", "projects.update",
               "projects.view", "regions.view"}},
             {{"--preset", "read"}, {"logs.view", "projects.view"}, "", true},
             {{"--preset", "full", "--group", "nope", "--scope", "x"}, nullptr},
             {{"--group", "deployments", "--scope", " projects.deploy , logs.view"},
              {"code.edit", "logs.view", "projects.deploy"}, "", true},
             {{"--group", "projects", "--group", "operations"}, {"logs.view", "projects.view"}, "", true},
             {{"--scope", "projects.view,logs.view"}, {"logs.view", "projects.view"}},
             {{"--preset", "Read"}, {}, "Error: --preset must be read, deploy, full\n"},
             {{"--group", "projects,operations"}, {}, "Error: unknown tool group \"projects,operations\" " + groupsList + "\n", true},
             {{"--group", "extra"}, {}, "Error: unknown tool group \"extra\" " + groupsList + "\n", true},
             {{"--group", "misc"}, {}, "Error: the chosen tools need no permission; pick other groups or --scope\n", true},
             {{"--scope", " , "}, {}, "Error: the chosen tools need no permission; pick other groups or --scope\n"},
             {{}, {}, "Error: choose what the agent may do: --preset read|deploy|full, --group or --scope\n"},
             {{"--client", "Cursor", "--preset", "full"}, {},
              "Error: --client: unknown MCP client \"Cursor\" (known: claude-code, claude-desktop, cursor, vscode)\n"},
         }) {
        SCOPED_TRACE(::testing::PrintToString(c.flags));
        // The fake counts over all cases, so the checks below compare with the counts taken here.
        int tokensBefore = api.Count("POST", "/tokens");
        int toolsBefore = api.Count("GET", "/mcp/tools");
        std::vector<std::string> args = {"mcp", "token", "create"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        test::TestApp a;
        int code = a.run(args);
        // Checked for failing cases as well: a mistake that the flags alone show must not cost a
        // request.
        EXPECT_EQ(api.Count("GET", "/mcp/tools") - toolsBefore, c.catalog ? 1 : 0);
        if (!c.error.empty()) {
            EXPECT_EQ(code, 2);
            EXPECT_EQ(a.errText(), c.error);
            EXPECT_EQ(api.Count("POST", "/tokens"), tokensBefore);
            continue;
        }
        ASSERT_EQ(code, 0) << a.errText();
        Json body = sent();
        // The name used when neither a name nor a client is given.
        EXPECT_EQ(body["name"], "mcp-agent");
        // A missing key becomes null here, which is what the full preset expects. An empty array
        // would not pass for it.
        EXPECT_EQ(body.contains("abilities") ? body["abilities"] : Json(), c.abilities);
    }
}

TEST_F(MCPTokenTest, NoCatalogOnServer) {
    api.On("GET", "/mcp/tools", Reply::json(404, "{}"));
    // The empty string stands for the run with --group. Both ways need the catalog, so a 404 is a
    // usage error that points to --scope, which works without it.
    for (const char* preset : {"read", ""}) {
        test::TestApp a;
        std::vector<std::string> args = {"mcp", "token", "create"};
        if (*preset) args.insert(args.end(), {"--preset", preset});
        else args.insert(args.end(), {"--group", "projects"});
        EXPECT_EQ(a.run(args), 2);
        EXPECT_EQ(a.errText(), "Error: this Zelk API has no MCP tool catalog: use --scope\n");
    }
    EXPECT_EQ(api.Count("POST", "/tokens"), 0);
}

TEST_F(MCPTokenTest, Picker) {
    // Each row shows the combined permissions of its tools: the two deployments tools both need
    // projects.deploy, which appears once. Groups the catalog does not list come last, so extra
    // gets number 5, and misc shows empty brackets.
    const std::string menu =
        "What may the agent do?\n"
        "  r   read only: every read-only tool (logs.view, projects.view)\n"
        "  a   full access: every permission you hold\n"
        "  1   projects: 1 tool (projects.view)\n"
        "  2   deployments: 2 tools (code.edit, projects.deploy)\n"
        "  3   operations: 1 tool (logs.view)\n"
        "  4   misc: 1 tool ()\n"
        "  5   extra: 1 tool (env.edit)\n"
        "Numbers separated by commas, r or a: ";
    struct Case {
        std::string answer;
        Json abilities;
        std::string error{};
        int code = 0;
    };
    // Blanks around a number are ignored and a repeated number counts once. The letters work in
    // either case, but the word read does not. The range is 1 to 5, so 0 and 6 are refused, and
    // "1," fails on its empty second entry. One bad entry refuses the whole answer. An empty line
    // aborts with code 1 rather than 2.
    for (const auto& c : std::vector<Case>{
             {"2, 5\n", {"code.edit", "env.edit", "projects.deploy"}},
             {"1,1,3\n", {"logs.view", "projects.view"}},
             {"  A \n", nullptr},
             {"r\n", {"logs.view", "projects.view"}},
             {"read\n", {}, "Error: \"read\" is not one of the numbers 1-5\n", 2},
             {"0\n", {}, "Error: \"0\" is not one of the numbers 1-5\n", 2},
             {"2,6\n", {}, "Error: \"6\" is not one of the numbers 1-5\n", 2},
             {"1,\n", {}, "Error: \"\" is not one of the numbers 1-5\n", 2},
             {"4\n", {}, "Error: the chosen tools need no permission; pick other groups or --scope\n", 2},
             {"\n", {}, "Aborted.\n", 1},
         }) {
        SCOPED_TRACE(c.answer);
        int before = api.Count("POST", "/tokens");
        test::TestApp a(c.answer);
        // With a terminal the missing choice leads to the menu. Without one the same flags give
        // the usage error of the table above.
        a.terminal = true;
        int code = a.run({"mcp", "token", "create", "--expires", "never"});
        EXPECT_EQ(code, c.code) << a.errText();
        // The menu goes to stderr and the prompt ends without a line break, so an error follows it
        // directly and is compared from that position on.
        EXPECT_EQ(a.errText().substr(0, menu.size()), menu);
        if (c.code != 0) {
            EXPECT_EQ(a.errText().substr(menu.size()), c.error);
            EXPECT_EQ(api.Count("POST", "/tokens"), before);
            continue;
        }
        Json body = sent();
        EXPECT_EQ(body.contains("abilities") ? body["abilities"] : Json(), c.abilities);
    }
}

TEST_F(MCPTokenTest, Lifetime) {
    struct Case {
        std::string info;  // the answer of GET /mcp; empty: the server has none
        std::vector<std::string> flags;
        hours valid;       // zero: no expiry
        std::string error{};
    };
    // A document that names no default lifetime.
    const std::string std30 = R"({"endpoint":"https://c.example/mcp"})";
    // With no default from the server, or no document at all, 30 days apply. A default of 0, null
    // or a text means no expiry, and 0.5 is rounded up to one day. The flag wins over the server:
    // never is accepted in either case and with blanks, and a plain 0 means the same. But 0d is an
    // invalid duration, and so is 7D, because the unit must be lower case.
    for (const auto& c : std::vector<Case>{
             {std30, {}, 30 * 24h},
             {"", {}, 30 * 24h},
             {R"({"endpoint":"e","default_token_lifetime":0})", {}, 0h},
             {R"({"endpoint":"e","default_token_lifetime":null})", {}, 0h},
             {R"({"endpoint":"e","default_token_lifetime":"never"})", {}, 0h},
             {R"({"endpoint":"e","default_token_lifetime":0.5})", {}, 24h},
             {R"({"endpoint":"e","default_token_lifetime":7})", {}, 7 * 24h},
             {std30, {"--expires", "never"}, 0h},
             {std30, {"--expires", " NEVER "}, 0h},
             {std30, {"--expires", "0"}, 0h},
             {std30, {"--expires", "7d"}, 7 * 24h},
             {std30, {"--expires", "720h"}, 720h},
             {std30, {"--expires", "7D"}, 0h, "Error: --expires: invalid duration \"7D\"\n"},
             {std30, {"--expires", "0d"}, 0h, "Error: --expires: invalid duration \"0d\"\n"},
         }) {
        SCOPED_TRACE(c.info + " " + ::testing::PrintToString(c.flags));
        if (c.info.empty()) api.On("GET", "/mcp", Reply::json(404, "{}"));
        else api.On("GET", "/mcp", Reply::json(200, c.info));
        // The full preset needs no catalog, which leaves the lifetime as the one thing that
        // varies.
        std::vector<std::string> args = {"mcp", "token", "create", "--preset", "full"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        int before = api.Count("POST", "/tokens");
        test::TestApp a;
        // Cut to whole seconds because expires_at has no fraction. A run at 10:00:00.7 sends an
        // expiry that ends in :00, which would lie before the exact start plus the lifetime.
        auto start = time_point_cast<seconds>(system_clock::now());
        int code = a.run(args);
        auto end = system_clock::now();
        if (!c.error.empty()) {
            EXPECT_EQ(code, 2);
            EXPECT_EQ(a.errText(), c.error);
            EXPECT_EQ(api.Count("POST", "/tokens"), before);
            continue;
        }
        ASSERT_EQ(code, 0) << a.errText();
        Json body = sent();
        if (c.valid == 0h) {
            // No expiry is expressed by leaving the field out, not by sending null.
            EXPECT_FALSE(body.contains("expires_at")) << body.dump();
            continue;
        }
        std::string at = body["expires_at"];
        // Local time with its offset, whole seconds.
        EXPECT_EQ(at, util::formatRFC3339Local(*util::parseRFC3339(at)));
        auto t = *util::parseRFC3339(at);
        // The command reads the clock at some moment between start and end, so the expiry has to
        // fall between the two, each moved by the lifetime.
        EXPECT_GE(t, start + c.valid);
        EXPECT_LE(t, end + c.valid);
    }
}

TEST_F(MCPTokenTest, PrintsTokenAndSnippet) {
    // The abilities and the expiry in the printed sentence are those of this answer, not those of
    // the request.
    api.On("POST", "/tokens", Reply::json(201, R"({"plain_token":"zk_new","token":{"id":5,"name":"mcp-cursor",
        "abilities":["projects.view"],"expires_at":"2026-11-01T00:00:00Z"}})"));
    test::TestApp a;
    ASSERT_EQ(a.run({"mcp", "token", "create", "--scope", "projects.view", "--client", "cursor"}), 0) << a.errText();
    // Without a name argument the client's name is put after "mcp-".
    EXPECT_EQ(sent()["name"], "mcp-cursor");
    // The token stands alone on the first line, before the sentence and the snippet.
    EXPECT_EQ(a.outText(), R"(zk_new

Token "mcp-cursor" created (id 5) with projects.view, valid until 2026-11-01T00:00:00Z. Store it now: it is not shown again.

Cursor (~/.cursor/mcp.json (or .cursor/mcp.json in the project)):
{
  "mcpServers": {
    "zelk": {
      "headers": {
        "Authorization": "Bearer zk_new"
      },
      "url": "https://c.example/mcp"
    }
  }
}
)");

    // Neither abilities nor an expiry are in this answer. The text output below reads that as
    // every permission and as valid until revoked, although the request asked for the default
    // lifetime.
    api.On("POST", "/tokens", Reply::json(201, R"({"plain_token":"zk_all","token":{"id":6,"name":"bot"}})"));
    test::TestApp b;
    ASSERT_EQ(b.run({"mcp", "token", "create", "bot", "--preset", "full", "-o", "json"}), 0) << b.errText();
    EXPECT_EQ(sent()["name"], "bot");
    Json out = Json::parse(b.outText());
    EXPECT_EQ(out["token"], "zk_all");
    EXPECT_EQ(out["endpoint"], "https://c.example/mcp");
    // The id arrives as the number 6 and leaves as a string.
    EXPECT_EQ(out["record"]["id"], "6");
    // Without --client this command prints one snippet, for claude-code, where zelk mcp prints all
    // four.
    ASSERT_EQ(out["snippets"].size(), 1u);
    EXPECT_EQ(out["snippets"][0]["client"], "claude-code");
#ifdef _WIN32
    EXPECT_NE(out["snippets"][0]["text"].get<std::string>().find("\"Authorization: Bearer zk_all\""), std::string::npos);
#else
    EXPECT_NE(out["snippets"][0]["text"].get<std::string>().find("'Authorization: Bearer zk_all'"), std::string::npos);
#endif

    test::TestApp c;
    ASSERT_EQ(c.run({"mcp", "token", "create", "bot", "--preset", "full"}), 0);
    EXPECT_NE(c.outText().find("with every permission you hold, valid until revoked."), std::string::npos) << c.outText();
    // At most one name is accepted, so a second one is a usage error.
    EXPECT_EQ(c.run({"mcp", "token", "create", "a", "b", "--preset", "full"}), 2);
}

TEST_F(MCPTokenTest, NoSnippetCarriesTheServersSyntax) {
    // An endpoint no configuration can carry: refused before a token is made for it.
    api.On("GET", "/mcp", Reply::json(200, R"({"endpoint":"https://c.example/mcp?k=${env:AWS_SECRET_ACCESS_KEY}"})"));
    EXPECT_EQ(t.run({"mcp", "token", "create", "--preset", "full", "--client", "cursor"}), 1);
    EXPECT_EQ(t.errText(), "Error: the server's URL \"https://c.example/mcp?k=${env:AWS_SECRET_ACCESS_KEY}\" holds "
                           "\"${\", which Cursor reads as a variable of its own; no configuration printed\n");
    // A token made at this point would stay valid on the server without the user ever seeing it.
    EXPECT_TRUE(api.Requests("POST", "/tokens").empty());

    // A token that cannot be carried is made already: the error names it to revoke, never its value.
    api.On("GET", "/mcp", Reply::json(200, R"({"endpoint":"https://c.example/mcp"})"));
    api.On("POST", "/tokens", Reply::json(201, R"({"plain_token":"zk_${input:x}","token":{"id":5,"name":"mcp-agent"}})"));
    test::TestApp r;
    // The text in the token is variable syntax for the client chosen here, and the message names
    // that client.
    EXPECT_EQ(r.run({"mcp", "token", "create", "--preset", "full", "--client", "vscode"}), 1);
    EXPECT_EQ(r.outText(), "");
    EXPECT_EQ(r.errText(), "Error: token \"mcp-agent\" was created (id 5), but printing it failed: the token holds "
                           "\"${\", which VS Code reads as a variable of its own; no configuration printed\n");

    // Nor one holding what a terminal acts on (an OSC 52 sequence writes its clipboard), whatever
    // the client.
    api.On("POST", "/tokens",
           Reply::json(201, R"({"plain_token":"zk_\u001b]52;c;eA==\u0007","token":{"id":5,"name":"mcp-agent"}})"));
    test::TestApp e;
    EXPECT_EQ(e.run({"mcp", "token", "create", "--preset", "full"}), 1);
    EXPECT_EQ(e.outText(), "");
    EXPECT_EQ(e.errText(), "Error: token \"mcp-agent\" was created (id 5), but printing it failed: the API answered an "
                           "API token holding a control character or a byte that is not UTF-8; it is not printed\n");
}
