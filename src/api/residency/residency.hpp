// Data residency: the regions the caller's organisation may use, and an organisation's
// security policy (its residency and its own policy gate) with the change that updates it.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "util/json_fwd.hpp"

namespace zelk::api {

class Client;

struct ResidencyRegion {
    std::string ID;
    std::string Name;
    std::string DataLocation;
    bool Allowed = false;
};
ZELK_RECORD_DECLARE(ResidencyRegion)

struct Residency {
    std::string TenantID;
    bool Restricted = false;
    bool ResidencyEnforced = false;
    std::optional<std::vector<std::string>> AllowedRegionIDs;  // written as null when absent
    std::optional<std::vector<std::string>> AllowedLocations;
    std::string DefaultRegionID;
    std::vector<ResidencyRegion> Regions;
};
// Lenient: the two allowed lists read only when they are arrays; anything else is absent.
void from_json(const Json& j, Residency& v);
void to_json(Json& j, const Residency& v);

struct PolicyRegion {
    std::string ID;
    std::string Name;
    std::string DataLocation;
    std::string RegionMode;
};
ZELK_RECORD_DECLARE(PolicyRegion)

struct PolicyAbilities {
    bool Residency = false;
    bool Gate = false;
};
ZELK_RECORD_DECLARE(PolicyAbilities)

struct TenantSecurityPolicy {
    std::string TenantID;
    bool ResidencyEnforced = false;
    std::vector<std::string> AllowedRegionIDs;
    std::vector<std::string> AllowedLocations;
    std::string DefaultRegionID;
    bool Restricted = false;
    std::string GateMode;  // empty: the regions' gate
    std::optional<int64_t> GateMaxCritical;
    std::optional<int64_t> GateMaxHigh;
    std::optional<bool> GateRequireScan;
    std::string UpdatedBy;
    std::string UpdatedAt;
    std::vector<PolicyRegion> Regions;
    std::vector<std::string> Locations;
    PolicyAbilities Abilities;
};
ZELK_RECORD_DECLARE(TenantSecurityPolicy)

// The keys to change; a key mapped to null clears that setting.
using TenantSecurityPolicyChange = Json;

Residency GetResidency(const Client& c, std::stop_token ctx);
TenantSecurityPolicy GetTenantSecurityPolicy(const Client& c, std::stop_token ctx, const std::string& tenant);
TenantSecurityPolicy UpdateTenantSecurityPolicy(const Client& c, std::stop_token ctx, const std::string& tenant,
                                                const TenantSecurityPolicyChange& change);

}  // namespace zelk::api
