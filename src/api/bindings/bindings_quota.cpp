/*
 * Reads and changes one tenant's binding quotas: both calls build the same path, send it through
 * doObject and unwrap the record from the answer's `data` member, so a change returns what the
 * server answered, not a record assembled here.
 */
#include "api/bindings/bindings_quota.hpp"

#include "api/client.hpp"
#include "api/decode.hpp"
#include "api/url.hpp"
#include "util/json.hpp"

namespace zelk::api {

ZELK_RECORD_DEFINE(TenantBindingQuota, F("tenant_id", &TenantBindingQuota::TenantID),
                   F("overrides", &TenantBindingQuota::Overrides),
                   F("defaults", &TenantBindingQuota::Defaults), F("limits", &TenantBindingQuota::Limits),
                   F("used", &TenantBindingQuota::Used))

namespace {

// The answer's `data` member holds the record.
struct TenantQuotaAnswer {
    TenantBindingQuota Data;
};
ZELK_RECORD_DEFINE(TenantQuotaAnswer, F("data", &TenantQuotaAnswer::Data))

std::string tenantQuotaPath(const std::string& tenant) {
    return "/tenants/" + segment(tenant) + "/binding-quotas";
}

}  // namespace

TenantBindingQuota TenantBindingQuotaOf(const Client& c, std::stop_token ctx, const std::string& tenant) {
    return doObject<TenantQuotaAnswer>(c, ctx, {.Method = "GET", .Path = tenantQuotaPath(tenant)}).Data;
}

TenantBindingQuota SetTenantBindingQuota(const Client& c, std::stop_token ctx, const std::string& tenant,
                                         const std::map<std::string, std::optional<int64_t>>& changes) {
    Json body = Json::object();
    // An absent value still gets its key, with null: {"a": 5, "b": nullopt} goes out as
    // {"a":5,"b":null}. Skipping it would lose the request to go back to the default.
    for (const auto& [key, value] : changes) body[key] = value ? Json(*value) : Json(nullptr);
    return doObject<TenantQuotaAnswer>(c, ctx, {.Method = "PUT", .Path = tenantQuotaPath(tenant), .Body = body})
        .Data;
}

}  // namespace zelk::api
