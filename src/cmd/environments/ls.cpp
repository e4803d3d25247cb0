// `zelk environments ls`: the project's environments in pipeline order.
#include <memory>
#include <vector>

#include "cli/command.hpp"
#include "cmd/environments/environments.hpp"

namespace zelk::cmd {

std::unique_ptr<cli::Command> newEnvironmentsLsCmd(App& app) {
    auto ls = std::make_unique<cli::Command>();
    ls->Use = "ls";
    ls->Aliases = {"list"};
    ls->Short = "List the project's environments in pipeline order";
    ls->Args = cli::NoArgs();
    ls->Run = [&app](cli::Command& c, const std::vector<std::string>&) { runEnvironmentsLs(c.Context(), app); };
    return ls;
}

}  // namespace zelk::cmd
