// Registry rows of the platform's MCP service: its information document, the tool catalog and
// the OAuth clients connected with the user's account.
#include "api/contract.hpp"

namespace zelk::api {

// The answers differ in their outer shape: the information document has its names at the top
// level, tools and clients are arrays under "data[].", and the delete answers a bare "revoked".
void appendMCPContract(std::vector<Endpoint>& rows) {
    const Fields tool = {"name", "title", "description", "group", "permissions", "allowed", "annotations", "streams",
                         "input_schema"};
    // Each client holds its own token array, so prefixing gives two array levels: "tokens[].id"
    // becomes "data[].tokens[].id".
    const Fields client = {"client_id",       "name",         "client_uri",        "redirect_hosts",
                           "tokens[].id",     "tokens[].name", "tokens[].abilities", "tokens[].resource",
                           "tokens[].created_at", "tokens[].last_used_at", "tokens[].expires_at",
                           "connected_at",    "last_used_at"};
    // FreeForm entries repeat the full names used in Response, prefix included:
    // "data[].input_schema", not "input_schema". Renaming a field or changing the prefix has to be
    // done in both places. "groups" is added after prefixing and so stands beside "data".
    rows.insert(rows.end(), {
        {.Method = "GET",
         .Path = "/mcp",
         .Response = {"endpoint", "server.name", "server.title", "server.version", "protocol_versions",
                      "oauth.enabled", "oauth.issuer", "oauth.resource_metadata", "oauth.authorization_endpoint",
                      "oauth.token_endpoint", "oauth.registration_endpoint", "token_lifetimes",
                      "default_token_lifetime"},
         .Optional = true,
         .FreeForm = {"token_lifetimes", "default_token_lifetime"}},
        {.Method = "GET",
         .Path = "/mcp/tools",
         .Response = cat({prefix("data[].", tool), {"groups"}}),
         .Optional = true,
         .FreeForm = {"data[].annotations", "data[].input_schema"}},
        {.Method = "GET", .Path = "/mcp/clients", .Response = prefix("data[].", client)},
        {.Method = "DELETE", .Path = "/mcp/clients/{client}", .Response = {"revoked"}},
    });
}

}  // namespace zelk::api
