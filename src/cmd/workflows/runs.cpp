// `zelk workflows runs`: the newest runs of the project or of one workflow, and the same
// commands on one run as `zelk workflows run`.
#include "api/client.hpp"
#include "api/projects/projects_types.hpp"
#include "api/workflows/workflow_runs.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/workflows/workflows.hpp"
#include "output/printer.hpp"

namespace zelk::cmd {

namespace {

// Builds `runs` and its child `ls`, which share one options object, one set of flags and one
// action, and adds the commands on a single run below them. On a call the parsed flags fill the
// options; the action then checks the bounds, resolves the project and the optional workflow, and
// asks for one page of `--limit` runs. The printer receives the run list together with a callback
// that draws the table from the same list and the page total.
const char* kRunsExample = R"(  zelk workflows runs
  zelk workflows runs process-order --status failed,timed_out --since 24h
  zelk workflows runs get 01J…)";

struct WfRunsOptions {
    std::vector<std::string> status;
    std::string source;
    std::string search;
    std::string since;
    std::string from;
    std::string to;
    // The `--limit` flag below repeats this default of 25, so change both together.
    int64_t limit = 25;
};

void runWfRuns(cli::Command& cmd, App& app, const WfRunsOptions& o, const std::vector<std::string>& args) {
    api::RunFilter f;
    // Comes first so that a bad `--limit` or `--since` throws before the project is looked up.
    // With both `--since` and `--from` given, `--since` decides the lower bound and `--from` is
    // not read.
    f.From = wfListFrom(app, o.limit, o.since, o.from);
    const auto ctx = wfContext(cmd);
    auto [c, p] = app.Project(ctx.Stop);
    // The filter takes the workflow's name, so the argument is looked up first and the name of the
    // record found is used.
    if (!args.empty()) f.Workflow = api::FindWorkflow(*c, ctx, p.ID, args[0]).Name;
    f.Status = o.status;
    f.Source = o.source;
    f.Query = o.search;
    f.To = o.to;
    f.PerPage = o.limit;
    api::Page page;
    auto runs = api::ListWorkflowRuns(*c, ctx, p.ID, f, &page);
    app.Printer().Print(runs, [&](output::TableWriter& w) {
        w.Header("RUN", "WORKFLOW", "STATUS", "SOURCE", "EVENT", "STARTED", "DURATION");
        for (const auto& r : runs)
            w.Row(r.ID, r.Workflow.Name, r.Status, output::Dash(r.TriggerSource), output::Dash(r.EventName),
                  wfStartedText(r), wfDuration(r.DurationMs));
        // `ListWorkflowRuns` fills `page` through the pointer. With 140 matching runs and 25
        // listed, the note reads "25 of 140 runs"; when the list holds the full total it is left
        // out.
        if (page.Total > static_cast<int64_t>(runs.size()))
            w.Note("{} of {} runs; narrow the list with --status, --since or --search, or raise --limit.",
                   runs.size(), page.Total);
        if (runs.empty()) w.Note("No runs.");
    });
}

}  // namespace

std::unique_ptr<cli::Command> newWfRunsCmd(App& app) {
    // The flags store raw pointers into this object. The copies of `o` captured by the run lambda
    // keep it alive as long as the commands, while `app` is captured by reference and must outlive
    // them.
    auto o = std::make_shared<WfRunsOptions>();
    auto runs = std::make_unique<cli::Command>();
    runs->Use = "runs [WORKFLOW]";
    runs->Short = "List the newest runs of the project or of one workflow";
    runs->Example = kRunsExample;
    runs->Args = cli::MaximumNArgs(1);
    auto& f = runs->Flags();
    f.StringSliceVar(&o->status, "status", "", {},
                     "only runs with these statuses: queued, running, sleeping, waiting, completed, failed, "
                     "cancelled, timed_out");
    f.StringVar(&o->source, "source", "", "", "only runs started by api, event, cron, queue, invoke, replay or test");
    f.StringVar(&o->search, "search", "", "", "match a run id, event id, idempotency key or event text");
    f.StringVar(&o->since, "since", "", "", "only runs created within this duration (e.g. 24h)");
    f.StringVar(&o->from, "from", "", "", "only runs created at or after this time (ISO 8601)");
    f.StringVar(&o->to, "to", "", "", "only runs created at or before this time (ISO 8601)");
    f.Int64Var(&o->limit, "limit", "", 25, "how many runs to show (1-100)");
    auto run = [&app, o](cli::Command& c, const std::vector<std::string>& args) { runWfRuns(c, app, *o, args); };
    runs->Run = run;

    // The same flags (not copies) and the same action as the group.
    auto ls = std::make_unique<cli::Command>();
    ls->Use = "ls [WORKFLOW]";
    ls->Aliases = {"list"};
    ls->Short = "List runs (like `zelk workflows runs`)";
    ls->Args = cli::MaximumNArgs(1);
    // Runs after the last flag is registered; a flag added to `f` below this loop would be missing
    // from `ls`.
    for (const auto& flag : f.All()) ls->Flags().AddFlag(flag);
    ls->Run = run;
    runs->AddCommand(std::move(ls));
    // The commands on one run, the same as under `zelk workflows run`.
    runs->AddCommand(newWfRunActionCmd(app, "get"));
    runs->AddCommand(newWfRunActionCmd(app, "cancel"));
    runs->AddCommand(newWfRunActionCmd(app, "retry"));
    runs->AddCommand(newWfRunActionCmd(app, "replay"));
    return runs;
}

}  // namespace zelk::cmd
