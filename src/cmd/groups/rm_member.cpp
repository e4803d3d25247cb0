// `zelk groups rm-member`: take users out of a group.
#include <memory>
#include <vector>

#include "api/access/access.hpp"
#include "api/client.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/groups/groups.hpp"

namespace zelk::cmd {

namespace {

// Removes users from a group with one request for each user. All users are resolved before the
// first removal, so an unknown one changes nothing; a request that fails later does not undo the
// removals before it.
void runGroupsRmMember(std::stop_token ctx, App& app, const std::vector<std::string>& args) {
    auto c = app.Client();
    api::Group g = api::FindGroup(*c, ctx, args[0]);
    auto ids = resolveUsers(ctx, *c, {args.begin() + 1, args.end()});
    // The id is copied because the loop overwrites g with each answer. After two users, g is the
    // group as the second removal returned it, and that is what gets reported.
    const std::string groupID = g.ID;
    for (const auto& id : ids) g = api::RemoveGroupMember(*c, ctx, groupID, id);
    reportMembers(app, g);
}

}  // namespace

std::unique_ptr<cli::Command> newGroupsRmMemberCmd(App& app) {
    auto rmMember = std::make_unique<cli::Command>();
    rmMember->Use = "rm-member GROUP USER...";
    rmMember->Aliases = {"remove-member"};
    rmMember->Short = "Remove members from a group";
    rmMember->Args = cli::MinimumNArgs(2);
    rmMember->Run = [&app](cli::Command& cmd, const std::vector<std::string>& args) {
        runGroupsRmMember(cmd.Context(), app, args);
    };
    return rmMember;
}

}  // namespace zelk::cmd
