// The platform's own MCP service: its information document, the tool catalog, the OAuth
// clients connected with the user's account, and the small functions over them that token
// presets and the scope picker rely on.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "api/types.hpp"
#include "util/json.hpp"

namespace zelk::api {

class Client;

// The agent clients whose configuration the program can write, in the order it prints them.
const std::vector<std::string>& MCPClientNames();

struct MCPServerIdentity {
    std::string Name;
    std::string Title;
    std::string Version;
};
ZELK_RECORD_DECLARE(MCPServerIdentity)

struct MCPOAuth {
    bool Enabled = false;
    std::string Issuer;
    std::string ResourceMetadata;
    std::string AuthorizationEndpoint;
    std::string TokenEndpoint;
    std::string RegistrationEndpoint;
};
ZELK_RECORD_DECLARE(MCPOAuth)

// GET /mcp. The two lifetime members stay raw (an explicit null is kept, an absent member is
// none); Raw holds the whole answer member by member.
struct MCPInfo {
    std::string Endpoint;
    MCPServerIdentity Server;
    std::vector<std::string> ProtocolVersions;
    MCPOAuth OAuth;
    std::optional<Json> TokenLifetimes;
    std::optional<Json> DefaultLifetime;
    RawObject Raw;

    // The offered lifetimes in days, in order; empty when the member is no list.
    std::vector<int64_t> Lifetimes() const;
    // 30 when the server states no default; 0 means until revoked.
    int64_t DefaultDays() const;
};
void from_json(const Json& j, MCPInfo& v);
void to_json(Json& j, const MCPInfo& v);

struct MCPTool {
    std::string Name;
    std::string Title;
    std::string Description;
    std::string Group;
    std::vector<std::string> Permissions;
    bool Allowed = false;
    std::map<std::string, Json> Annotations;
    bool Streams = false;
    std::optional<Json> InputSchema;

    // The annotation "readOnlyHint" is the JSON boolean true.
    bool ReadOnly() const;
};
ZELK_RECORD_DECLARE(MCPTool)

struct MCPToolCatalog {
    std::vector<MCPTool> Tools;
    std::vector<std::string> Groups;

    std::vector<MCPTool> ReadOnlyTools() const;
    // The tools whose group is one of the names exactly, in catalog order.
    std::vector<MCPTool> InGroups(const std::vector<std::string>& groups) const;
};
ZELK_RECORD_DECLARE(MCPToolCatalog)

struct MCPClientToken {
    FlexID ID;
    std::string Name;
    std::vector<std::string> Abilities;
    std::string Resource;
    std::string CreatedAt;
    std::string LastUsedAt;
    std::string ExpiresAt;
};
ZELK_RECORD_DECLARE(MCPClientToken)

struct MCPClient {
    std::string ClientID;
    std::string Name;
    std::string ClientURI;
    std::vector<std::string> RedirectHosts;
    std::vector<MCPClientToken> Tokens;
    std::string ConnectedAt;
    std::string LastUsedAt;
};
ZELK_RECORD_DECLARE(MCPClient)

// A lifetime in days from a raw value: an integer, or a text holding one; a positive fraction
// counts as its whole days and at least one; anything else (null, "never", ...) is 0.
int64_t flexDays(const Json& v);

// The permission keys the tools need: the first alternative of each entry, trimmed, without
// empties and repeats, in byte order.
std::vector<std::string> ScopesFor(const std::vector<MCPTool>& tools);

// GET /mcp; ErrNotSupported when the server has none.
MCPInfo GetMCPInfo(const Client& c, std::stop_token ctx);
// GET /mcp/tools; ErrNotSupported when the server has none.
MCPToolCatalog MCPTools(const Client& c, std::stop_token ctx);
// GET /mcp/clients.
std::vector<MCPClient> MCPClients(const Client& c, std::stop_token ctx);
// By exact client id first, else the one client named so ignoring case.
MCPClient FindMCPClient(const Client& c, std::stop_token ctx, const std::string& ref);
// DELETE /mcp/clients/{client}: the number of tokens revoked.
int64_t RevokeMCPClient(const Client& c, std::stop_token ctx, const std::string& clientID);

}  // namespace zelk::api
