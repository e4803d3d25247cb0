/*
 * Maps the hosted MCP server records to and from JSON and turns each operation on them into one
 * request through Client. The per-project calls build their path on serverPath. A list answer is
 * read by decodeList and an object answer by doObject, while the lookup that may find nothing
 * catches the request's error itself before it decodes. Other failures leave as exceptions. The
 * inspector call returns a record whose Result method then picks the reply out of the messages
 * already received, without a further request.
 */
#include "api/mcp/servers.hpp"

#include "api/client.hpp"
#include "api/decode.hpp"
#include "api/errors.hpp"
#include "api/url.hpp"
#include "util/json_text.hpp"

namespace zelk::api {

ZELK_RECORD_DEFINE(HostedMCPServer, F("id", &HostedMCPServer::ID), F("project_id", &HostedMCPServer::ProjectID),
                   F("project_name", &HostedMCPServer::ProjectName, OmitEmpty), F("handle", &HostedMCPServer::Handle),
                   F("url", &HostedMCPServer::URL), F("access_mode", &HostedMCPServer::AccessMode),
                   F("path", &HostedMCPServer::Path), F("audit_calls", &HostedMCPServer::AuditCalls),
                   F("function_url", &HostedMCPServer::FunctionURL, OmitEmpty),
                   F("resource_metadata", &HostedMCPServer::ResourceMetadata, OmitEmpty),
                   F("key_rotated_at", &HostedMCPServer::KeyRotatedAt, OmitEmpty),
                   F("needs_redeploy", &HostedMCPServer::NeedsRedeploy),
                   F("created_at", &HostedMCPServer::CreatedAt, OmitEmpty),
                   F("updated_at", &HostedMCPServer::UpdatedAt, OmitEmpty))

ZELK_RECORD_DEFINE(MCPServerInput, F("access_mode", &MCPServerInput::AccessMode, OmitEmpty),
                   F("path", &MCPServerInput::Path, OmitEmpty), F("audit_calls", &MCPServerInput::AuditCalls, OmitEmpty))

ZELK_RECORD_FIELDS(MCPServerTemplate, F("id", &MCPServerTemplate::ID), F("name", &MCPServerTemplate::Name),
                   F("description", &MCPServerTemplate::Description, OmitEmpty),
                   F("service_type", &MCPServerTemplate::ServiceType),
                   F("runtime", &MCPServerTemplate::Runtime, OmitEmpty),
                   F("runtime_registered", &MCPServerTemplate::RuntimeRegistered),
                   F("runtime_available", &MCPServerTemplate::RuntimeAvailable),
                   F("can_register_runtime", &MCPServerTemplate::CanRegisterRuntime),
                   F("runtime_manifest", &MCPServerTemplate::RuntimeManifest, OmitEmpty),
                   F("files", &MCPServerTemplate::Files, OmitEmpty), F("path", &MCPServerTemplate::Path),
                   F("port", &MCPServerTemplate::Port, OmitEmpty))

void from_json(const Json& j, MCPServerTemplate& v) {
    // The other members are read into v here, and the raw `files` value comes back to be decoded
    // on its own.
    Json files = readExcept(j, v, "files");
    // decodeFileMap works from JSON text, so the value is encoded again. A null is passed as an
    // empty text, not as the word null.
    v.Files = decodeFileMap(files.is_null() ? "" : util::encodeJSON(files));
}

// Writing needs no special case for `files`, so the field table alone drives it. The pair is
// spelled out by hand because reading does need one.
void to_json(Json& j, const MCPServerTemplate& v) { rec::write(j, v); }

ZELK_RECORD_DEFINE(MCPCallActor, F("type", &MCPCallActor::Type, OmitEmpty), F("id", &MCPCallActor::ID, OmitEmpty),
                   F("name", &MCPCallActor::Name, OmitEmpty))

ZELK_RECORD_DEFINE(MCPServerCall, F("id", &MCPServerCall::ID), F("occurred_at", &MCPServerCall::OccurredAt),
                   F("method", &MCPServerCall::Method), F("name", &MCPServerCall::Name, OmitEmpty),
                   F("jsonrpc_id", &MCPServerCall::JSONRPCID, OmitEmpty),
                   F("status_code", &MCPServerCall::StatusCode), F("outcome", &MCPServerCall::Outcome),
                   F("error", &MCPServerCall::Error, OmitEmpty), F("duration_ms", &MCPServerCall::DurationMs),
                   F("actor", &MCPServerCall::Actor), F("auth", &MCPServerCall::Auth),
                   F("session_id", &MCPServerCall::SessionID, OmitEmpty),
                   F("request_bytes", &MCPServerCall::RequestBytes, OmitEmpty),
                   F("response_bytes", &MCPServerCall::ResponseBytes, OmitEmpty))

ZELK_RECORD_DEFINE(MCPInspectorResult, F("status", &MCPInspectorResult::Status),
                   F("session_id", &MCPInspectorResult::SessionID, OmitEmpty),
                   F("content_type", &MCPInspectorResult::ContentType, OmitEmpty),
                   F("messages", &MCPInspectorResult::Messages), F("raw", &MCPInspectorResult::Raw, OmitEmpty),
                   F("duration_ms", &MCPInspectorResult::DurationMs),
                   F("method", &MCPInspectorResult::Method, OmitEmpty),
                   F("name", &MCPInspectorResult::Name, OmitEmpty))

namespace {

// The root of every per-project path here: the call log, key rotation and inspector append
// "/calls", "/rotate-key" and "/inspector" to it.
std::string serverPath(const std::string& projectID) { return "/projects/" + segment(projectID) + "/mcp-server"; }

// The PUT answer carries `created` beside `data`, so both are read through this wrapper, which
// SetHostedMCPServer then splits into a pair.
struct ChangeAnswer {
    HostedMCPServer Data;
    // Stays false unless the answer says otherwise.
    bool Created = false;
};
ZELK_RECORD_DEFINE(ChangeAnswer, F("data", &ChangeAnswer::Data), F("created", &ChangeAnswer::Created))

struct RotateAnswer {
    HostedMCPServer Data;
    std::string Message;
};
// As with ChangeAnswer, `message` sits beside `data` and would be lost if only the server were
// read.
ZELK_RECORD_DEFINE(RotateAnswer, F("data", &RotateAnswer::Data), F("message", &RotateAnswer::Message))

}  // namespace

// Null is caught before plainText. Result passes an empty Json for a missing member, so a missing
// member and a null one give the same text.
std::string mcpPlain(const Json& v) {
    if (v.is_null()) return "<nil>";
    return util::plainText(v);
}

// Goes through Messages in order. With id 2 and the messages {"method": "x"} and {"id": 2,
// "result": {}}, the first has no id, so "<nil>" is compared with "2" and it is skipped; the
// second gives the result.
Json MCPInspectorResult::Result(const Json& id) const {
    for (const auto& m : Messages) {
        if (!m.is_object()) continue;
        if (!id.is_null()) {
            auto mid = m.find("id");
            // Comparing the plain texts lets the number 7 match the string "7", so a reply that
            // changed the type of its id is still found.
            if (mcpPlain(mid == m.end() ? Json() : *mid) != mcpPlain(id)) continue;
        }
        // The error is looked at before the result, so a message holding both throws. An `error`
        // that is not an object, null included, is ignored and the result is tried.
        if (auto e = m.find("error"); e != m.end() && e->is_object()) {
            // A missing code or message is reported as "<nil>", so an incomplete error object
            // still ends in a FailedError.
            auto member = [&](const char* k) {
                auto it = e->find(k);
                return mcpPlain(it == e->end() ? Json() : *it);
            };
            // The id reported is the message's own, which is the only one at hand when the caller
            // passed a null id.
            auto mid = m.find("id");
            throw FailedError("MCP request", mcpPlain(mid == m.end() ? Json() : *mid), member("code"),
                              member("message"));
        }
        // A result that is not an object, such as a string or an array, is passed over and the
        // search goes on with the next message.
        if (auto r = m.find("result"); r != m.end() && r->is_object()) return *r;
    }
    return nullptr;
}

std::vector<HostedMCPServer> HostedMCPServers(const Client& c, std::stop_token ctx) {
    std::string body;
    c.do_(ctx, {.Method = "GET", .Path = "/mcp-servers"}, &body);
    return decodeList<HostedMCPServer>(body, "MCP servers");
}

std::vector<MCPServerTemplate> MCPServerTemplates(const Client& c, std::stop_token ctx) {
    std::string body;
    c.do_(ctx, {.Method = "GET", .Path = "/mcp-servers/templates"}, &body);
    return decodeList<MCPServerTemplate>(body, "MCP server templates");
}

std::optional<HostedMCPServer> GetHostedMCPServer(const Client& c, std::stop_token ctx, const std::string& projectID) {
    std::string body;
    try {
        c.do_(ctx, {.Method = "GET", .Path = serverPath(projectID)}, &body);
    } catch (const std::exception& e) {
        // Only an API error with status 404 becomes an empty answer. The pointer is tested first
        // because a failure may hold no API error; anything else is rethrown unchanged.
        if (const APIError* a = firstAPIError(e); a && a->StatusCode == 404) return std::nullopt;
        throw;
    }
    // Decoding stays outside the try block, so an unreadable answer is an error and is never taken
    // for a project without a server.
    return decodeData<HostedMCPServer>(body, "GET " + serverPath(projectID));
}

std::pair<HostedMCPServer, bool> SetHostedMCPServer(const Client& c, std::stop_token ctx, const std::string& projectID,
                                                    const MCPServerInput& in) {
    auto a = doObject<ChangeAnswer>(c, ctx, {.Method = "PUT", .Path = serverPath(projectID), .Body = Json(in)});
    return {std::move(a.Data), a.Created};
}

void DeleteHostedMCPServer(const Client& c, std::stop_token ctx, const std::string& projectID) {
    c.do_(ctx, {.Method = "DELETE", .Path = serverPath(projectID)});
}

std::pair<HostedMCPServer, std::string> RotateMCPServerKey(const Client& c, std::stop_token ctx,
                                                           const std::string& projectID) {
    auto a = doObject<RotateAnswer>(c, ctx, {.Method = "POST", .Path = serverPath(projectID) + "/rotate-key"});
    return {std::move(a.Data), std::move(a.Message)};
}

std::pair<std::vector<MCPServerCall>, Page> MCPServerCalls(const Client& c, std::stop_token ctx,
                                                           const std::string& projectID, const MCPCallsFilter& f) {
    Request r{.Method = "GET", .Path = serverPath(projectID) + "/calls"};
    // Empty filters are left out of the query. Outcome "error" with PerPage 20 sends outcome=error
    // and per_page=20 and no method.
    if (!f.Outcome.empty()) r.Query["outcome"] = {f.Outcome};
    if (!f.Method.empty()) r.Query["method"] = {f.Method};
    // Zero or a negative count sends no per_page, which leaves the page size to the server.
    if (f.PerPage > 0) r.Query["per_page"] = {std::to_string(f.PerPage)};
    std::string body;
    c.do_(ctx, r, &body);
    // Filled by decodeList from the same body as the calls, so the pair is built only after
    // decoding.
    Page page;
    auto calls = decodeList<MCPServerCall>(body, "MCP server calls", &page);
    return {std::move(calls), page};
}

MCPInspectorResult InspectMCPServer(const Client& c, std::stop_token ctx, const std::string& projectID,
                                    const Json& message, const std::string& sessionID,
                                    const std::string& protocolVersion) {
    // The message is wrapped as it is, under `message`; the session id and protocol version travel
    // beside it, not inside it.
    Json body = {{"message", message}};
    if (!sessionID.empty()) body["session_id"] = sessionID;
    if (!protocolVersion.empty()) body["protocol_version"] = protocolVersion;
    return doObject<MCPInspectorResult>(
        c, ctx, {.Method = "POST", .Path = serverPath(projectID) + "/inspector", .Body = std::move(body)});
}

}  // namespace zelk::api
