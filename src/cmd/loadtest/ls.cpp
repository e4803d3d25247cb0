// zelk loadtest ls: the last runs side by side.
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/loadtest/loadtest.hpp"

namespace zelk::cmd {

std::unique_ptr<cli::Command> newLoadTestLsCmd(App& app) {
    // Shared between the flag, which writes through the raw pointer, and Run, whose copy keeps the
    // number alive after this function returns. The default of 5 stands here and in the flag's
    // registration; change both together.
    auto limit = std::make_shared<int64_t>(5);
    auto ls = std::make_unique<cli::Command>();
    ls->Use = "ls";
    ls->Aliases = {"list", "compare"};
    ls->Short = "The last runs side by side, with the choices and the day's count";
    ls->Args = cli::NoArgs();
    ls->Flags().Int64Var(limit.get(), "limit", "", 5, "runs to show (1-50)");
    ls->Run = [&app, limit](cli::Command& c, const std::vector<std::string>&) {
        runLoadTestList(c.Context(), app, *limit);
    };
    return ls;
}

}  // namespace zelk::cmd
