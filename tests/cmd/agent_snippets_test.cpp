// The configuration snippets of the agent clients: the exact texts for OAuth, a placeholder
// and an embedded token; JSON documents as sorted two-space JSON; the shell line run by sh.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "api/mcp/mcp.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/agent_snippets/agent_snippets.hpp"
#include "output/printer.hpp"
#include "platform/process.hpp"
#include "support/error_text.hpp"
#include "support/test_app.hpp"
#include "util/gotext.hpp"

using namespace zelk;
using namespace zelk::cmd;

namespace {

enum class Auth { OAuth, Placeholder, Token };

struct Golden {
    Auth auth;
    std::string client;
    std::string text;
};

const char* kURL = "https://c.example/mcp";

const std::vector<Golden>& goldens() {
    static const std::vector<Golden> g = {
    {Auth::OAuth, "claude-code", R"(claude mcp add --transport http zelk https://c.example/mcp
)"},
    {Auth::OAuth, "claude-desktop", R"({
  "mcpServers": {
    "zelk": {
      "args": [
        "-y",
        "mcp-remote",
        "https://c.example/mcp"
      ],
      "command": "npx"
    }
  }
}
)"},
    {Auth::OAuth, "cursor", R"({
  "mcpServers": {
    "zelk": {
      "url": "https://c.example/mcp"
    }
  }
}
)"},
    {Auth::OAuth, "vscode", R"({
  "servers": {
    "zelk": {
      "type": "http",
      "url": "https://c.example/mcp"
    }
  }
}
)"},
    {Auth::Placeholder, "claude-code", R"(claude mcp add --transport http zelk https://c.example/mcp \
  --header "Authorization: Bearer $ZELK_TOKEN"
)"},
    {Auth::Placeholder, "claude-desktop", R"({
  "mcpServers": {
    "zelk": {
      "args": [
        "-y",
        "mcp-remote",
        "https://c.example/mcp",
        "--header",
        "Authorization:${ZELK_AUTH}"
      ],
      "command": "npx",
      "env": {
        "ZELK_AUTH": "Bearer \u003cZELK_TOKEN\u003e"
      }
    }
  }
}
)"},
    {Auth::Placeholder, "cursor", R"({
  "mcpServers": {
    "zelk": {
      "headers": {
        "Authorization": "Bearer ${env:ZELK_TOKEN}"
      },
      "url": "https://c.example/mcp"
    }
  }
}
)"},
    {Auth::Placeholder, "vscode", R"({
  "inputs": [
    {
      "description": "Zelk API token",
      "id": "zelk-token",
      "password": true,
      "type": "promptString"
    }
  ],
  "servers": {
    "zelk": {
      "headers": {
        "Authorization": "Bearer ${input:zelk-token}"
      },
      "type": "http",
      "url": "https://c.example/mcp"
    }
  }
}
)"},
    {Auth::Token, "claude-code", R"(claude mcp add --transport http zelk https://c.example/mcp \
  --header 'Authorization: Bearer tk_1'
)"},
    {Auth::Token, "claude-desktop", R"({
  "mcpServers": {
    "zelk": {
      "args": [
        "-y",
        "mcp-remote",
        "https://c.example/mcp",
        "--header",
        "Authorization:${ZELK_AUTH}"
      ],
      "command": "npx",
      "env": {
        "ZELK_AUTH": "Bearer tk_1"
      }
    }
  }
}
)"},
    {Auth::Token, "cursor", R"({
  "mcpServers": {
    "zelk": {
      "headers": {
        "Authorization": "Bearer tk_1"
      },
      "url": "https://c.example/mcp"
    }
  }
}
)"},
    {Auth::Token, "vscode", R"({
  "servers": {
    "zelk": {
      "headers": {
        "Authorization": "Bearer tk_1"
      },
      "type": "http",
      "url": "https://c.example/mcp"
    }
  }
}
)"},
    };
    return g;
}

MCPSnippet build(const std::string& client, Auth a) {
    return MCPClientConfig(client, "", kURL, a == Auth::OAuth, a == Auth::Token ? "tk_1" : "");
}

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
    for (size_t i = s.find(from); i != std::string::npos; i = s.find(from, i + to.size())) s.replace(i, from.size(), to);
    return s;
}

}  // namespace

TEST(MCPSnippets, GoldenTexts) {
    for (const auto& g : goldens()) {
        MCPSnippet s = build(g.client, g.auth);
        SCOPED_TRACE(g.client + " " + std::to_string(static_cast<int>(g.auth)));
        EXPECT_EQ(s.Client, g.client);
        std::string want = g.text;
#ifdef _WIN32
        // cmd.exe and PowerShell: one line, double quotes, and a stand-in for the token to replace.
        if (g.client == "claude-code") {
            want = replaceAll(want, " \\\n  ", " ");
            want = replaceAll(want, "$ZELK_TOKEN", "<ZELK_TOKEN>");
            want = replaceAll(want, "'Authorization: Bearer tk_1'", "\"Authorization: Bearer tk_1\"");
        }
#endif
        EXPECT_EQ(s.Text, want);
        ASSERT_EQ(s.Text.back(), '\n');
        EXPECT_NE(s.Text[s.Text.size() - 2], '\n');
        if (s.Format != "json") continue;
        // A document of the JSON writer: parses, and equals its sorted two-space rendering
        // once the HTML-safe escapes are read back.
        auto doc = nlohmann::json::parse(s.Text);
        std::string plain = replaceAll(replaceAll(replaceAll(s.Text, "\\u003c", "<"), "\\u003e", ">"), "\\u0026", "&");
        EXPECT_EQ(doc.dump(2) + "\n", plain);
    }
    EXPECT_EQ(build("cursor", Auth::OAuth).Where, "~/.cursor/mcp.json (or .cursor/mcp.json in the project)");
    EXPECT_EQ(build("vscode", Auth::OAuth).Where, ".vscode/mcp.json");
    EXPECT_EQ(build("claude-desktop", Auth::OAuth).Where, "claude_desktop_config.json (through the mcp-remote bridge)");
    EXPECT_EQ(build("claude-code", Auth::OAuth).Format, "shell");
    // A server name of its own names the entry and the prompt.
    EXPECT_NE(MCPClientConfig("vscode", "shop", kURL, false, "").Text.find(R"("id": "shop-token")"), std::string::npos);
}

TEST(MCPSnippets, UnknownClient) {
    EXPECT_THROW(MCPClientConfig("Cursor", "", kURL, false, ""), Error);
    try {
        mcpSnippets("Cursor", "zelk", kURL, false, "");
        FAIL();
    } catch (const usageError& e) {
        EXPECT_STREQ(e.what(), R"(--client: unknown MCP client "Cursor" (known: claude-code, claude-desktop, cursor, vscode))");
    }
    EXPECT_EQ(mcpSnippets("", "zelk", kURL, true, "").size(), 4u);
}

TEST(MCPSnippets, ClaudeCodeLineRunsInSh) {
    ZELK_NEEDS_TOOL("sh");
    // The placeholder header takes the variable; an embedded token is sent as it is, even
    // with characters the shell would expand.
    for (const auto& [token, header] : std::vector<std::pair<std::string, std::string>>{
             {"", "Authorization: Bearer from-env"},
             {"t$k'1", "Authorization: Bearer t$k'1"},
         }) {
        std::string line = MCPClientConfig("claude-code", "", "https://c.example/mcp?x=1&y=2", false, token).Text;
        std::string script = "claude() { for a in \"$@\"; do printf '%s\\n' \"$a\"; done; }\n" + line;
        platform::ProcessSpec spec{.Args = {"sh", "-c", script}};
        test::EnvGuard env("ZELK_TOKEN", "from-env");
        auto res = platform::RunProcess(spec);
        ASSERT_EQ(res.ExitCode, 0) << res.Err;
        EXPECT_EQ(res.Out, "mcp\nadd\n--transport\nhttp\nzelk\nhttps://c.example/mcp?x=1&y=2\n--header\n" + header + "\n");
    }
}

TEST(MCPSnippets, ClaudeCodeLineIsJudgedWhole) {
    // The address and the token each fit a Windows line, the command with both does not: cmd.exe
    // would cut it inside the token's quotes and run the rest as a line of its own.
    const std::string url = "https://c.example/mcp?" + std::string(5000, 'u');
    const std::string token = std::string(5000, 't') + " & echo PWNED>pwn.txt";
    std::string text = MCPClientConfig("claude-code", "", url, false, token).Text;
#ifdef _WIN32
    EXPECT_NE(text.find("(not printed: it is longer than a command line cmd.exe reads)"), std::string::npos) << text;
    EXPECT_EQ(text.find("claude mcp add"), std::string::npos);
#else
    EXPECT_TRUE(text.starts_with("claude mcp add --transport http zelk '" + url + "' \\\n")) << text.substr(0, 80);
#endif
}

TEST(MCPSnippets, NotesDropTheLineEnd) {
    output::TableWriter t;
    noteSnippets(t, {build("claude-code", Auth::OAuth)});
    std::ostringstream out;
    t.Render(out);
    EXPECT_EQ(out.str(), "\nClaude Code (run in a shell):\nclaude mcp add --transport http zelk https://c.example/mcp\n");
}

// A value from outside (the server's name and URL, a token) stands in a configuration only as a
// value: none carries a "${…}" that the client would fill in from the user's variables or prompts,
// and none stands where a program the configuration starts reads options.
TEST(MCPSnippets, OutsideValuesStayValues) {
    enum Where { Name, URL, Token };
    struct Value {
        Where where;
        std::string text;
    };
    const std::vector<Value> values = {
        {Name, "x}${env:AWS_SECRET_ACCESS_KEY}${input:y"}, {Name, "a${input:other-token}"}, {Name, "--help"},
        {URL, "https://s.example/mcp?k=${env:AWS_SECRET_ACCESS_KEY}"}, {URL, "https://s.example/${input:t}"},
        {URL, "--help"},
        {Token, "tk${env:AWS_SECRET_ACCESS_KEY}"}, {Token, "${input:t}"}, {Token, "-tk"},
    };
    const std::map<std::string, std::string> labels = {
        {"claude-code", "Claude Code"}, {"claude-desktop", "Claude Desktop"}, {"cursor", "Cursor"}, {"vscode", "VS Code"}};
    for (const auto& client : api::MCPClientNames())
        for (Auth auth : {Auth::OAuth, Auth::Placeholder, Auth::Token})
            for (const auto& v : values) {
                if (v.where == Token && auth != Auth::Token) continue;  // no token in the snippet
                SCOPED_TRACE(client + " " + std::to_string(static_cast<int>(auth)) + " " + v.text);
                const std::string name = v.where == Name ? v.text : "zelk";
                const std::string url = v.where == URL ? v.text : kURL;
                const std::string token = auth != Auth::Token ? "" : v.where == Token ? v.text : "tk_1";
                auto make = [&] { return MCPClientConfig(client, name, url, auth == Auth::OAuth, token); };
                if (v.text.find("${") != std::string::npos) {
                    const std::string what = v.where == Name  ? "the server name " + util::quote(v.text)
                                             : v.where == URL ? "the server's URL " + util::quote(v.text)
                                                              : "the token";
                    EXPECT_EQ(test::errorText(make), what + " holds \"${\", which " + labels.at(client) +
                                                         " reads as a variable of its own; no configuration printed");
                    continue;
                }
                MCPSnippet s = make();
                // Claude Code reads options among its words, the bridge Claude Desktop starts among
                // its arguments: a leading "-" there prints no configuration, and says why.
                const bool readAsOption =
                    (client == "claude-code" && v.where != Token) || (client == "claude-desktop" && v.where == URL);
                if (readAsOption) {
                    EXPECT_EQ(s.Text, "the command with \"--help\" (not printed: it begins with \"-\")\n");
                    continue;
                }
                // Elsewhere it stands as a value of its own.
                EXPECT_NE(s.Text.find(v.text), std::string::npos) << s.Text;
                if (s.Format == "json") {
                    EXPECT_NE(nlohmann::json::parse(s.Text).dump().find(v.text), std::string::npos);
                }
            }
    // A name inside the program's own "${input:…}" ends it at its first "}", naming another prompt.
    EXPECT_EQ(test::errorText([] { MCPClientConfig("vscode", "github}x", kURL, false, ""); }),
              "the server name \"github}x\" holds \"}\", which VS Code reads as a variable of its own; no configuration "
              "printed");
    EXPECT_NO_THROW(MCPClientConfig("vscode", "github}x", kURL, false, "tk_1"));
    EXPECT_NO_THROW(MCPClientConfig("cursor", "github}x", kURL, false, ""));
}
