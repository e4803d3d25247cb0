// `zelk groups ls`: the organisation's groups.
#include <memory>
#include <vector>

#include "cli/command.hpp"
#include "cmd/groups/groups.hpp"

namespace zelk::cmd {

// Builds the `ls` subcommand, which hands over to the same listing that the group shows when run
// alone, so both give the same output.
std::unique_ptr<cli::Command> newGroupsLsCmd(App& app) {
    auto ls = std::make_unique<cli::Command>();
    ls->Use = "ls";
    ls->Aliases = {"list"};
    ls->Short = "List groups";
    ls->Args = cli::NoArgs();
    ls->Run = [&app](cli::Command& cmd, const std::vector<std::string>&) { runGroupsLs(cmd.Context(), app); };
    return ls;
}

}  // namespace zelk::cmd
