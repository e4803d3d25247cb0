// The `mcp` command group: the endpoint lookup, a cell text and the subcommands' constructors.
#pragma once

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "api/mcp/mcp.hpp"

namespace zelk::cli {
class Command;
}

namespace zelk::cmd {

struct App;

// The MCP service's address: the server's own word, or the console address plus "/mcp" on a
// server without GET /mcp (then no document).
struct MCPEndpoint {
    std::string URL;
    std::optional<api::MCPInfo> Info;
};
MCPEndpoint mcpEndpoint(std::stop_token ctx, const api::Client& c);


std::unique_ptr<cli::Command> newMCPConfigCmd(App& app);
std::unique_ptr<cli::Command> newMCPTokenCmd(App& app);
std::unique_ptr<cli::Command> newMCPClientsCmd(App& app);
std::unique_ptr<cli::Command> newMCPToolsCmd(App& app);

}  // namespace zelk::cmd
