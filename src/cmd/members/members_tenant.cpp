// Which kind of installation members add and rm talk to, and its current organisation.
#include <string>

#include "api/access/access.hpp"
#include "api/auth/auth.hpp"
#include "api/client.hpp"
#include "api/errors.hpp"
#include "api/permissions/permissions.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/members/members.hpp"
#include "util/errors.hpp"

namespace zelk::cmd {

// A server without the permissions endpoint predates organisations: single-tenant.
bool rbacMultiTenant(std::stop_token ctx, const api::Client& c) {
    try {
        return api::GetPermissions(c, ctx).Edition == "multi";
    } catch (const std::exception& e) {
        if (is(e, api::ErrNotSupported)) return false;
        throw;
    }
}

api::TenantRef rbacTenant(std::stop_token ctx, const api::Client& c) {
    auto tenant = api::CurrentTenant(c, ctx);
    if (!tenant) throw usageErrorf("no organization selected: switch to an organization in the console first");
    return *tenant;
}

}  // namespace zelk::cmd
