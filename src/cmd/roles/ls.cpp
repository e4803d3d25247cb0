// `zelk roles ls`: the roles, the default one marked.
#include <memory>
#include <vector>

#include "cli/command.hpp"
#include "cmd/roles/roles.hpp"

namespace zelk::cmd {

std::unique_ptr<cli::Command> newRolesLsCmd(App& app) {
    auto ls = std::make_unique<cli::Command>();
    ls->Use = "ls";
    ls->Aliases = {"list"};
    ls->Short = "List roles (* marks the default role)";
    ls->Args = cli::NoArgs();
    ls->Run = [&app](cli::Command& cmd, const std::vector<std::string>&) { runRolesLs(cmd.Context(), app); };
    return ls;
}

}  // namespace zelk::cmd
