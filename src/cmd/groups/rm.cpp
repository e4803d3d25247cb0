// `zelk groups rm`: delete a group.
#include <memory>
#include <vector>

#include "api/access/access.hpp"
#include "api/client.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/groups/groups.hpp"

namespace zelk::cmd {

namespace {

// Deletes a group after a confirmation. The group is looked up first so that the question can show
// its real name even when an id was typed, and the delete then uses the id found.
void runGroupsRm(std::stop_token ctx, App& app, bool yes, const std::string& ref) {
    auto c = app.Client();
    api::Group g = api::FindGroup(*c, ctx, ref);
    // No result is read here, so a refusal can stop the delete only by throwing.
    app.confirm("Delete the group " + g.Name, yes);
    api::DeleteGroup(*c, ctx, g.ID);
    app.Progress("Deleted group {}.", g.Name);
}

}  // namespace

std::unique_ptr<cli::Command> newGroupsRmCmd(App& app) {
    // Shared with the run function, because the flag keeps a bare pointer to this bool.
    auto yes = std::make_shared<bool>(false);
    auto rm = std::make_unique<cli::Command>();
    rm->Use = "rm GROUP";
    rm->Aliases = {"delete"};
    rm->Short = "Delete a group (its members lose the group's role and project access)";
    rm->Args = cli::ExactArgs(1);
    rm->Flags().BoolVar(yes.get(), "yes", "y", false, "do not ask for confirmation");
    rm->Run = [&app, yes](cli::Command& cmd, const std::vector<std::string>& args) {
        runGroupsRm(cmd.Context(), app, *yes, args[0]);
    };
    return rm;
}

}  // namespace zelk::cmd
