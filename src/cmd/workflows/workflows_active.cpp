// Pausing and resuming a workflow: the run of `zelk workflows enable` and `disable`.
#include "api/client.hpp"
#include "api/projects/projects_types.hpp"
#include "cmd/app/app.hpp"
#include "cmd/workflows/workflows.hpp"

namespace zelk::cmd {

void runWfActive(cli::Command& cmd, App& app, bool active, const std::string& ref) {
    const auto ctx = wfContext(cmd);
    auto [c, p] = app.Project(ctx.Stop);
    auto found = api::FindWorkflow(*c, ctx, p.ID, ref);
    // Addressed by name, also when the argument was an id.
    auto wf = api::SetWorkflowActive(*c, ctx, p.ID, found.Name, active);
    app.Progress("Workflow {} is {}.", wf.Name, wf.State());
    printWorkflow(app, wf);
}

}  // namespace zelk::cmd
