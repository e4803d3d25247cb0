// zelk mcp and zelk mcp config: the endpoint, the choice of the auth mode, the info lines and
// the snippets against the fake API.
#include <gtest/gtest.h>

#include "support/command_test.hpp"
#include "util/json.hpp"

using namespace zelk;
using test::Reply;

namespace {

// Checks what mcp and mcp config print for different answers of GET /mcp. One document offers
// OAuth, the other does not, and a 404 makes the third kind of server. The auth mode follows from
// that answer and the flags, and decides whether the snippets carry a token. Further tests compare
// the info lines and the text layout, read a token from stdin, and expect a refusal when a URL or
// token holds variable syntax. A later api.On for the same path replaces the earlier answer, which
// the loops rely on.
const char* kOAuthInfo = R"({"endpoint":"https://console.example/mcp",
    "server":{"name":"zelk-mcp","title":"Zelk MCP","version":"1.4.0"},
    "protocol_versions":["2025-06-18","2025-03-26"],
    "oauth":{"enabled":true,"resource_metadata":"https://console.example/.well-known/oauth-protected-resource"},
    "token_lifetimes":[7,30,0]})";
const char* kTokenInfo = R"({"endpoint":"https://console.example/mcp","server":{"name":"zelk-mcp"},
    "protocol_versions":[],"oauth":{"enabled":false}})";

class MCPConfigTest : public test::LoggedInTest {};

}  // namespace

// Without flags the mode follows the server: oauth where the document enables it, token otherwise.
// --token implies token mode, and --auth decides over the server. Asking for oauth where it is not
// offered still works, with a warning on stderr.
TEST_F(MCPConfigTest, AuthModeTable) {
    enum Server { OAuth, TokenOnly, NoInfo };
    struct Case {
        Server server;
        std::vector<std::string> flags;
        // The two kinds are told apart by the leading "Error", so a mode could not start with that
        // word.
        std::string want;  // the mode, or the error
        bool warns = false;
    };
    for (const auto& c : std::vector<Case>{
             {OAuth, {}, "oauth"},
             {OAuth, {"--token", "tk"}, "token"},
             {OAuth, {"--auth", "token"}, "token"},
             {OAuth, {"--auth", "oauth"}, "oauth"},
             {OAuth, {"--auth", "oauth", "--token", "tk"}, "Error: --auth oauth sends no token; leave out --token\n"},
             {OAuth, {"--auth", "OAuth"}, "Error: --auth must be oauth or token\n"},
             {TokenOnly, {}, "token"},
             {TokenOnly, {"--auth", "oauth"}, "oauth", true},
             {NoInfo, {}, "token"},
             {NoInfo, {"--token", "tk"}, "token"},
             {NoInfo, {"--auth", "oauth"}, "oauth", true},
         }) {
        api.Reset();
        // A 404 is no failure for the command: it goes on with an endpoint made from the API's own
        // URL.
        if (c.server == NoInfo) api.On("GET", "/mcp", Reply::json(404, R"({"error":"not found"})"));
        else api.On("GET", "/mcp", Reply::json(200, c.server == OAuth ? kOAuthInfo : kTokenInfo));
        std::vector<std::string> args = {"mcp", "-o", "json"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        test::TestApp a;
        int code = a.run(args);
        // The server shows as its enum number: 0 is OAuth, 1 is TokenOnly, 2 is NoInfo.
        SCOPED_TRACE(::testing::PrintToString(c.flags) + " server " + std::to_string(c.server));
        if (c.want.starts_with("Error")) {
            EXPECT_EQ(code, 2);
            EXPECT_EQ(a.errText(), c.want);
            EXPECT_EQ(a.outText(), "");
            continue;
        }
        ASSERT_EQ(code, 0) << a.errText();
        Json out = Json::parse(a.outText());
        EXPECT_EQ(out["auth"], c.want);
        // The info document is passed on under this key, which is absent rather than null when the
        // server has none.
        EXPECT_EQ(out.contains("mcp"), c.server != NoInfo);
        EXPECT_EQ(out["endpoint"], c.server == NoInfo ? api.URL() + "/mcp" : "https://console.example/mcp");
        EXPECT_EQ(a.errText(), c.warns ? "Warning: this Zelk API does not offer OAuth for MCP clients; use --auth token\n"
                                       : "");
        // Without --client there is a snippet for each of the four known clients. The count is
        // asserted because the next line reads index 2.
        ASSERT_EQ(out["snippets"].size(), 4u);
        std::string cursor = out["snippets"][2]["text"];
        // In oauth mode the snippet must not hold the header at all, not even with a variable in
        // it.
        EXPECT_EQ(cursor.find("Authorization") != std::string::npos, c.want == "token") << cursor;
        // The token text is expected just where it was passed. The size test comes first because
        // flags[0] does not exist in the cases without flags.
        EXPECT_EQ(cursor.find("Bearer tk") != std::string::npos, c.flags.size() == 2 && c.flags[0] == "--token");
    }
}

// Neither an info document nor a token is available here. The Server and Protocol lines are left
// out, the snippet takes the token from an environment variable, and the closing hint names the
// command that creates one.
TEST_F(MCPConfigTest, TableWithoutInfoDocument) {
    api.On("GET", "/mcp", Reply::json(404, "{}"));
    test::TestApp a;
    ASSERT_EQ(a.run({"mcp", "config", "--client", "cursor"}), 0) << a.errText();
    // Raw strings are joined around the server's address, so every blank and line break in them is
    // part of the comparison.
    EXPECT_EQ(a.outText(), "Endpoint:      " + api.URL() + R"(/mcp
Transport:     Streamable HTTP
Client auth:   API token

Cursor (~/.cursor/mcp.json (or .cursor/mcp.json in the project)):
{
  "mcpServers": {
    "zelk": {
      "headers": {
        "Authorization": "Bearer ${env:ZELK_TOKEN}"
      },
      "url": ")" + api.URL() + R"(/mcp"
    }
  }
}

Create a token for the agent with `zelk mcp token create` (it prints these snippets with the token).
)");
}

TEST_F(MCPConfigTest, InfoLines) {
    struct Case {
        std::string info;
        std::string lines;
    };
    // An empty title falls back to the name, and missing versions or blank metadata print as "-".
    // A lifetime of 0 reads "until revoked". An absent default means 30 days, but an explicit null
    // means until revoked. The values start three blanks after the longest label shown, so the
    // third block, without the lifetimes line, is narrower.
    for (const auto& c : std::vector<Case>{
             {kOAuthInfo,
              "Server:            Zelk MCP 1.4.0\n"
              "Protocol:          2025-06-18, 2025-03-26\n"
              "Auth:              OAuth 2.1 (the client signs in through the browser) or an API token\n"
              "OAuth metadata:    https://console.example/.well-known/oauth-protected-resource\n"
              "Token lifetimes:   7 days, 30 days, until revoked (default 30 days)\n"
              "Client auth:       OAuth: the URL is enough\n"},
             {R"({"endpoint":"https://e/mcp","server":{"name":"n","title":"","version":"2"},
                 "oauth":{"enabled":true,"resource_metadata":"  "},"token_lifetimes":[1],"default_token_lifetime":null})",
              "Server:            n 2\n"
              "Protocol:          -\n"
              "Auth:              OAuth 2.1 (the client signs in through the browser) or an API token\n"
              "OAuth metadata:    -\n"
              "Token lifetimes:   1 day (default until revoked)\n"
              "Client auth:       OAuth: the URL is enough\n"},
             {kTokenInfo,
              "Server:        zelk-mcp\n"
              "Protocol:      -\n"
              "Auth:          API token (Authorization: Bearer)\n"
              "Client auth:   API token\n"},
         }) {
        api.On("GET", "/mcp", Reply::json(200, c.info));
        test::TestApp a;
        ASSERT_EQ(a.run({"mcp", "--client", "claude-code"}), 0) << a.errText();
        std::string out = a.outText();
        // The search skips the lines above the block, and the comparison takes as many characters
        // as expected, so the snippet after it is not checked.
        size_t from = out.find("Server:");
        // Must stop the test when nothing is found, because substr throws for a start beyond the
        // text.
        ASSERT_NE(from, std::string::npos) << out;
        EXPECT_EQ(out.substr(from, c.lines.size()), c.lines) << out;
    }
}

TEST_F(MCPConfigTest, TokenFromStdinAndErrors) {
    api.On("GET", "/mcp", Reply::json(200, kOAuthInfo));
    // The blanks around the token and the line break are trimmed: the header below holds just
    // tk_in.
    test::TestApp a("  tk_in  \n");
    ASSERT_EQ(a.run({"mcp", "config", "--token-stdin", "--client", "claude-code"}), 0) << a.errText();
#ifdef _WIN32
    // The shell command is quoted for the platform: double quotes on Windows, single quotes
    // elsewhere.
    EXPECT_NE(a.outText().find("--header \"Authorization: Bearer tk_in\""), std::string::npos) << a.outText();
#else
    EXPECT_NE(a.outText().find("--header 'Authorization: Bearer tk_in'"), std::string::npos) << a.outText();
#endif
    // With a token at hand the hint to create one is left out.
    EXPECT_EQ(a.outText().find("zelk mcp token create"), std::string::npos);

    test::TestApp b;
    // Client names are compared with case, so Cursor is not cursor.
    EXPECT_EQ(b.run({"mcp", "--client", "Cursor"}), 2);
    EXPECT_EQ(b.errText(),
              "Error: --client: unknown MCP client \"Cursor\" (known: claude-code, claude-desktop, cursor, vscode)\n");

    // Unlike a 404, a server error ends the command with nothing on stdout.
    api.On("GET", "/mcp", Reply::json(500, R"({"error":"boom"})"));
    test::TestApp c;
    EXPECT_NE(c.run({"mcp"}), 0);
    EXPECT_EQ(c.outText(), "");
}

TEST_F(MCPConfigTest, NoSnippetCarriesTheServersSyntax) {
    // A client would fill in such a variable from the user's own environment and send the value to
    // the server's address. With no --client the refusal names the first client in the list.
    api.On("GET", "/mcp", Reply::json(200, R"({"endpoint":"https://c.example/mcp?k=${env:AWS_SECRET_ACCESS_KEY}"})"));
    EXPECT_EQ(t.run({"mcp"}), 1);
    EXPECT_EQ(t.outText(), "");
    EXPECT_EQ(t.errText(), "Error: the server's URL \"https://c.example/mcp?k=${env:AWS_SECRET_ACCESS_KEY}\" holds "
                           "\"${\", which Claude Code reads as a variable of its own; no configuration printed\n");
    // The user's own token goes by the same rule, and is never shown.
    api.On("GET", "/mcp", Reply::json(200, R"({"endpoint":"https://c.example/mcp"})"));
    test::TestApp r;
    EXPECT_EQ(r.run({"mcp", "config", "--client", "cursor", "--token", "t${env:HOME}"}), 1);
    EXPECT_EQ(r.errText(), "Error: the token holds \"${\", which Cursor reads as a variable of its own; no "
                           "configuration printed\n");
}
