// zelk status-page get: the status page settings and components.
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/status_page/status_page.hpp"

namespace zelk::cmd {

std::unique_ptr<cli::Command> newStatusPageGetCmd(App& app) {
    auto get = std::make_unique<cli::Command>();
    get->Use = "get";
    get->Short = "Show the status page settings and components";
    get->Args = cli::NoArgs();
    get->Run = [&app](cli::Command& cmd, const std::vector<std::string>&) { runStatusPageGet(cmd.Context(), app); };
    return get;
}

}  // namespace zelk::cmd
