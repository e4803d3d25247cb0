// Binding limits of one organisation, as platform administrators read and change them: its
// overrides beside the installation's defaults, the limits that apply and what is claimed.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stop_token>
#include <string>

#include "api/object_map.hpp"
#include "util/json_fwd.hpp"

namespace zelk::api {

class Client;

struct TenantBindingQuota {
    std::string TenantID{};
    ObjectMap<std::optional<int64_t>> Overrides{};  // no value: the default applies
    ObjectMap<int64_t> Defaults{};
    ObjectMap<int64_t> Limits{};  // 0 is unlimited
    ObjectMap<int64_t> Used{};
};
ZELK_RECORD_DECLARE(TenantBindingQuota)

// GET /tenants/{tenant}/binding-quotas. Installations with one organisation lack it (404).
TenantBindingQuota TenantBindingQuotaOf(const Client& c, std::stop_token ctx, const std::string& tenant);
// PUT /tenants/{tenant}/binding-quotas with only the given keys: a limit, or null for "back to
// the default" when the value is absent.
TenantBindingQuota SetTenantBindingQuota(const Client& c, std::stop_token ctx, const std::string& tenant,
                                         const std::map<std::string, std::optional<int64_t>>& changes);

}  // namespace zelk::api
