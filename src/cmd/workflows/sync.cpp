// `zelk workflows sync`: the definitions read again from the deployed function.
#include "api/client.hpp"
#include "api/projects/projects_types.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/workflows/workflows.hpp"
#include "output/printer.hpp"

namespace zelk::cmd {

namespace {

// Asks the API to sync the project's workflows and prints what came back. The environment comes
// from the group's `--env` through `wfContext`, and the table is the one `printWorkflowList`
// draws, with a note naming the source of the definitions.
const char* kSyncLong =
    "Ask the deployed function (a signed introspect request) which workflows it serves; when it\n"
    "cannot answer, zelk.workflows.json of the latest version is used. Zelk syncs by itself after a\n"
    "deployment of a project with the workflow trigger becomes active.";

void runWfSync(cli::Command& cmd, App& app) {
    const auto ctx = wfContext(cmd);
    auto [c, p] = app.Project(ctx.Stop);
    auto res = api::SyncWorkflows(*c, ctx, p.ID);
    // Machine output prints the whole sync response and returns here, because `printWorkflowList`
    // would emit its own document of app and workflows, without the sync source.
    if (app.Printer().Machine()) {
        app.Printer().Print(res);
        return;
    }
    printWorkflowList(app, p, res.Data, res.App, "Synced from " + wfSyncSource(res.Source) + ".");
}

}  // namespace

std::unique_ptr<cli::Command> newWfSyncCmd(App& app) {
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "sync";
    cmd->Short = "Read the workflow definitions from the deployed function";
    cmd->Long = kSyncLong;
    cmd->Args = cli::NoArgs();
    cmd->Run = [&app](cli::Command& c, const std::vector<std::string>&) { runWfSync(c, app); };
    return cmd;
}

}  // namespace zelk::cmd
