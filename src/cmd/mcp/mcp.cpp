// The `mcp` group: the platform's MCP service for AI agents. Without a subcommand it prints
// the client configuration, as `mcp config` does.
#include "cli/command.hpp"
#include "cmd/root/commands.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/mcp/mcp.hpp"

namespace zelk::cmd {

std::unique_ptr<cli::Command> newMCPCmd(App& app) {
    auto group = std::make_unique<cli::Command>();
    group->Use = "mcp";
    group->Short = "Connect AI agents to the Zelk MCP server: client configuration, tokens, clients, tools";
    group->Long =
        "Zelk serves the Model Context Protocol at the console's address followed by /mcp. AI agents\n"
        "(Claude Code, Claude Desktop, Cursor, VS Code, …) connect there and operate Zelk with exactly\n"
        "the permissions of their token.\n\n"
        "Without a subcommand, zelk mcp prints the connection details and the configuration of the\n"
        "common clients.";
    group->Args = cli::NoArgs();

    auto config = newMCPConfigCmd(app);
    group->Run = config->Run;
    copyFlags(*group, *config);
    group->AddCommand(std::move(config));
    group->AddCommand(newMCPTokenCmd(app));
    group->AddCommand(newMCPClientsCmd(app));
    group->AddCommand(newMCPToolsCmd(app));
    return group;
}

}  // namespace zelk::cmd
