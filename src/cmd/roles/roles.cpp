// `zelk roles`: built-in and custom roles, the default role of new members and the permission
// catalog. Custom roles come from flags or a role file; the key stays once a role exists.
#include <algorithm>
#include <set>
#include <string>

#include "api/access/access.hpp"
#include "api/client.hpp"
#include "cli/command.hpp"
#include "cmd/access/commands.hpp"
#include "cmd/access/role_file.hpp"
#include "cmd/app/app.hpp"
#include "cmd/errors.hpp"
#include "cmd/helpers.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace {

struct RoleEditOptions {
    std::string name;
    std::string key;
    std::string description;
    std::vector<std::string> permissions;
    std::vector<std::string> add;
    std::vector<std::string> remove;
    std::string fromFile;
    cli::GivenFlags given;
};

std::string roleType(const api::Role& r) { return r.Builtin ? "built-in" : "custom"; }

// The role view; the default line only when the default key is known and is this role's.
void rbacRoleDetail(output::TableWriter& t, const api::Role& r, const std::string& defaultKey) {
    t.KV("Key", r.Key);
    t.KV("Name", r.Name);
    if (!r.Description.empty()) t.KV("Description", r.Description);
    t.KV("Type", roleType(r));
    if (!defaultKey.empty() && defaultKey == r.Key) t.KV("Default", "yes (new members get this role)");
    t.Header("PERMISSION");
    for (const auto& p : r.Permissions) t.Row(p);
}

void printRole(App& app, const api::Role& r, const std::string& defaultKey = "") {
    app.Printer().Print(r, [&](output::TableWriter& t) { rbacRoleDetail(t, r, defaultKey); });
}

void runRolesLs(std::stop_token ctx, App& app) {
    auto c = app.Client();
    api::RoleList list = api::ListRoles(*c, ctx);
    app.Printer().Print(list, [&](output::TableWriter& t) {
        t.Header("KEY", "NAME", "TYPE", "PERMISSIONS", "IN USE");
        for (const auto& r : list.Roles) {
            std::string inUse = "-";
            if (r.Usage)
                inUse = fmt::format("{} members, {} groups, {} projects", r.Usage->Members, r.Usage->Groups,
                                    r.Usage->Projects);
            t.Row(r.Key + (r.Key == list.DefaultRole ? " *" : ""), r.Name, roleType(r),
                  std::to_string(r.Permissions.size()), inUse);
        }
    });
}

void runRolesGet(std::stop_token ctx, App& app, const std::string& ref) {
    auto c = app.Client();
    api::Role role = api::GetRole(*c, ctx, api::FindRole(*c, ctx, ref).Key);
    // The default marker is a nicety: a failed listing only leaves it out.
    std::string defaultKey;
    try {
        defaultKey = api::ListRoles(*c, ctx).DefaultRole;
    } catch (const std::exception&) {
    }
    printRole(app, role, defaultKey);
}

void runRolesCreate(std::stop_token ctx, App& app, const RoleEditOptions& o, const std::vector<std::string>& args) {
    std::string key = o.key;
    std::string name;
    std::optional<std::string> description;
    std::optional<std::vector<std::string>> permissions;
    if (!o.fromFile.empty()) {
        RoleFile f = rbacReadRoleFile(app, o.fromFile);
        name = f.Name;
        description = f.Description;
        permissions = f.Permissions;
        if (key.empty()) key = f.Key;
    }
    if (!args.empty()) name = args[0];
    if (util::trimSpace(name).empty()) throw usageErrorf("give the role's name (or name: in --from-file)");
    if (o.given.Has("description")) description = o.description;
    if (o.given.Has("permission")) permissions = o.permissions;
    const auto list = rbacPermissionList(permissions.value_or(std::vector<std::string>{}));

    auto c = app.Client();
    api::Role role = api::CreateRole(*c, ctx, name, key, description, list);
    app.Progress("Created role {} ({}).", role.Name, role.Key);
    printRole(app, role);
}

void runRolesUpdate(std::stop_token ctx, App& app, const RoleEditOptions& o, const std::string& ref) {
    const auto& g = o.given;
    if (!g.Has("name") && !g.Has("description") && !g.Has("permission") && !g.Has("add") && !g.Has("remove") &&
        o.fromFile.empty())
        throw usageErrorf("give --name, --description, --permission, --add, --remove or --from-file");

    auto c = app.Client();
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
    if (g.Has("add") || g.Has("remove")) {
        // Split a given list first, so that --remove also takes a key out of a file entry
        // that holds several.
        std::vector<std::string> next =
            rbacPermissionList(permissions ? *permissions : api::GetRole(*c, ctx, found.Key).Permissions);
        for (auto& p : rbacPermissionList(o.add)) next.push_back(p);
        const auto drop = rbacPermissionList(o.remove);
        std::erase_if(next, [&](const std::string& p) { return std::find(drop.begin(), drop.end(), p) != drop.end(); });
        permissions = std::move(next);
    }
    if (permissions) permissions = rbacPermissionList(*permissions);

    api::Role role = api::UpdateRole(*c, ctx, found.Key, name, description, permissions);
    app.Progress("Updated role {}.", role.Key);
    printRole(app, role);
}

void runRolesRm(std::stop_token ctx, App& app, bool yes, const std::string& ref) {
    auto c = app.Client();
    api::Role role = api::FindRole(*c, ctx, ref);
    app.confirm("Delete the role " + role.Key, yes);
    api::DeleteRole(*c, ctx, role.Key);
    app.Progress("Deleted role {}; its members now have the default role.", role.Key);
}

void runRolesDefault(std::stop_token ctx, App& app, const std::vector<std::string>& args) {
    auto c = app.Client();
    std::string key;
    if (!args.empty()) {
        key = api::SetDefaultRole(*c, ctx, api::FindRole(*c, ctx, args[0]).Key);
        app.Progress("New members get the role {}.", key);
    } else {
        key = api::ListRoles(*c, ctx).DefaultRole;
    }
    Json value = Json::object();
    value["default_role"] = key;
    app.Printer().Print(value, [&](output::TableWriter& t) { t.KV("Default role", key); });
}

void runRolesPermissions(std::stop_token ctx, App& app) {
    auto c = app.Client();
    api::PermissionCatalog cat = api::ListPermissions(*c, ctx);
    app.Printer().Print(cat, [&](output::TableWriter& t) {
        t.Header("PERMISSION", "GROUP", "SCOPE", "IMPLIES");
        if (!cat.Permissions) return;
        for (const auto& p : *cat.Permissions)
            t.Row(p.Key, p.Group, p.Scope, joinOrDash(p.Implies.value_or(std::vector<std::string>{})));
    });
}

void permissionFlags(cli::Command& cmd, RoleEditOptions& o, const char* permissionHelp) {
    cmd.Flags().StringSliceVar(&o.permissions, "permission", "", {}, permissionHelp);
    cmd.Flags().StringVar(&o.fromFile, "from-file", "f", "", "role definition (YAML or JSON; - for stdin)");
}

}  // namespace

std::unique_ptr<cli::Command> newRolesCmd(App& app) {
    auto group = std::make_unique<cli::Command>();
    group->Use = "roles";
    group->Aliases = {"role"};
    group->Short = "Built-in and custom roles, the default role and the permission catalog";
    group->Long =
        "Roles grant permissions for the whole organization (a member's own role, a group's role) or\n"
        "on single projects (zelk access). The built-in roles owner, admin, developer and viewer are\n"
        "read-only; custom roles need the permission roles.manage, and nobody can give out\n"
        "permissions they do not hold.";
    group->Args = cli::NoArgs();
    group->Run = [&app](cli::Command& cmd, const std::vector<std::string>&) { runRolesLs(cmd.Context(), app); };

    auto ls = std::make_unique<cli::Command>();
    ls->Use = "ls";
    ls->Aliases = {"list"};
    ls->Short = "List roles (* marks the default role)";
    ls->Args = cli::NoArgs();
    ls->Run = [&app](cli::Command& cmd, const std::vector<std::string>&) { runRolesLs(cmd.Context(), app); };
    group->AddCommand(std::move(ls));

    auto get = std::make_unique<cli::Command>();
    get->Use = "get ROLE";
    get->Short = "Show a role and its permissions (key or name)";
    get->Args = cli::ExactArgs(1);
    get->Run = [&app](cli::Command& cmd, const std::vector<std::string>& args) {
        runRolesGet(cmd.Context(), app, args[0]);
    };
    group->AddCommand(std::move(get));

    auto co = std::make_shared<RoleEditOptions>();
    auto create = std::make_unique<cli::Command>();
    create->Use = "create [NAME]";
    create->Short = "Create a custom role";
    create->Long =
        "Create a custom role from --permission flags, or from a file given with --from-file that\n"
        "holds name, key, description and permissions. The key defaults to the slug of the name.\n"
        "The permissions a permission implies are added (env.edit brings env.view); see\n"
        "\"zelk roles permissions\" for the list of permissions.";
    create->Example =
        "  zelk roles create \"Release manager\" --permission projects.deploy,logs.view\n"
        "  zelk roles create --from-file release-manager.yaml";
    create->Args = cli::MaximumNArgs(1);
    create->Flags().StringVar(&co->key, "key", "", "", "role key (default: the slug of the name)");
    create->Flags().StringVar(&co->description, "description", "", "", "description");
    permissionFlags(*create, *co, "permission (repeatable or comma-separated)");
    create->Run = [&app, co](cli::Command& cmd, const std::vector<std::string>& args) {
        RoleEditOptions o = *co;
        o.given = cmd.Given();
        runRolesCreate(cmd.Context(), app, o, args);
    };
    group->AddCommand(std::move(create));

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
        RoleEditOptions o = *uo;
        o.given = cmd.Given();
        runRolesUpdate(cmd.Context(), app, o, args[0]);
    };
    group->AddCommand(std::move(update));

    auto yes = std::make_shared<bool>(false);
    auto rm = std::make_unique<cli::Command>();
    rm->Use = "rm ROLE";
    rm->Aliases = {"delete"};
    rm->Short = "Delete a custom role (its members get the default role)";
    rm->Args = cli::ExactArgs(1);
    rm->Flags().BoolVar(yes.get(), "yes", "y", false, "do not ask for confirmation");
    rm->Run = [&app, yes](cli::Command& cmd, const std::vector<std::string>& args) {
        runRolesRm(cmd.Context(), app, *yes, args[0]);
    };
    group->AddCommand(std::move(rm));

    auto def = std::make_unique<cli::Command>();
    def->Use = "default [ROLE]";
    def->Short = "Show or set the role new members get";
    def->Example = "  zelk roles default\n  zelk roles default viewer";
    def->Args = cli::MaximumNArgs(1);
    def->Run = [&app](cli::Command& cmd, const std::vector<std::string>& args) {
        runRolesDefault(cmd.Context(), app, args);
    };
    group->AddCommand(std::move(def));

    auto perms = std::make_unique<cli::Command>();
    perms->Use = "permissions";
    perms->Short = "List the permission catalog (what roles and token scopes can contain)";
    perms->Args = cli::NoArgs();
    perms->Run = [&app](cli::Command& cmd, const std::vector<std::string>&) { runRolesPermissions(cmd.Context(), app); };
    group->AddCommand(std::move(perms));
    return group;
}

}  // namespace zelk::cmd
