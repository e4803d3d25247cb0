// The `mcp` command group: configuration snippets of agent clients, the endpoint lookup and
// the commands shared between the group's files.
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
namespace zelk::output {
class TableWriter;
}

namespace zelk::cmd {

struct App;

// The configuration of one agent client; Text ends in one line end.
struct MCPSnippet {
    std::string Client;
    std::string Where;
    std::string Format;  // "json" or "shell"
    std::string Text;
};
ZELK_RECORD_DECLARE(MCPSnippet)

// The snippet of one client for a server registered as `serverName` ("zelk" when empty) at
// `url`. noAuth: the client signs in by itself and gets no credentials; otherwise the token is
// embedded, or a placeholder stands in for it when empty. Throws for an unknown client.
MCPSnippet MCPClientConfig(const std::string& client, const std::string& serverName, const std::string& url,
                           bool noAuth, const std::string& token);

// The snippets of one client, or of every client when `client` is empty; an unknown client
// is the usage error "--client: ...".
std::vector<MCPSnippet> mcpSnippets(const std::string& client, const std::string& serverName,
                                    const std::string& url, bool noAuth, const std::string& token);

// Three notes per snippet: an empty line, "<label> (<where>):" and the text.
void noteSnippets(output::TableWriter& t, const std::vector<MCPSnippet>& snippets);

// The MCP service's address: the server's own word, or the console address plus "/mcp" on a
// server without GET /mcp (then no document).
struct MCPEndpoint {
    std::string URL;
    std::optional<api::MCPInfo> Info;
};
MCPEndpoint mcpEndpoint(std::stop_token ctx, const api::Client& c);

// A usage error "--client: unknown MCP client ..." unless the name is a supported client.
void checkMCPClientName(const std::string& client);

std::unique_ptr<cli::Command> newMCPConfigCmd(App& app);
std::unique_ptr<cli::Command> newMCPTokenCmd(App& app);

}  // namespace zelk::cmd
