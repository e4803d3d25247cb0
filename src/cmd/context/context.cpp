// `zelk context`: list, switch and remove the saved contexts, and show the one a command would
// use. Works offline: nothing here talks to the API.
#include "cli/command.hpp"
#include "cmd/commands.hpp"
#include "cmd/context/context.hpp"

namespace zelk::cmd {

std::unique_ptr<cli::Command> newContextCmd(App& app) {
    auto group = std::make_unique<cli::Command>();
    group->Use = "context";
    group->Aliases = {"contexts", "ctx"};
    group->Short = "List and switch between saved Zelk APIs";

    group->AddCommand(newContextLsCmd(app));
    group->AddCommand(newContextUseCmd(app));
    group->AddCommand(newContextRmCmd(app));
    group->AddCommand(newContextCurrentCmd(app));
    return group;
}

}  // namespace zelk::cmd
