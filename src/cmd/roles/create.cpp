// `zelk roles create`: a custom role from flags or a role file.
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
#include "util/text.hpp"

namespace zelk::cmd {

namespace {

// Creates a role from a role file, from the command line or from both, and prints the role the API
// returns. The file is read first and the command line is laid over it, so a typed name, key,
// description or permission list wins. The name check and the permission list handling come before
// the client is obtained. Run passes in the options together with the record of which flags were
// given.
void runRolesCreate(std::stop_token ctx, App& app, const RoleEditOptions& o, const std::vector<std::string>& args) {
    std::string key = o.key;
    std::string name;
    // Stays unset when no file is read and the flag is not typed, which lets CreateRole tell no
    // description from an empty one.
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
    // Checked only after both sources are merged, so a file without a name works when NAME is
    // given as the argument.
    if (util::trimSpace(name).empty()) throw usageErrorf("give the role's name (or name: in --from-file)");
    if (o.given.Has("description")) description = o.description;
    // Replaces the file's list instead of adding to it: a file with env.view and --permission
    // logs.view passes on logs.view alone.
    if (o.given.Has("permission")) permissions = o.permissions;
    const auto list = rbacPermissionList(permissions.value_or(std::vector<std::string>{}));

    auto c = app.Client();
    api::Role role = api::CreateRole(*c, ctx, name, key, description, list);
    app.Progress("Created role {} ({}).", role.Name, role.Key);
    printRole(app, role);
}

}  // namespace

std::unique_ptr<cli::Command> newRolesCreateCmd(App& app) {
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
        // The record of given flags exists only once the command line is parsed, so it is added
        // here, on a copy that leaves the bound options untouched.
        RoleEditOptions o = *co;
        o.given = cmd.Given();
        runRolesCreate(cmd.Context(), app, o, args);
    };
    return create;
}

}  // namespace zelk::cmd
