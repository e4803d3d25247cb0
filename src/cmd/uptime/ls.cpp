// zelk uptime ls: the project's checks with their uptime of 24 h, 7 d and 30 d.
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/uptime/uptime.hpp"
#include "cmd/uptime/uptime_checks.hpp"

namespace zelk::cmd {

std::unique_ptr<cli::Command> newUptimeLsCmd(App& app) {
    auto ls = std::make_unique<cli::Command>();
    ls->Use = "ls";
    ls->Aliases = {"list"};
    ls->Short = "List the checks with their uptime of 24 h, 7 d and 30 d";
    ls->Args = cli::NoArgs();
    ls->Run = [&app](cli::Command& cmd, const std::vector<std::string>&) { runUptimeList(cmd.Context(), app); };
    return ls;
}

}  // namespace zelk::cmd
