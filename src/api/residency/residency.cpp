/*
 * Reads the caller's residency, and reads or updates a tenant's security policy, each with one
 * request whose body is decoded into a record. The two allowed lists are treated differently:
 * Residency takes them leniently through its own from_json, while TenantSecurityPolicy reads them
 * by the ordinary record rules. The request functions pass their method and path to decodeData as
 * the label. An update returns the policy the server answers with, not the change that was sent.
 */
#include "api/residency/residency.hpp"

#include "api/client.hpp"
#include "api/decode.hpp"
#include "api/url.hpp"
#include "util/json.hpp"

namespace zelk::api {

ZELK_RECORD_DEFINE(ResidencyRegion, F("id", &ResidencyRegion::ID), F("name", &ResidencyRegion::Name),
                   F("data_location", &ResidencyRegion::DataLocation, OmitEmpty),
                   F("allowed", &ResidencyRegion::Allowed))
ZELK_RECORD_FIELDS(Residency, F("tenant_id", &Residency::TenantID, OmitEmpty),
                   F("restricted", &Residency::Restricted),
                   F("residency_enforced", &Residency::ResidencyEnforced),
                   F("allowed_region_ids", &Residency::AllowedRegionIDs),
                   F("allowed_locations", &Residency::AllowedLocations),
                   F("default_region_id", &Residency::DefaultRegionID, OmitEmpty),
                   F("regions", &Residency::Regions))

namespace {

// A list of texts only when the value is an array of them; anything else is no list.
std::optional<std::vector<std::string>> lenientTexts(const Json& raw) {
    if (!raw.is_array()) return std::nullopt;
    try {
        // get throws on an element that is not text, so ["eu", 5] gives no list rather than a
        // shortened one. An empty array gives a present, empty list.
        return raw.get<std::vector<std::string>>();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

void from_json(const Json& j, Residency& v) {
    Json rest = j;
    // Both start as JSON null, which lenientTexts turns into an absent list, so a missing key and
    // a wrong shape end the same way.
    Json ids, locations;
    if (rest.is_object()) {
        // The value is moved out before the erase, because erasing invalidates the iterator.
        // Taking the key out keeps a wrong shape away from rec::read.
        if (auto it = rest.find("allowed_region_ids"); it != rest.end()) ids = std::move(*it), rest.erase(it);
        if (auto it = rest.find("allowed_locations"); it != rest.end()) locations = std::move(*it), rest.erase(it);
    }
    rec::read(rest, v);
    // Set after rec::read, so these values stand whatever it does about the missing keys.
    v.AllowedRegionIDs = lenientTexts(ids);
    v.AllowedLocations = lenientTexts(locations);
}

void to_json(Json& j, const Residency& v) { rec::write(j, v); }

ZELK_RECORD_DEFINE(PolicyRegion, F("id", &PolicyRegion::ID), F("name", &PolicyRegion::Name),
                   F("data_location", &PolicyRegion::DataLocation, OmitEmpty),
                   F("region_mode", &PolicyRegion::RegionMode, OmitEmpty))
ZELK_RECORD_DEFINE(PolicyAbilities, F("residency", &PolicyAbilities::Residency), F("gate", &PolicyAbilities::Gate))
ZELK_RECORD_DEFINE(TenantSecurityPolicy, F("tenant_id", &TenantSecurityPolicy::TenantID),
                   F("residency_enforced", &TenantSecurityPolicy::ResidencyEnforced),
                   F("allowed_region_ids", &TenantSecurityPolicy::AllowedRegionIDs),
                   F("allowed_locations", &TenantSecurityPolicy::AllowedLocations),
                   F("default_region_id", &TenantSecurityPolicy::DefaultRegionID, OmitEmpty),
                   F("restricted", &TenantSecurityPolicy::Restricted),
                   F("gate_mode", &TenantSecurityPolicy::GateMode, OmitEmpty),
                   F("gate_max_critical", &TenantSecurityPolicy::GateMaxCritical),
                   F("gate_max_high", &TenantSecurityPolicy::GateMaxHigh),
                   F("gate_require_scan", &TenantSecurityPolicy::GateRequireScan),
                   F("updated_by", &TenantSecurityPolicy::UpdatedBy, OmitEmpty),
                   F("updated_at", &TenantSecurityPolicy::UpdatedAt, OmitEmpty),
                   F("regions", &TenantSecurityPolicy::Regions),
                   F("locations", &TenantSecurityPolicy::Locations),
                   F("abilities", &TenantSecurityPolicy::Abilities))

Residency GetResidency(const Client& c, std::stop_token ctx) {
    std::string body;
    c.do_(ctx, {.Method = "GET", .Path = "/residency"}, &body);
    return decodeData<Residency>(body, "GET /residency");
}

namespace {
// For tenant t1 this gives /tenants/t1/security-policy.
std::string policyPath(const std::string& tenant) { return "/tenants/" + segment(tenant) + "/security-policy"; }
}  // namespace

TenantSecurityPolicy GetTenantSecurityPolicy(const Client& c, std::stop_token ctx, const std::string& tenant) {
    std::string path = policyPath(tenant), body;
    c.do_(ctx, {.Method = "GET", .Path = path}, &body);
    return decodeData<TenantSecurityPolicy>(body, "GET " + path);
}

TenantSecurityPolicy UpdateTenantSecurityPolicy(const Client& c, std::stop_token ctx, const std::string& tenant,
                                                const TenantSecurityPolicyChange& change) {
    std::string path = policyPath(tenant), body;
    // The change goes out as the caller built it, with no record in between, so a key set to null
    // reaches the server as null and stays distinct from a key left out.
    c.do_(ctx, {.Method = "PUT", .Path = path, .Body = change}, &body);
    return decodeData<TenantSecurityPolicy>(body, "PUT " + path);
}

}  // namespace zelk::api
