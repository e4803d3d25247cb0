// The role views roles ls, get, create and update print.
#include <fmt/format.h>

#include <string>

#include "api/access/access.hpp"
#include "api/client.hpp"
#include "cmd/app/app.hpp"
#include "cmd/roles/roles.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

// Prints one role in detail or all roles as a list. printRole and runRolesLs give the printer both
// the API value and a callback that draws the table, so one call serves the structured formats and
// the text view. Both views take the type label from roleType.
std::string roleType(const api::Role& r) { return r.Builtin ? "built-in" : "custom"; }

}  // namespace

// The role view; the default line only when the default key is known and is this role's.
void rbacRoleDetail(output::TableWriter& t, const api::Role& r, const std::string& defaultKey) {
    t.KV("Key", r.Key);
    t.KV("Name", r.Name);
    if (!r.Description.empty()) t.KV("Description", r.Description);
    t.KV("Type", roleType(r));
    // The empty test comes first so that a caller without the default key, such as update, prints
    // no claim about it.
    if (!defaultKey.empty() && defaultKey == r.Key) t.KV("Default", "yes (new members get this role)");
    t.Header("PERMISSION");
    for (const auto& p : r.Permissions) t.Row(p);
}

void printRole(App& app, const api::Role& r, const std::string& defaultKey) {
    app.Printer().Print(r, [&](output::TableWriter& t) { rbacRoleDetail(t, r, defaultKey); });
}

void runRolesLs(std::stop_token ctx, App& app) {
    auto c = app.Client();
    api::RoleList list = api::ListRoles(*c, ctx);
    app.Printer().Print(list, [&](output::TableWriter& t) {
        t.Header("KEY", "NAME", "TYPE", "PERMISSIONS", "IN USE");
        for (const auto& r : list.Roles) {
            std::string inUse = "-";
            // Usage is optional; a role without it shows "-" instead of zeros, which would read as
            // "not in use".
            if (r.Usage)
                inUse = fmt::format("{} members, {} groups, {} projects", r.Usage->Members, r.Usage->Groups,
                                    r.Usage->Projects);
            // The default role is marked in its cell, as in "viewer *", while r.Key itself stays
            // unchanged.
            t.Row(r.Key + (r.Key == list.DefaultRole ? " *" : ""), r.Name, roleType(r),
                  std::to_string(r.Permissions.size()), inUse);
        }
    });
}

}  // namespace zelk::cmd
