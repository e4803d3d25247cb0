// `zelk roles`: built-in and custom roles, the default role of new members and the permission
// catalog. Custom roles come from flags or a role file; the key stays once a role exists.
#include <memory>
#include <vector>

#include "cli/command.hpp"
#include "cmd/roles/roles.hpp"

namespace zelk::cmd {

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

    group->AddCommand(newRolesLsCmd(app));
    group->AddCommand(newRolesGetCmd(app));
    group->AddCommand(newRolesCreateCmd(app));
    group->AddCommand(newRolesUpdateCmd(app));
    group->AddCommand(newRolesRmCmd(app));
    group->AddCommand(newRolesDefaultCmd(app));
    group->AddCommand(newRolesPermissionsCmd(app));
    return group;
}

}  // namespace zelk::cmd
