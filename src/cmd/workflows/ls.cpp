// `zelk workflows ls`: the definitions the engine knows, also what `zelk workflows` runs alone.
#include "api/client.hpp"
#include "api/projects/projects_types.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/workflows/workflows.hpp"

namespace zelk::cmd {

// Fetches the workflows of the resolved project and prints them with printWorkflowList, which the
// declare command uses for its result too. It has external linkage, so the parent command can call
// it directly instead of going through the command built by newWfLsCmd.
void runWorkflowsLs(cli::Command& cmd, App& app) {
    const auto ctx = wfContext(cmd);
    auto [c, p] = app.Project(ctx.Stop);
    auto list = api::ListWorkflows(*c, ctx, p.ID);
    printWorkflowList(app, p, list.Data, list.App, "");
}

std::unique_ptr<cli::Command> newWfLsCmd(App& app) {
    auto ls = std::make_unique<cli::Command>();
    ls->Use = "ls";
    ls->Aliases = {"list"};
    ls->Short = "List the project's workflows with their triggers and runs";
    ls->Args = cli::NoArgs();
    ls->Run = [&app](cli::Command& c, const std::vector<std::string>&) { runWorkflowsLs(c, app); };
    return ls;
}

}  // namespace zelk::cmd
