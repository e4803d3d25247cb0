// What `mcp-server` and its inspector share: the command's project with its hosted server.
#pragma once

#include <memory>
#include <stop_token>

#include "api/mcp/servers.hpp"
#include "api/projects/projects_types.hpp"

namespace zelk::cli {
class Command;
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

std::unique_ptr<cli::Command> newMCPServerInspectCmd(App& app);

}  // namespace zelk::cmd
