/*
 * Ties the network records to their JSON members and carries out the requests that read the
 * settings, replace them, and add or remove a caller. Each function makes a single request below
 * the project's /network path and keeps no state. Those that return a record decode it from the
 * answer, so the caller sees the settings as the server reports them.
 */
#include "api/network/network.hpp"

#include "api/client.hpp"
#include "api/decode.hpp"
#include "api/types.hpp"
#include "util/json.hpp"

namespace zelk::api {

// The quoted names are the members exchanged with the server, so a field can be renamed freely but
// its quoted name cannot.
ZELK_RECORD_DEFINE(NetworkCaller, F("caller", &NetworkCaller::Caller),
                   F("organization", &NetworkCaller::Organization),
                   F("cross_tenant", &NetworkCaller::CrossTenant),
                   F("created_at", &NetworkCaller::CreatedAt, OmitEmpty))
ZELK_RECORD_DEFINE(Network, F("access_mode", &Network::AccessMode),
                   F("allowed_cidrs", &Network::AllowedCIDRs),
                   F("internal_name", &Network::InternalName),
                   F("internal_host", &Network::InternalHost),
                   F("internal_url", &Network::InternalURL),
                   F("organization", &Network::Organization),
                   F("token_header", &Network::TokenHeader), F("token_env", &Network::TokenEnv),
                   F("cross_tenant_grants", &Network::CrossTenantGrants),
                   F("enforced", &Network::Enforced), F("callers", &Network::Callers))

namespace {

std::string networkPath(const std::string& projectID) {
    return projectPath(projectID, "/network");
}

}  // namespace

Network GetNetwork(const Client& c, std::stop_token ctx, const std::string& projectID) {
    std::string body;
    c.do_(ctx, {.Method = "GET", .Path = networkPath(projectID)}, &body);
    return decodeData<Network>(body, "network");
}

Network SetNetwork(const Client& c, std::stop_token ctx, const std::string& projectID,
                   const std::string& access, const std::vector<std::string>& cidrs) {
    Json payload = Json::object();
    payload["access_mode"] = access;
    // The member is left out entirely for other modes, even if ranges were passed in. An empty
    // list under "allowlist" goes out as [].
    if (access == "allowlist") payload["allowed_cidrs"] = cidrs;
    std::string body;
    c.do_(ctx, {.Method = "PUT", .Path = networkPath(projectID), .Body = payload}, &body);
    return decodeData<Network>(body, "network");
}

NetworkCaller AddNetworkCaller(const Client& c, std::stop_token ctx, const std::string& projectID,
                               const std::string& caller) {
    Json payload = Json::object();
    payload["caller"] = caller;
    std::string body;
    c.do_(ctx, {.Method = "POST", .Path = networkPath(projectID) + "/callers", .Body = payload},
          &body);
    // The answer is the single caller that was added, not the whole settings record.
    return decodeData<NetworkCaller>(body, "network caller");
}

void RemoveNetworkCaller(const Client& c, std::stop_token ctx, const std::string& projectID,
                         const std::string& caller) {
    // The caller becomes one path segment here; no answer body is asked for, so only a failed
    // request is reported.
    c.do_(ctx, {.Method = "DELETE", .Path = networkPath(projectID) + "/callers/" + segment(caller)});
}

}  // namespace zelk::api
