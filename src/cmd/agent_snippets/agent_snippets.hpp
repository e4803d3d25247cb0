// Configuration snippets of the supported agent clients (Claude Code, Claude Desktop, Cursor,
// VS Code) for an MCP server: `mcp`, `mcp token create` and `mcp-server get` print them.
#pragma once

#include <string>
#include <vector>

#include "util/json_fwd.hpp"

namespace zelk::output {
class TableWriter;
}

namespace zelk::cmd {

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

// A usage error "--client: unknown MCP client ..." unless the name is a supported client.
void checkMCPClientName(const std::string& client);

}  // namespace zelk::cmd
