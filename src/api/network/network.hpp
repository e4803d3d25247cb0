// A project's network access: who reaches it from outside (access mode and allow list) and
// which projects of its region may call it. Errors pass through unchanged, so a server without
// these endpoints answers with an APIError of status 404.
#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "util/json_fwd.hpp"

namespace zelk::api {

class Client;

// One project allowed to call this one.
struct NetworkCaller {
    std::string Caller;  // project.organization
    std::string Organization;
    bool CrossTenant = false;
    std::string CreatedAt;
};
ZELK_RECORD_DECLARE(NetworkCaller)

// A project's network settings.
struct Network {
    std::string AccessMode;  // public, allowlist or internal
    std::vector<std::string> AllowedCIDRs;
    std::string InternalName;
    std::string InternalHost;
    std::string InternalURL;
    std::string Organization;  // completes bare caller names
    std::string TokenHeader;
    std::string TokenEnv;
    bool CrossTenantGrants = false;
    std::optional<bool> Enforced;  // false: the region only audits the internal network
    std::vector<NetworkCaller> Callers;
};
ZELK_RECORD_DECLARE(Network)

// GET /projects/{project}/network.
Network GetNetwork(const Client& c, std::stop_token ctx, const std::string& projectID);

// PUT /projects/{project}/network; the ranges are sent only with the access mode "allowlist".
Network SetNetwork(const Client& c, std::stop_token ctx, const std::string& projectID,
                   const std::string& access, const std::vector<std::string>& cidrs);

// POST /projects/{project}/network/callers.
NetworkCaller AddNetworkCaller(const Client& c, std::stop_token ctx, const std::string& projectID,
                               const std::string& caller);

// DELETE /projects/{project}/network/callers/{caller}.
void RemoveNetworkCaller(const Client& c, std::stop_token ctx, const std::string& projectID,
                         const std::string& caller);

}  // namespace zelk::api
