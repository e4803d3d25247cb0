// `zelk mcp-server get`: the project's MCP server and how a client connects to it; also what
// `zelk mcp-server` shows alone.
#include "api/client.hpp"
#include "cli/command.hpp"
#include "cmd/agent_snippets/agent_snippets.hpp"
#include "cmd/app/app.hpp"
#include "cmd/mcp_server/mcp_server.hpp"
#include "output/printer.hpp"

namespace zelk::cmd {

namespace {

// Resolves the project's server, builds the connection snippets for the chosen client and prints
// the server's details followed by those snippets. An empty --client becomes claude-code here, not
// in the flag's default.
void runMCPServerGet(std::stop_token ctx, App& app, const std::string& client) {
    auto ref = mcpServerOf(ctx, app);
    const auto& s = ref.server;
    auto snippets = mcpSnippets(client.empty() ? "claude-code" : client, s.Handle, s.URL, s.AccessMode != "token", "");
    app.Printer().Print(s, [&](output::TableWriter& t) {
        mcpServerDetail(t, s);
        noteSnippets(t, snippets);
    });
}

}  // namespace

std::unique_ptr<cli::Command> newMCPServerGetCmd(App& app) {
    auto client = std::make_shared<std::string>();
    auto get = std::make_unique<cli::Command>();
    get->Use = "get";
    get->Short = "Show the project's MCP server and how a client connects to it";
    get->Args = cli::NoArgs();
    get->Flags().StringVar(client.get(), "client", "", "",
                           "client configuration to print: claude-code (default), claude-desktop, cursor or vscode");
    // The closure keeps its own share of the string, because the flag was given only a raw pointer
    // to it. The parent command reuses this Run, so the string has to live as long as either copy.
    get->Run = [&app, client](cli::Command& c, const std::vector<std::string>&) {
        runMCPServerGet(c.Context(), app, *client);
    };
    return get;
}

}  // namespace zelk::cmd
