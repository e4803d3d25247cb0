// Hosted MCP servers: a project served as an MCP server behind the platform's gateway, its
// starters, the call log, and the inspector endpoint that forwards one JSON-RPC message to it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "api/types.hpp"
#include "util/json.hpp"  // calls and inspector answers hold JSON values

namespace zelk::api {

class Client;

struct HostedMCPServer {
    std::string ID;
    std::string ProjectID;
    std::string ProjectName;
    std::string Handle;
    std::string URL;
    std::string AccessMode;  // public, token or oauth
    std::string Path;
    bool AuditCalls = false;
    std::string FunctionURL;
    std::string ResourceMetadata;
    std::string KeyRotatedAt;
    bool NeedsRedeploy = false;
    std::string CreatedAt;
    std::string UpdatedAt;
};
ZELK_RECORD_DECLARE(HostedMCPServer)

// The body of a change: a set member is written whatever its value.
struct MCPServerInput {
    std::optional<std::string> AccessMode;
    std::optional<std::string> Path;
    std::optional<bool> AuditCalls;
};
ZELK_RECORD_DECLARE(MCPServerInput)

struct MCPServerTemplate {
    std::string ID;
    std::string Name;
    std::string Description;
    std::string ServiceType;
    std::string Runtime;
    bool RuntimeRegistered = false;
    bool RuntimeAvailable = false;
    bool CanRegisterRuntime = false;
    std::string RuntimeManifest;
    std::map<std::string, std::string> Files;  // file name -> content
    std::string Path;
    int64_t Port = 0;
};
void from_json(const Json& j, MCPServerTemplate& v);
void to_json(Json& j, const MCPServerTemplate& v);

struct MCPCallActor {
    std::string Type;
    std::optional<Json> ID;
    std::string Name;
};
ZELK_RECORD_DECLARE(MCPCallActor)

struct MCPServerCall {
    std::string ID;
    std::string OccurredAt;
    std::string Method;
    std::string Name;
    std::optional<Json> JSONRPCID;
    int64_t StatusCode = 0;
    std::string Outcome;  // ok, error, denied or unreachable
    std::string Error;
    int64_t DurationMs = 0;
    MCPCallActor Actor;
    std::string Auth;
    std::string SessionID;
    int64_t RequestBytes = 0;
    int64_t ResponseBytes = 0;
};
ZELK_RECORD_DECLARE(MCPServerCall)

struct MCPCallsFilter {
    std::string Outcome;
    std::string Method;
    int PerPage = 0;
};

struct MCPInspectorResult {
    int64_t Status = 0;
    std::string SessionID;
    std::string ContentType;
    std::vector<Json> Messages;
    std::string Raw;
    int64_t DurationMs = 0;
    std::string Method;
    std::string Name;

    // The `result` object of the first message answering `id` (a message whose id differs in
    // its plain text form is skipped; a null id takes any message). An `error` object there is
    // a FailedError "MCP request"; none found is null.
    Json Result(const Json& id) const;
};
ZELK_RECORD_DECLARE(MCPInspectorResult)

// A JSON value in the form "%v" prints it: text as it is, numbers in JSON form, null "<nil>".
std::string mcpPlain(const Json& v);

std::vector<HostedMCPServer> HostedMCPServers(const Client& c, std::stop_token ctx);
std::vector<MCPServerTemplate> MCPServerTemplates(const Client& c, std::stop_token ctx);
// None when the project has no server (every 404 of the endpoint).
std::optional<HostedMCPServer> GetHostedMCPServer(const Client& c, std::stop_token ctx, const std::string& projectID);
// The server and whether the call created it.
std::pair<HostedMCPServer, bool> SetHostedMCPServer(const Client& c, std::stop_token ctx, const std::string& projectID,
                                                    const MCPServerInput& in);
void DeleteHostedMCPServer(const Client& c, std::stop_token ctx, const std::string& projectID);
// The server and the server's message; the new key itself never comes back.
std::pair<HostedMCPServer, std::string> RotateMCPServerKey(const Client& c, std::stop_token ctx,
                                                           const std::string& projectID);
std::pair<std::vector<MCPServerCall>, Page> MCPServerCalls(const Client& c, std::stop_token ctx,
                                                           const std::string& projectID, const MCPCallsFilter& f);
// One JSON-RPC message through the gateway; the session id and protocol version go only when
// not empty.
MCPInspectorResult InspectMCPServer(const Client& c, std::stop_token ctx, const std::string& projectID,
                                    const Json& message, const std::string& sessionID,
                                    const std::string& protocolVersion);

}  // namespace zelk::api
