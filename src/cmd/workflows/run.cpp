// `zelk workflows run`: start a run with event data, show one run with its steps, and cancel,
// retry and replay runs, following a run until it ends. `zelk workflows runs` carries the same
// commands on a run.
#include <algorithm>
#include <optional>
#include <stdexcept>

#include "api/client.hpp"
#include "api/projects/projects_types.hpp"
#include "api/workflows/workflow_runs.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/helpers/kept_on_server.hpp"
#include "cmd/workflows/workflows.hpp"
#include "output/printer.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace {

// Starts, shows, cancels, retries and replays runs. Start, retry and replay end in wfFinish, which
// waits if asked and then prints the newest state; get and cancel print through printWfRun at
// once. Start and replay create a run that outlives the command, so they make the request inside
// madeOnce and hold a KeptOnServer while they follow the run. The builders of the run actions are
// private: they are reached by name through newWfRunActionCmd or as children of newWfRunCmd.
const char* kRunLong =
    "Start a run of a workflow with --event as the trigger event's data (a JSON object, inline,\n"
    "@file.json or - for stdin). --wait follows the run until it ends and exits with code 6 when it\n"
    "does not complete. A second start with the same --idempotency-key answers the first run.";

const char* kRunExample = R"(  zelk workflows run process-order --event '{"order_id":"o-1"}'
  zelk workflows run process-order --event @order.json --wait --timeout 30m
  zelk workflows run get 01J…)";

// Used by both option structs and by addWaitFlags, so the default shown in the help and the one in
// the structs cannot drift apart.
constexpr auto kWaitDefault = std::chrono::minutes(10);

// timeout matters only together with wait; wfFinish does not look at it otherwise.
struct WfRunOptions {
    std::string event;  // --event and its hidden twin --data
    std::string idempotencyKey;
    bool test = false;
    bool wait = false;
    Duration timeout = kWaitDefault;
};

// Shared by retry and replay. Only replay registers --from-step and reads fromStep; an empty value
// is passed on as it is.
struct WfFollowOptions {
    bool wait = false;
    Duration timeout = kWaitDefault;
    std::string fromStep;
};

void runWfRunGet(cli::Command& cmd, App& app, const std::string& id) {
    const auto ctx = wfContext(cmd);
    auto [c, p] = app.Project(ctx.Stop);
    printWfRun(app, api::GetWorkflowRun(*c, ctx, p.ID, id));
}

// A command on runs in their project and environment.
PastedCommand inScope(PastedCommand command, const std::string& project, const std::string& environment) {
    // Project shop and environment staging add "-p shop --env staging". Both values go through
    // outside(), unlike the fixed words of the command.
    command += "-p";
    command += outside(project);
    // Without an environment the flag is left out, since an empty value after --env would not name
    // one.
    if (!environment.empty()) {
        command += "--env";
        command += outside(environment);
    }
    return command;
}

// The run, with the command that cancels it.
KeptThing wfKeptRun(const std::string& id, const std::string& project, const std::string& environment) {
    // For run r1 in project shop the command is "zelk workflows run cancel r1 --yes -p shop". The
    // --yes is there so that the pasted command does not stop at the question runWfRunCancel asks.
    return {"run", id, inScope({"zelk", "workflows", "run", "cancel", outside(id), "--yes"}, project, environment),
            "cancels", "started"};
}

// The listing that shows a workflow's runs (all of the project's when no workflow is named).
PastedCommand wfRunsListing(const std::string& workflow, const std::string& project, const std::string& environment) {
    // For workflow process-order in project shop this gives "zelk workflows runs process-order -p
    // shop". Replay passes an empty workflow because it knows only the id of the run.
    PastedCommand runs{"zelk", "workflows", "runs"};
    if (!workflow.empty()) runs += outside(workflow);
    return inScope(std::move(runs), project, environment);
}

// Checks the event data before the project and the workflow are looked up, so a wrong --event
// fails early. The same key sent twice is no error: the run that exists is followed and printed
// just like a new one.
void runWfRunStart(cli::Command& cmd, App& app, const WfRunOptions& o, const std::string& workflow) {
    api::StartRunInput in;
    in.Data = readJSONArg(app, "--event", o.event);
    if (!in.Data.empty() && !util::trimSpace(in.Data).starts_with("{"))
        throw usageError("--event must be a JSON object");
    const auto ctx = wfContext(cmd);
    auto [c, p] = app.Project(ctx.Stop);
    // The argument is resolved to a definition first; from here on wf.Name is used, not what the
    // user typed.
    auto wf = api::FindWorkflow(*c, ctx, p.ID, workflow);
    in.IdempotencyKey = o.idempotencyKey;
    in.Test = o.test;
    // The listing is given instead of a cancel command because no run id is known until the
    // request has been answered.
    auto started = madeOnce(app, {"run of " + wf.Name, "started", wfRunsListing(wf.Name, p.Name, ctx.Environment)},
                            [&] { return api::StartWorkflowRun(*c, ctx, p.ID, wf.Name, in); });
    // A run this command made goes on without it: printed, or named where the print fails.
    std::optional<KeptOnServer> kept;
    // Stays empty when the idempotency key matched an earlier run: this command did not make that
    // run, so it must not present it as its own with a command to cancel it.
    if (started.Created) kept.emplace(app, wfKeptRun(started.Run.ID, p.Name, ctx.Environment));
    if (started.Created)
        app.Progress("Started run {} of {}.", started.Run.ID, wf.Name);
    else
        app.Progress("Run {} of {} already exists for idempotency key {}.", started.Run.ID, wf.Name,
                     util::quote(o.idempotencyKey));
    // Moves the run out of started, so everything that reads started.Run.ID has to come before
    // this line. kept is passed as a raw pointer and must live until wfFinish returns, which is
    // why it is declared at function level.
    wfFinish(ctx, app, *c, p, std::move(started.Run), o.wait, o.timeout, kept ? &*kept : nullptr);
}

void runWfRunCancel(cli::Command& cmd, App& app, bool yes, const std::string& id) {
    const auto ctx = wfContext(cmd);
    auto [c, p] = app.Project(ctx.Stop);
    // Asked after the project is resolved, as the question names it, and before the request that
    // cannot be taken back by declining.
    app.confirm("Cancel run " + id + " of " + p.Name, yes);
    auto run = api::CancelWorkflowRun(*c, ctx, p.ID, id);
    app.Progress("Cancelled run {}.", run.ID);
    printWfRun(app, run);
}

// A retry continues the run with the same id and creates nothing new, so there is no madeOnce here
// and wfFinish is called without a KeptOnServer.
void runWfRunRetry(cli::Command& cmd, App& app, const WfFollowOptions& o, const std::string& id) {
    const auto ctx = wfContext(cmd);
    auto [c, p] = app.Project(ctx.Stop);
    auto run = api::RetryWorkflowRun(*c, ctx, p.ID, id);
    app.Progress("Retrying run {}.", run.ID);
    wfFinish(ctx, app, *c, p, std::move(run), o.wait, o.timeout);
}

// Creates a new run from an old one: id names the finished run, run.ID the new one. Messages and
// the kept command must not mix the two, since cancelling has to hit the new run.
void runWfRunReplay(cli::Command& cmd, App& app, const WfFollowOptions& o, const std::string& id) {
    const auto ctx = wfContext(cmd);
    auto [c, p] = app.Project(ctx.Stop);
    auto run = madeOnce(app, {"replay of " + id, "started", wfRunsListing("", p.Name, ctx.Environment)},
                        [&] { return api::ReplayWorkflowRun(*c, ctx, p.ID, id, o.fromStep); });
    // A replay is a new run that goes on without this command, as a started one does.
    KeptOnServer kept(app, wfKeptRun(run.ID, p.Name, ctx.Environment));
    app.Progress("Replay of {} started as run {}.", id, run.ID);
    // run is moved away here, so kept and the progress line above take its id first. kept stays in
    // scope until the call returns.
    wfFinish(ctx, app, *c, p, std::move(run), o.wait, o.timeout, &kept);
}

// The flags keep the two raw pointers, so these must point into storage that lives as long as the
// command; the callers pass fields of a struct that their Run lambda shares.
void addWaitFlags(cli::Command& cmd, bool* wait, Duration* timeout, const std::string& waitHelp) {
    cmd.Flags().BoolVar(wait, "wait", "", false, waitHelp);
    cmd.Flags().DurationVar(timeout, "timeout", "", kWaitDefault, "how long --wait waits");
}

std::unique_ptr<cli::Command> newWfRunGetCmd(App& app) {
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "get RUN_ID";
    cmd->Short = "Show a run with its event, output, error and steps";
    cmd->Args = cli::ExactArgs(1);
    cmd->Run = [&app](cli::Command& c, const std::vector<std::string>& args) { runWfRunGet(c, app, args[0]); };
    return cmd;
}

std::unique_ptr<cli::Command> newWfRunCancelCmd(App& app) {
    // A plain local bool would be gone once this function returns, while the flag still writes to
    // its address. The lambda's copy of the shared_ptr keeps it alive.
    auto yes = std::make_shared<bool>(false);
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "cancel RUN_ID";
    cmd->Short = "Cancel an active run (open sleeps and waits, invoked child runs too)";
    cmd->Args = cli::ExactArgs(1);
    cmd->Flags().BoolVar(yes.get(), "yes", "y", false, "do not ask for confirmation");
    cmd->Run = [&app, yes](cli::Command& c, const std::vector<std::string>& args) {
        runWfRunCancel(c, app, *yes, args[0]);
    };
    return cmd;
}

std::unique_ptr<cli::Command> newWfRunRetryCmd(App& app) {
    auto o = std::make_shared<WfFollowOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "retry RUN_ID";
    cmd->Short = "Run a failed, cancelled or timed-out run again in place (completed steps stay)";
    cmd->Args = cli::ExactArgs(1);
    addWaitFlags(*cmd, &o->wait, &o->timeout, "follow the run until it ends");
    cmd->Run = [&app, o](cli::Command& c, const std::vector<std::string>& args) { runWfRunRetry(c, app, *o, args[0]); };
    return cmd;
}

std::unique_ptr<cli::Command> newWfRunReplayCmd(App& app) {
    auto o = std::make_shared<WfFollowOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "replay RUN_ID";
    cmd->Short = "Start a new run with the event of a finished run (--from-step keeps the steps before it)";
    cmd->Args = cli::ExactArgs(1);
    cmd->Flags().StringVar(&o->fromStep, "from-step", "", "",
                           "step id to replay from; the memoized steps before it are kept");
    addWaitFlags(*cmd, &o->wait, &o->timeout, "follow the new run until it ends");
    cmd->Run = [&app, o](cli::Command& c, const std::vector<std::string>& args) {
        runWfRunReplay(c, app, *o, args[0]);
    };
    return cmd;
}

// get, cancel, retry and replay, built afresh for each parent.
void addRunActions(cli::Command& parent, App& app) {
    parent.AddCommand(newWfRunGetCmd(app));
    parent.AddCommand(newWfRunCancelCmd(app));
    parent.AddCommand(newWfRunRetryCmd(app));
    parent.AddCommand(newWfRunReplayCmd(app));
}

}  // namespace

// Lets another parent command offer the same actions. The name must match exactly; an unknown one
// throws std::invalid_argument instead of returning null, so a caller's typing mistake shows up as
// soon as the command is built.
std::unique_ptr<cli::Command> newWfRunActionCmd(App& app, std::string_view name) {
    if (name == "get") return newWfRunGetCmd(app);
    if (name == "cancel") return newWfRunCancelCmd(app);
    if (name == "retry") return newWfRunRetryCmd(app);
    if (name == "replay") return newWfRunReplayCmd(app);
    throw std::invalid_argument("no command " + std::string(name) + " on a workflow run");
}

// Prints a run as key and value rows followed by a table of its steps. Rows without a value are
// either left out or show "-". Shortened texts concern the table form only, as Print is given the
// whole run.
void printWfRun(App& app, const api::WorkflowRun& run) {
    app.Printer().Print(run, [&](output::TableWriter& w) {
        w.KV("Run", run.ID);
        w.KV("Workflow", output::Dash(run.Workflow.Name));
        w.KV("Status", run.Status);
        w.KV("Source", output::Dash(run.TriggerSource));
        if (!run.EventName.empty()) w.KV("Event", run.EventName);
        if (!run.IdempotencyKey.empty()) w.KV("Idempotency key", run.IdempotencyKey);
        // A replay of r1 from step charge reads "r1 from step charge"; a replay of the whole run
        // shows the id alone.
        if (!run.ReplayOfRunID.empty())
            w.KV("Replay of",
                 run.ReplayOfRunID + (run.ReplayFromStep.empty() ? "" : " from step " + run.ReplayFromStep));
        if (run.RetryCount > 0) w.KV("Retries", std::to_string(run.RetryCount));
        const std::string started = wfStartedText(run);
        w.KV("Started", started == "-" ? started : started + " ago");
        // Tied to EndedAt, so a run still in progress shows no duration instead of an unfinished
        // number.
        if (!run.EndedAt.empty()) w.KV("Duration", wfDuration(run.DurationMs));
        if (auto e = run.ErrorMessage(); !e.empty()) w.KV("Error", e);
        if (auto out = wfCompact(run.Output); !out.empty()) w.KV("Output", output::Truncate(out, 200));
        if (run.Steps.empty()) return;
        // Sorting pointers leaves the const run unchanged and avoids copying its steps. They point
        // into run.Steps, which outlives the lambda's work.
        std::vector<const api::WorkflowStep*> steps;
        for (const auto& s : run.Steps) steps.push_back(&s);
        // Stable, so steps with the same Position keep the order in which the run lists them.
        std::stable_sort(steps.begin(), steps.end(),
                         [](const api::WorkflowStep* a, const api::WorkflowStep* b) { return a->Position < b->Position; });
        w.Header("#", "STEP", "TYPE", "STATUS", "ATTEMPT", "DURATION", "ERROR");
        for (const auto* s : steps) {
            // The second of three attempts shows as "2/3"; a step with Attempt 0 shows "-".
            const std::string attempt = s->Attempt > 0 ? fmt::format("{}/{}", s->Attempt, s->MaxAttempts) : "-";
            w.Row(std::to_string(s->Position), s->StepKey, s->Type, s->Status, attempt, wfDuration(s->DurationMs),
                  output::Truncate(output::Dash(s->ErrorMessage()), 60));
        }
    });
}

// Common end of start, retry and replay. run is taken by value because the wait works on this
// copy, and kept may be null when there is no new run to name.
void wfFinish(const api::WorkflowContext& ctx, App& app, const api::Client& c, const api::Project& project,
              api::WorkflowRun run, bool wait, Duration timeout, KeptOnServer* kept) {
    // Captures run by reference, so a call after the wait prints the run as the wait left it, not
    // as it was when the lambda was made.
    auto print = [&] { printWfRun(app, run); };
    std::exception_ptr err;
    if (wait) {
        try {
            api::WaitWorkflowRun(c, ctx, project.ID, run, app.waitOptions(timeout, "Run " + run.ID));
        } catch (...) {
            // Held back instead of handled on the spot, so that whatever ended the wait, the run
            // is still printed before the error leaves this function.
            err = std::current_exception();
        }
    }
    if (!err) return printKept(kept, print);
    // The newest run is shown whatever the wait's outcome; the wait's error decides the exit code.
    showKept(kept, print);
    // Rethrows the original exception with its type intact, which the choice of exit code depends
    // on.
    std::rethrow_exception(err);
}

std::unique_ptr<cli::Command> newWfRunCmd(App& app) {
    auto o = std::make_shared<WfRunOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "run WORKFLOW";
    cmd->Short = "Start a run of a workflow (get, cancel, retry, replay manage runs)";
    cmd->Long = kRunLong;
    cmd->Example = kRunExample;
    cmd->Args = cli::ExactArgs(1);
    auto& f = cmd->Flags();
    f.StringVar(&o->event, "event", "", "", "the trigger event's data: a JSON object, @file.json or - (stdin)")
        .form = cli::ValueForm::TextOrFile;
    // Writes to the same string as --event, so runWfRunStart has one place to read; its error
    // texts say --event even when --data was given.
    f.StringVar(&o->event, "data", "", "", "same as --event");
    f.MarkHidden("data");
    f.StringVar(&o->idempotencyKey, "idempotency-key", "", "", "start at most one run for this key");
    f.BoolVar(&o->test, "test", "", false, "mark the run as a test run");
    addWaitFlags(*cmd, &o->wait, &o->timeout, "follow the run until it ends");
    cmd->Run = [&app, o](cli::Command& c, const std::vector<std::string>& args) { runWfRunStart(c, app, *o, args[0]); };
    // The actions become children of this command, which also has a Run of its own for starting a
    // workflow.
    addRunActions(*cmd, app);
    return cmd;
}

}  // namespace zelk::cmd
