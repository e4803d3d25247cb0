// `zelk workflows`: the group with its --env, and the definitions the engine knows: listing,
// showing, pausing, resuming and syncing them from the deployed function.
#include "cmd/workflows/workflows.hpp"

#include "api/client.hpp"
#include "api/projects/projects_types.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/helpers.hpp"
#include "output/printer.hpp"

namespace zelk::cmd {

namespace {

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

const char* kSyncLong =
    "Ask the deployed function (a signed introspect request) which workflows it serves; when it\n"
    "cannot answer, zelk.workflows.json of the latest version is used. Zelk syncs by itself after a\n"
    "deployment of a project with the workflow trigger becomes active.";

void runWorkflowsLs(cli::Command& cmd, App& app) {
    const auto ctx = wfContext(cmd);
    auto [c, p] = app.Project(ctx.Stop);
    auto list = api::ListWorkflows(*c, ctx, p.ID);
    printWorkflowList(app, p, list.Data, list.App, "");
}

void printWorkflow(App& app, const api::Workflow& wf) {
    app.Printer().Print(wf, [&](output::TableWriter& w) { workflowDetail(w, wf); });
}

void runWfGet(cli::Command& cmd, App& app, const std::string& ref) {
    const auto ctx = wfContext(cmd);
    auto [c, p] = app.Project(ctx.Stop);
    printWorkflow(app, api::FindWorkflow(*c, ctx, p.ID, ref));
}

void runWfActive(cli::Command& cmd, App& app, bool active, const std::string& ref) {
    const auto ctx = wfContext(cmd);
    auto [c, p] = app.Project(ctx.Stop);
    auto found = api::FindWorkflow(*c, ctx, p.ID, ref);
    // Addressed by name, also when the argument was an id.
    auto wf = api::SetWorkflowActive(*c, ctx, p.ID, found.Name, active);
    app.Progress("Workflow {} is {}.", wf.Name, wf.State());
    printWorkflow(app, wf);
}

void runWfSync(cli::Command& cmd, App& app) {
    const auto ctx = wfContext(cmd);
    auto [c, p] = app.Project(ctx.Stop);
    auto res = api::SyncWorkflows(*c, ctx, p.ID);
    if (app.Printer().Machine()) {
        app.Printer().Print(res);
        return;
    }
    printWorkflowList(app, p, res.Data, res.App, "Synced from " + wfSyncSource(res.Source) + ".");
}

std::string joinedLines(const std::vector<std::string>& items, const std::string& sep) {
    std::string out;
    for (size_t i = 0; i < items.size(); i++) out += (i ? sep : "") + items[i];
    return out;
}

}  // namespace

api::WorkflowContext wfContext(cli::Command& cmd) {
    std::string env;
    if (auto f = cmd.LookupFlag("env")) env = f->ValueString();
    return api::WithWorkflowEnvironment(cmd.Context(), env);
}

void printWorkflowList(App& app, const api::Project& project, const std::vector<api::Workflow>& workflows,
                       const api::WorkflowApp& wfApp, const std::string& note) {
    Json doc = Json::object();
    doc["app"] = wfApp;
    doc["workflows"] = Json::array();
    for (const auto& wf : workflows) doc["workflows"].push_back(Json(wf));
    app.Printer().Print(doc, [&](output::TableWriter& w) {
        w.Header("NAME", "STATE", "TRIGGERS", "RUNS", "LAST RUN", "SOURCE");
        for (const auto& wf : workflows)
            w.Row(wf.Name, wf.State(), output::Truncate(wfTriggers(wf.Triggers), 60), wfCounts(wf.RunCounts),
                  wfAge(wf.LastRunAt), output::Dash(wf.Source));
        if (!note.empty()) w.Note(note);
        if (workflows.empty())
            w.Note("{} has no workflows. Deploy it with the workflow trigger, or run `zelk workflows sync`.",
                   project.Name);
        if (wfApp.SyncStatus == "error" && !wfApp.SyncError.empty())
            w.Note("The last sync failed: {}", wfApp.SyncError);
    });
}

void workflowDetail(output::TableWriter& w, const api::Workflow& wf) {
    w.KV("Workflow", wf.Name);
    w.KV("State", wf.State());
    if (!wf.Description.empty()) w.KV("Description", wf.Description);
    w.KV("Source", output::Dash(wf.Source));
    if (wf.Triggers.empty()) w.KV("Triggers", "none (API and step.invoke only)");
    for (size_t i = 0; i < wf.Triggers.size(); i++) w.KV(i ? "" : "Triggers", wf.Triggers[i].String());
    w.KV("Retries", fmt::format("{} per step", wf.Retries));
    w.KV("Timeout", output::Dash(wf.Timeout));
    if (!wf.Concurrency.empty()) {
        std::vector<std::string> limits;
        for (const auto& c : wf.Concurrency)
            limits.push_back(c.Key.empty() ? std::to_string(c.Limit) : fmt::format("{} per {}", c.Limit, c.Key));
        w.KV("Concurrency", joinedLines(limits, ", "));
    }
    if (!wf.Idempotency.empty()) w.KV("Idempotency", wf.Idempotency);
    for (size_t i = 0; i < wf.CancelOn.size(); i++) {
        const auto& c = wf.CancelOn[i];
        w.KV(i ? "" : "Cancel on", c.Event + (c.Expression.empty() ? "" : " if " + c.Expression));
    }
    w.KV("Runs", wfCounts(wf.RunCounts));
    w.KV("Last run", wfAge(wf.LastRunAt));
    if (!wf.SyncedAt.empty()) {
        const std::string age = wfAge(wf.SyncedAt);
        w.KV("Synced", age == "-" ? age : age + " ago");
    }
}

std::unique_ptr<cli::Command> newWfGetCmd(App& app) {
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "get WORKFLOW";
    cmd->Short = "Show a workflow definition (name or id)";
    cmd->Args = cli::ExactArgs(1);
    cmd->Run = [&app](cli::Command& c, const std::vector<std::string>& args) { runWfGet(c, app, args[0]); };
    return cmd;
}

std::unique_ptr<cli::Command> newWfActiveCmd(App& app, bool active) {
    auto cmd = std::make_unique<cli::Command>();
    if (active) {
        cmd->Use = "enable WORKFLOW";
        cmd->Aliases = {"resume"};
        cmd->Short = "Resume a paused workflow: triggers and the API start runs again";
    } else {
        cmd->Use = "disable WORKFLOW";
        cmd->Aliases = {"pause"};
        cmd->Short = "Pause a workflow: triggers and the API start no runs; runs in progress continue";
    }
    cmd->Args = cli::ExactArgs(1);
    cmd->Run = [&app, active](cli::Command& c, const std::vector<std::string>& args) {
        runWfActive(c, app, active, args[0]);
    };
    return cmd;
}

std::unique_ptr<cli::Command> newWfSyncCmd(App& app) {
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "sync";
    cmd->Short = "Read the workflow definitions from the deployed function";
    cmd->Long = kSyncLong;
    cmd->Args = cli::NoArgs();
    cmd->Run = [&app](cli::Command& c, const std::vector<std::string>&) { runWfSync(c, app); };
    return cmd;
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
    group->Run = [&app, env](cli::Command& c, const std::vector<std::string>&) { runWorkflowsLs(c, app); };

    auto ls = std::make_unique<cli::Command>();
    ls->Use = "ls";
    ls->Aliases = {"list"};
    ls->Short = "List the project's workflows with their triggers and runs";
    ls->Args = cli::NoArgs();
    ls->Run = [&app](cli::Command& c, const std::vector<std::string>&) { runWorkflowsLs(c, app); };
    group->AddCommand(std::move(ls));
    group->AddCommand(newWfGetCmd(app));
    group->AddCommand(newWfRunsCmd(app));
    group->AddCommand(newWfRunCmd(app));
    group->AddCommand(newWfActiveCmd(app, true));
    group->AddCommand(newWfActiveCmd(app, false));
    group->AddCommand(newWfSyncCmd(app));
    group->AddCommand(newWfDeclareCmd(app));
    group->AddCommand(newWfEventsCmd(app));
    group->AddCommand(newWfAppCmd(app));
    group->AddCommand(newWfUsageCmd(app));
    return group;
}

}  // namespace zelk::cmd
