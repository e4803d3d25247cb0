// `zelk workflows enable` (alias resume): a paused workflow starts runs again.
#include "cli/command.hpp"
#include "cmd/workflows/workflows.hpp"

namespace zelk::cmd {

std::unique_ptr<cli::Command> newWfEnableCmd(App& app) {
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "enable WORKFLOW";
    cmd->Aliases = {"resume"};
    cmd->Short = "Resume a paused workflow: triggers and the API start runs again";
    cmd->Args = cli::ExactArgs(1);
    cmd->Run = [&app](cli::Command& c, const std::vector<std::string>& args) { runWfActive(c, app, true, args[0]); };
    return cmd;
}

}  // namespace zelk::cmd
