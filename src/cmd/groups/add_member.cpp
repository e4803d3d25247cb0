// `zelk groups add-member`: add users to a group.
#include <memory>
#include <vector>

#include "api/access/access.hpp"
#include "api/client.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/groups/groups.hpp"

namespace zelk::cmd {

namespace {

// Adds one or more users to a group with a single request. The group and all users are resolved to
// ids first, so a name that cannot be resolved stops the run before any membership changes. The
// group that the API returns is then reported, so the output shows the members after the change.
void runGroupsAddMember(std::stop_token ctx, App& app, const std::vector<std::string>& args) {
    auto c = app.Client();
    api::Group g = api::FindGroup(*c, ctx, args[0]);
    auto ids = resolveUsers(ctx, *c, {args.begin() + 1, args.end()});
    reportMembers(app, api::AddGroupMembers(*c, ctx, g.ID, ids));
}

}  // namespace

std::unique_ptr<cli::Command> newGroupsAddMemberCmd(App& app) {
    auto addMember = std::make_unique<cli::Command>();
    addMember->Use = "add-member GROUP USER...";
    addMember->Short = "Add members to a group (id, e-mail or username)";
    addMember->Example = "  zelk groups add-member platform-team ada@example.com grace";
    // Two arguments are the least that works: args[0] is read as the group and the rest as users.
    addMember->Args = cli::MinimumNArgs(2);
    addMember->Run = [&app](cli::Command& cmd, const std::vector<std::string>& args) {
        runGroupsAddMember(cmd.Context(), app, args);
    };
    return addMember;
}

}  // namespace zelk::cmd
