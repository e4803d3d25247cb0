// `zelk workflows`: the group with its --env, which every subcommand reads through wfContext;
// run alone it lists the workflows.
#include "cmd/workflows/workflows.hpp"

#include "cli/command.hpp"
#include "cmd/app/app.hpp"

namespace zelk::cmd {

namespace {

// Assembles the `workflows` command group and owns its `--env` flag. The flag is persistent, so it
// also applies to the subcommands added below. Their actions don't receive the value as a
// parameter: they call `wfContext`, which looks the flag up on the command being run and pairs its
// value with the command's stop token.
const char* kWorkflowsLong =
    "Durable workflows of a project (docs/workflows.md): list the definitions the engine knows,\n"
    "start runs and follow them, cancel, retry and replay runs, pause and resume workflows,\n"
    "send events of the organization that trigger workflows, manage the function the engine\n"
    "drives (endpoint, signing key) and read the usage.\n"
    "\n"
    "Every environment of the project (zelk environments) has workflows of its own: --env picks\n"
    "one for every subcommand (default: production, the project's own workload); the events\n"
    "sent with --env belong to that environment and reach only the workflows of the\n"
    "environments of that name.";

const char* kWorkflowsExample = R"(  zelk workflows ls
  zelk workflows ls --env staging
  zelk workflows run process-order --event @order.json --wait
  zelk workflows runs --status failed
  zelk workflows run replay 01J… --from-step ship
  zelk workflows events send order.created --data '{"order_id":"o-1"}')";

}  // namespace

api::WorkflowContext wfContext(cli::Command& cmd) {
    std::string env;
    // A command without the flag and a flag left unset both give an empty environment here.
    // Looking it up by name ties this function to the "env" registered in `newWorkflowsCmd`;
    // renaming one alone would silently drop the chosen environment.
    if (auto f = cmd.LookupFlag("env")) env = f->ValueString();
    return api::WithWorkflowEnvironment(cmd.Context(), env);
}

std::unique_ptr<cli::Command> newWorkflowsCmd(App& app) {
    auto group = std::make_unique<cli::Command>();
    group->Use = "workflows";
    group->Aliases = {"workflow", "wf"};
    group->Short = "Durable workflows: definitions, runs and events";
    group->Long = kWorkflowsLong;
    group->Example = kWorkflowsExample;
    group->Args = cli::NoArgs();
    auto env = std::make_shared<std::string>();  // read back through wfContext
    group->PersistentFlags().StringVar(env.get(), "env", "", "",
                                       "the environment of the project (zelk environments); default production, "
                                       "the project's own workload");
    // The lambda captures `env` without reading it: the flag holds a raw pointer to that string,
    // and this copy keeps it alive after the constructor returns. Removing the capture as unused
    // would leave the flag writing to freed memory.
    group->Run = [&app, env](cli::Command& c, const std::vector<std::string>&) { runWorkflowsLs(c, app); };

    group->AddCommand(newWfLsCmd(app));
    group->AddCommand(newWfGetCmd(app));
    group->AddCommand(newWfRunsCmd(app));
    group->AddCommand(newWfRunCmd(app));
    group->AddCommand(newWfEnableCmd(app));
    group->AddCommand(newWfDisableCmd(app));
    group->AddCommand(newWfSyncCmd(app));
    group->AddCommand(newWfDeclareCmd(app));
    group->AddCommand(newWfEventsCmd(app));
    group->AddCommand(newWfAppCmd(app));
    group->AddCommand(newWfUsageCmd(app));
    return group;
}

}  // namespace zelk::cmd
