// `zelk triggers ls`: the project's triggers.
#include <memory>
#include <vector>

#include "cli/command.hpp"
#include "cmd/triggers/triggers.hpp"

namespace zelk::cmd {

// Builds the `ls` command (alias `list`), which takes no arguments and hands its context to
// runTriggersLs; app is captured by reference and must outlive the command.
std::unique_ptr<cli::Command> newTriggersLsCmd(App& app) {
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "ls";
    cmd->Aliases = {"list"};
    cmd->Short = "List the project's triggers";
    cmd->Args = cli::NoArgs();
    cmd->Run = [&app](cli::Command& c, const std::vector<std::string>&) { runTriggersLs(c.Context(), app); };
    return cmd;
}

}  // namespace zelk::cmd
