// `zelk groups`: the organisation's groups (teams). Members get the group's role and the
// project access granted to the group; members synced from single sign-on carry the source sso.
#include <memory>
#include <vector>

#include "cli/command.hpp"
#include "cmd/groups/groups.hpp"

namespace zelk::cmd {

std::unique_ptr<cli::Command> newGroupsCmd(App& app) {
    auto group = std::make_unique<cli::Command>();
    group->Use = "groups";
    group->Aliases = {"group"};
    group->Short = "Groups (teams): members get the group's role and project access";
    group->Long =
        "Groups (teams) of the organization. The members of a group get the group's organization-wide\n"
        "role and the project access granted to the group (zelk access grant --group). Members synced\n"
        "from single sign-on show the source sso.";
    group->Args = cli::NoArgs();
    group->Run = [&app](cli::Command& cmd, const std::vector<std::string>&) { runGroupsLs(cmd.Context(), app); };

    group->AddCommand(newGroupsLsCmd(app));
    group->AddCommand(newGroupsGetCmd(app));
    group->AddCommand(newGroupsCreateCmd(app));
    group->AddCommand(newGroupsUpdateCmd(app));
    group->AddCommand(newGroupsRmCmd(app));
    group->AddCommand(newGroupsAddMemberCmd(app));
    group->AddCommand(newGroupsRmMemberCmd(app));
    return group;
}

}  // namespace zelk::cmd
