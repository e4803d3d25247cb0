// `zelk groups create`: a group, optionally with a role.
#include <memory>
#include <string>
#include <vector>

#include "api/access/access.hpp"
#include "api/client.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/groups/groups.hpp"

namespace zelk::cmd {

namespace {

// Creates a group from a name and two optional flags, then prints what the API returned. The role
// is resolved to its key before the create request, so a failed lookup leaves no group behind.
void runGroupsCreate(std::stop_token ctx, App& app, const GroupEditOptions& o, const std::string& name) {
    auto c = app.Client();
    api::GroupInput in;
    in.Name = name;
    // Tests whether the flag was given, not its text, so an explicit empty description is sent
    // too. An empty role, by contrast, counts as none.
    if (o.given.Has("description")) in.Description = o.description;
    if (!o.role.empty()) in.Role = api::FindRole(*c, ctx, o.role).Key;
    api::Group g = api::CreateGroup(*c, ctx, in);
    app.Progress("Created group {} ({}).", g.Name, g.ID);
    printGroup(app, g);
}

}  // namespace

std::unique_ptr<cli::Command> newGroupsCreateCmd(App& app) {
    // The flags write into this object through plain pointers; the run function shares ownership,
    // which keeps it alive after this function returns.
    auto co = std::make_shared<GroupEditOptions>();
    auto create = std::make_unique<cli::Command>();
    create->Use = "create NAME";
    create->Short = "Create a group";
    create->Example = "  zelk groups create platform-team --role developer";
    create->Args = cli::ExactArgs(1);
    create->Flags().StringVar(&co->description, "description", "", "", "description");
    create->Flags().StringVar(&co->role, "role", "", "", "organization-wide role of the members (key or name)");
    create->Run = [&app, co](cli::Command& cmd, const std::vector<std::string>& args) {
        // The set of given flags is known only once the command runs, so it is filled into a copy
        // for this run.
        GroupEditOptions o = *co;
        o.given = cmd.Given();
        runGroupsCreate(cmd.Context(), app, o, args[0]);
    };
    return create;
}

}  // namespace zelk::cmd
