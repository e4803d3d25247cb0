// `zelk workflows disable` (alias pause): a workflow starts no runs; runs in progress continue.
#include "cli/command.hpp"
#include "cmd/workflows/workflows.hpp"

namespace zelk::cmd {

std::unique_ptr<cli::Command> newWfDisableCmd(App& app) {
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "disable WORKFLOW";
    cmd->Aliases = {"pause"};
    cmd->Short = "Pause a workflow: triggers and the API start no runs; runs in progress continue";
    cmd->Args = cli::ExactArgs(1);
    cmd->Run = [&app](cli::Command& c, const std::vector<std::string>& args) { runWfActive(c, app, false, args[0]); };
    return cmd;
}

}  // namespace zelk::cmd
