// `zelk roles permissions`: the permission catalog.
#include <memory>
#include <vector>

#include "api/access/access.hpp"
#include "api/client.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/roles/roles.hpp"
#include "cmd/helpers/helpers.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

// Fetches the permission catalog and prints it, giving the printer both the catalog itself and a
// callback that lays it out as one table row per permission. It takes no arguments and changes
// nothing.
void runRolesPermissions(std::stop_token ctx, App& app) {
    auto c = app.Client();
    api::PermissionCatalog cat = api::ListPermissions(*c, ctx);
    app.Printer().Print(cat, [&](output::TableWriter& t) {
        t.Header("PERMISSION", "GROUP", "SCOPE", "IMPLIES");
        // The list may be absent and must not be dereferenced then; the table ends after its
        // header.
        if (!cat.Permissions) return;
        // A permission's implied list may be absent as well and is then treated as an empty one.
        for (const auto& p : *cat.Permissions)
            t.Row(p.Key, p.Group, p.Scope, joinOrDash(p.Implies.value_or(std::vector<std::string>{})));
    });
}

}  // namespace

std::unique_ptr<cli::Command> newRolesPermissionsCmd(App& app) {
    auto perms = std::make_unique<cli::Command>();
    perms->Use = "permissions";
    perms->Short = "List the permission catalog (what roles and token scopes can contain)";
    perms->Args = cli::NoArgs();
    perms->Run = [&app](cli::Command& cmd, const std::vector<std::string>&) { runRolesPermissions(cmd.Context(), app); };
    return perms;
}

}  // namespace zelk::cmd
