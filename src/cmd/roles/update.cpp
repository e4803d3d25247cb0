// `zelk roles update`: change a custom role's name, description or permissions.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/access/access.hpp"
#include "api/client.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/roles/roles.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/roles/roles_file.hpp"

namespace zelk::cmd {

namespace {

// Merges a role file, flags and, where needed, the role's present permissions into one update
// request. The file is read first and the flags go over it; then --add and --remove work on the
// resulting list, which is normalized last. An unset optional travels to UpdateRole as unset, so
// the three layers must not fill in values nobody gave.
void runRolesUpdate(std::stop_token ctx, App& app, const RoleEditOptions& o, const std::string& ref) {
    const auto& g = o.given;
    // Given flags count, not their values, so --description "" is a valid change. The test runs
    // before the client is used, so an empty command costs no request.
    if (!g.Has("name") && !g.Has("description") && !g.Has("permission") && !g.Has("add") && !g.Has("remove") &&
        o.fromFile.empty())
        throw usageErrorf("give --name, --description, --permission, --add, --remove or --from-file");

    auto c = app.Client();
    // ROLE is resolved once; the later calls go by the key of the role found, not by the text
    // typed.
    api::Role found = api::FindRole(*c, ctx, ref);

    std::string name;
    std::optional<std::string> description;
    std::optional<std::vector<std::string>> permissions;
    if (!o.fromFile.empty()) {
        RoleFile f = rbacReadRoleFile(app, o.fromFile);
        name = f.Name;
        description = f.Description;
        permissions = f.Permissions;
    }
    if (g.Has("name")) name = o.name;
    if (g.Has("description")) description = o.description;
    if (g.Has("permission")) permissions = o.permissions;
    // The edits start from the list of --permission or the file. Only without one are the present
    // permissions fetched, because the update carries a whole list and not single changes.
    if (g.Has("add") || g.Has("remove")) {
        // Split a given list first, so that --remove also takes a key out of a file entry
        // that holds several.
        std::vector<std::string> next =
            rbacPermissionList(permissions ? *permissions : api::GetRole(*c, ctx, found.Key).Permissions);
        // Additions go in before removals, so a permission named in both ends up removed: with a
        // and b present, --add c --remove a,c leaves b.
        for (auto& p : rbacPermissionList(o.add)) next.push_back(p);
        const auto drop = rbacPermissionList(o.remove);
        std::erase_if(next, [&](const std::string& p) { return std::find(drop.begin(), drop.end(), p) != drop.end(); });
        // Set even when nothing is left, so removing the last permission sends an empty list and
        // not "no change".
        permissions = std::move(next);
    }
    // Splits entries that came straight from the file or --permission, and sorts out the repeats
    // that --add may have appended. An unset list must stay unset here.
    if (permissions) permissions = rbacPermissionList(*permissions);

    api::Role role = api::UpdateRole(*c, ctx, found.Key, name, description, permissions);
    app.Progress("Updated role {}.", role.Key);
    printRole(app, role);
}

}  // namespace

std::unique_ptr<cli::Command> newRolesUpdateCmd(App& app) {
    // The flags write through raw pointers into this object, and the copy of the pointer in Run
    // keeps it alive after this function returns.
    auto uo = std::make_shared<RoleEditOptions>();
    auto update = std::make_unique<cli::Command>();
    update->Use = "update ROLE";
    update->Short = "Change a custom role";
    update->Long =
        "Change a custom role. --permission replaces its permissions, --add and --remove change\n"
        "single ones. Removing a permission that another permission of the role implies keeps it\n"
        "(the server keeps it).";
    update->Example =
        "  zelk roles update release-manager --add metrics.view\n"
        "  zelk roles update release-manager --from-file release-manager.yaml";
    update->Args = cli::ExactArgs(1);
    update->Flags().StringVar(&uo->name, "name", "", "", "new name (the key stays)");
    update->Flags().StringVar(&uo->description, "description", "", "", "new description");
    permissionFlags(*update, *uo, "replace the permissions (repeatable or comma-separated)");
    update->Flags().StringSliceVar(&uo->add, "add", "", {}, "add permissions");
    update->Flags().StringSliceVar(&uo->remove, "remove", "", {}, "remove permissions");
    update->Run = [&app, uo](cli::Command& cmd, const std::vector<std::string>& args) {
        // Works on a copy, so that the record of given flags does not end up in the object the
        // flags are bound to.
        RoleEditOptions o = *uo;
        o.given = cmd.Given();
        runRolesUpdate(cmd.Context(), app, o, args[0]);
    };
    return update;
}

}  // namespace zelk::cmd
