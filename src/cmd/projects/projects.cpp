// `zelk projects`: the group of project commands: list, show and delete, runtime patches,
// size recommendations and the regions of global projects.
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/commands.hpp"
#include "cmd/projects/projects.hpp"

namespace zelk::cmd {

std::unique_ptr<cli::Command> newProjectsCmd(App& app) {
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "projects";
    cmd->Aliases = {"project", "ps"};
    cmd->Short = "List, show and delete projects; size recommendations; the regions of global projects";

    cmd->AddCommand(newProjectsLsCmd(app));
    cmd->AddCommand(newProjectsGetCmd(app));
    cmd->AddCommand(newProjectsDeleteCmd(app));
    cmd->AddCommand(newProjectsPatchesCmd(app));
    cmd->AddCommand(newProjectsPatchCmd(app));
    cmd->AddCommand(newRightsizingCmd(app));
    cmd->AddCommand(newProjectGlobalCmd(app));
    return cmd;
}

}  // namespace zelk::cmd
