// `zelk access ls`: the access grants on the command's project.
#include <memory>
#include <vector>

#include "cli/command.hpp"
#include "cmd/access/access.hpp"

namespace zelk::cmd {

std::unique_ptr<cli::Command> newAccessLsCmd(App& app) {
    auto ls = std::make_unique<cli::Command>();
    ls->Use = "ls";
    ls->Aliases = {"list"};
    ls->Short = "List who has access to the project";
    ls->Args = cli::NoArgs();
    ls->Run = [&app](cli::Command& cmd, const std::vector<std::string>&) { runAccessLs(cmd.Context(), app); };
    return ls;
}

}  // namespace zelk::cmd
