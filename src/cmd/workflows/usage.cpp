// `zelk workflows usage`: step executions and started runs of the organization or a project.
#include <optional>

#include "api/client.hpp"
#include "api/lookups/lookups.hpp"
#include "api/projects/projects_types.hpp"
#include "api/workflows/workflow_app.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/workflows/workflows.hpp"
#include "output/printer.hpp"
#include "util/timefmt.hpp"

namespace zelk::cmd {

namespace {

// Reports workflow metering for the organization, or for one project when the global project flag
// is set. The action checks the date texts, resolves the project if one was named, fetches the
// usage and prints it. The table shows the totals and one row per workflow, while the per-day
// figures appear there just as a count of days.
const char* kUsageLong =
    "Workflow metering of the organization, or of one project with -p: every step execution\n"
    "(each attempt, sleep, wait, invoke and send) and every started run, per day and per\n"
    "workflow, between --from and --to (default: the last 30 days).";

const char* kUsageExample = R"(  zelk workflows usage
  zelk workflows usage -p orders --from 2026-10-01 --to 2026-10-15)";

struct WfUsageOptions {
    std::string from;
    std::string to;
};

bool isDate(const std::string& s) { return util::parseDate(s).has_value(); }

void runWfUsage(cli::Command& cmd, App& app, const WfUsageOptions& o) {
    // Each bound is checked on its own, and an empty one passes because it means the flag was not
    // given. The check precedes the client, so a malformed date fails without a request.
    if ((!o.from.empty() && !isDate(o.from)) || (!o.to.empty() && !isDate(o.to)))
        throw usageError("--from and --to are dates such as 2026-10-01");
    auto c = app.Client();
    const auto ctx = wfContext(cmd);
    // Stays empty for the organization's report; the request below then carries an empty project
    // id.
    std::optional<api::Project> project;
    // Only the global flag narrows the report: usage belongs to the organisation.
    if (!app.ProjectRef.empty()) project = api::FindProject(*c, ctx.Stop, app.ProjectRef);
    auto usage = api::GetWorkflowUsage(*c, ctx, project ? project->ID : "", o.from, o.to);
    app.Printer().Print(usage, [&](output::TableWriter& w) {
        // The period is taken from the answer, not from the flags, so it also shows the dates in
        // effect when `--from` or `--to` was left out.
        w.KV("Period", usage.From + " to " + usage.To);
        w.KV("Step executions", std::to_string(usage.Totals.StepExecutions));
        w.KV("Runs started", std::to_string(usage.Totals.RunsStarted));
        w.Header("WORKFLOW", "PROJECT", "STEP EXECUTIONS", "RUNS STARTED");
        for (const auto& u : usage.ByWorkflow) {
            // At most one project was loaded, so its name is known for its own rows; other rows
            // show the project id, or a dash when that is empty.
            const std::string projectCell =
                project && u.ProjectID == project->ID ? project->Name : output::Dash(u.ProjectID);
            w.Row(output::Dash(u.Workflow), projectCell, std::to_string(u.StepExecutions),
                  std::to_string(u.RunsStarted));
        }
        if (!usage.ByWorkflow.empty())
            w.Note("{} days with usage; -o json lists them.", usage.Daily.size());
        else
            w.Note("No workflow usage in this period.");
    });
}

}  // namespace

std::unique_ptr<cli::Command> newWfUsageCmd(App& app) {
    // Shared with the run lambda because the flags write through raw pointers into it after this
    // constructor has returned.
    auto o = std::make_shared<WfUsageOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "usage";
    cmd->Short = "Step executions and started runs per day and workflow (-p limits it to a project)";
    cmd->Long = kUsageLong;
    cmd->Example = kUsageExample;
    cmd->Args = cli::NoArgs();
    cmd->Flags().StringVar(&o->from, "from", "", "", "first day (YYYY-MM-DD; default: 29 days ago)");
    cmd->Flags().StringVar(&o->to, "to", "", "", "last day (YYYY-MM-DD; default: today)");
    cmd->Run = [&app, o](cli::Command& c, const std::vector<std::string>&) { runWfUsage(c, app, *o); };
    return cmd;
}

}  // namespace zelk::cmd
