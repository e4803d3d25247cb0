// `zelk groups update`: change a group's name, description or role.
#include <memory>
#include <string>
#include <vector>

#include "api/access/access.hpp"
#include "api/client.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/groups/groups.hpp"
#include "cmd/root/errors.hpp"

namespace zelk::cmd {

namespace {

// Changes only those properties of a group whose flags were given. Whether a flag was given
// decides, not whether its text is empty, so an empty value can be sent on purpose and an
// untouched property stays unset in the request. The group and the role are resolved before the
// update, so a failed lookup changes nothing.
void runGroupsUpdate(std::stop_token ctx, App& app, const GroupEditOptions& o, const std::string& ref) {
    const auto& given = o.given;
    // Checked before a client is made, so a call without changes fails without any request.
    if (!given.Has("name") && !given.Has("description") && !given.Has("role"))
        throw usageErrorf("give --name, --description or --role");
    auto c = app.Client();
    api::Group found = api::FindGroup(*c, ctx, ref);
    api::GroupInput in;
    if (given.Has("name")) in.Name = o.name;
    // An explicit empty text is passed on here, which is how it differs from leaving the flag out.
    if (given.Has("description")) in.Description = o.description;
    // An empty role is sent as such: it takes the group's role away.
    if (given.Has("role")) in.Role = o.role.empty() ? "" : api::FindRole(*c, ctx, o.role).Key;
    api::Group g = api::UpdateGroup(*c, ctx, found.ID, in);
    app.Progress("Updated group {}.", g.Name);
    printGroup(app, g);
}

}  // namespace

std::unique_ptr<cli::Command> newGroupsUpdateCmd(App& app) {
    // Owned jointly with the run function, since the flags store their values through pointers
    // into it.
    auto uo = std::make_shared<GroupEditOptions>();
    auto update = std::make_unique<cli::Command>();
    update->Use = "update GROUP";
    update->Short = "Rename a group, change its description or role (--role \"\" removes the role)";
    update->Example = "  zelk groups update platform-team --role viewer";
    update->Args = cli::ExactArgs(1);
    update->Flags().StringVar(&uo->name, "name", "", "", "new name");
    update->Flags().StringVar(&uo->description, "description", "", "", "new description");
    update->Flags().StringVar(&uo->role, "role", "", "", "organization-wide role (key or name; \"\" removes it)");
    update->Run = [&app, uo](cli::Command& cmd, const std::vector<std::string>& args) {
        // Parsed values are copied and joined with the record of given flags, without which the
        // update would find nothing to change.
        GroupEditOptions o = *uo;
        o.given = cmd.Given();
        runGroupsUpdate(cmd.Context(), app, o, args[0]);
    };
    return update;
}

}  // namespace zelk::cmd
