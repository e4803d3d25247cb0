// zelk traces ls: the search of the project's traces, newest first.
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/traces/traces.hpp"
#include "cmd/traces/traces_search.hpp"

namespace zelk::cmd {

std::unique_ptr<cli::Command> newTracesLsCmd(App& app, std::shared_ptr<obsTraceFlags> flags) {
    auto search = [&app, flags](cli::Command& cmd, const std::vector<std::string>&) {
        runTraceSearch(cmd.Context(), app, *flags);
    };
    auto ls = std::make_unique<cli::Command>();
    ls->Use = "ls";
    ls->Aliases = {"list", "search"};
    ls->Short = "Search traces (newest first)";
    ls->Args = cli::NoArgs();
    flags->register_(*ls);
    ls->Run = search;
    return ls;
}

}  // namespace zelk::cmd
