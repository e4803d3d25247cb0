// The `mcp-server` command group: the command's project with its hosted server, the server's
// detail view and the result of a change, and the subcommands' constructors.
#pragma once

#include <memory>
#include <stop_token>

#include "api/mcp/servers.hpp"
#include "api/projects/projects_types.hpp"
#include "util/gotext.hpp"
#include "util/json_fwd.hpp"

namespace zelk::cli {
class Command;
}
namespace zelk::output {
class TableWriter;
}

namespace zelk::cmd {

struct App;

struct MCPServerRef {
    std::shared_ptr<api::Client> client;
    api::Project project;
    api::HostedMCPServer server;
};

// The command's project and its hosted MCP server; a project without one is a NotFoundError of
// kind "MCP server of project" naming the project.
MCPServerRef mcpServerOf(std::stop_token ctx, App& app);

// The key/value lines of one server, with the note when its deployment has an older key.
void mcpServerDetail(output::TableWriter& t, const api::HostedMCPServer& s);

// The redeploy a changed gateway key needs (unless noDeploy), then the result of set and
// rotate-key: {"server", "redeployed", "deployment"} and the members of `extra`, or the detail.
void mcpServerResult(std::stop_token ctx, App& app, const api::Client& c, const api::Project& p,
                     api::HostedMCPServer s, bool noDeploy, Duration timeout, Json extra);

std::unique_ptr<cli::Command> newMCPServerGetCmd(App& app);
std::unique_ptr<cli::Command> newMCPServerLsCmd(App& app);
std::unique_ptr<cli::Command> newMCPServerTemplatesCmd(App& app);
std::unique_ptr<cli::Command> newMCPServerSetCmd(App& app);
std::unique_ptr<cli::Command> newMCPServerRmCmd(App& app);
std::unique_ptr<cli::Command> newMCPServerRotateKeyCmd(App& app);
std::unique_ptr<cli::Command> newMCPServerCallsCmd(App& app);
std::unique_ptr<cli::Command> newMCPServerInspectCmd(App& app);

}  // namespace zelk::cmd
