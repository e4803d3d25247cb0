// `zelk workflows get`: one workflow definition, by name or id.
#include "api/client.hpp"
#include "api/projects/projects_types.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/workflows/workflows.hpp"

namespace zelk::cmd {

namespace {

// Resolves the project, finds one workflow in it by the given reference and prints it. The context
// is made first because the project lookup takes its Stop member, and the workflow lookup needs
// the project's id.
void runWfGet(cli::Command& cmd, App& app, const std::string& ref) {
    const auto ctx = wfContext(cmd);
    auto [c, p] = app.Project(ctx.Stop);
    printWorkflow(app, api::FindWorkflow(*c, ctx, p.ID, ref));
}

}  // namespace

std::unique_ptr<cli::Command> newWfGetCmd(App& app) {
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "get WORKFLOW";
    cmd->Short = "Show a workflow definition (name or id)";
    cmd->Args = cli::ExactArgs(1);
    // args[0] exists because ExactArgs(1) refuses other counts.
    cmd->Run = [&app](cli::Command& c, const std::vector<std::string>& args) { runWfGet(c, app, args[0]); };
    return cmd;
}

}  // namespace zelk::cmd
