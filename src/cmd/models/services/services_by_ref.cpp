// The shape of most `zelk models services` subcommands: one SERVICE argument handed to the run.
#include "cli/command.hpp"
#include "cmd/models/models.hpp"

namespace zelk::cmd {

std::unique_ptr<cli::Command> modelServiceCmd(const std::string& use, const std::string& shortText,
                                              std::function<void(cli::Command&, const std::string&)> run) {
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = use;
    cmd->Short = shortText;
    cmd->Args = cli::ExactArgs(1);
    cmd->Run = [run = std::move(run)](cli::Command& c, const std::vector<std::string>& args) { run(c, args[0]); };
    return cmd;
}

}  // namespace zelk::cmd
