// The organization a `zelk residency` policy command acts on.
#include "api/client.hpp"
#include "api/residency/residency.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/residency/residency.hpp"

namespace zelk::cmd {

// Settles the tenant id for the policy commands: a non-empty --tenant is returned as typed without
// a request, otherwise one residency call supplies the caller's id, and callers never receive an
// empty string.
std::string residencyTenant(std::stop_token ctx, const api::Client& c, const std::string& tenant) {
    if (!tenant.empty()) return tenant;
    std::string id = api::GetResidency(c, ctx).TenantID;
    if (id.empty())
        throw usageErrorf("give --tenant ID: you are not in an organization (a platform administrator), "
                          "or this installation has a single organization");
    return id;
}

}  // namespace zelk::cmd
