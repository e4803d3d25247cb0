// The `workflows` command group: its subcommand constructors, the environment every action
// works in, the list and detail views of workflows, the small text formatters the run and
// event views share, reading definition files, and the redeploy after a key rotation.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "api/workflows/workflows.hpp"
#include "util/gotext.hpp"

namespace zelk::cli {
class Command;
}
namespace zelk::api {
class Client;
struct Project;
struct Deployment;
}  // namespace zelk::api
namespace zelk::output {
class TableWriter;
}

namespace zelk::cmd {

struct App;
class KeptOnServer;

std::unique_ptr<cli::Command> newWorkflowsCmd(App& app);
std::unique_ptr<cli::Command> newWfLsCmd(App& app);
std::unique_ptr<cli::Command> newWfGetCmd(App& app);
std::unique_ptr<cli::Command> newWfSyncCmd(App& app);
std::unique_ptr<cli::Command> newWfEnableCmd(App& app);
std::unique_ptr<cli::Command> newWfDisableCmd(App& app);
std::unique_ptr<cli::Command> newWfRunsCmd(App& app);
std::unique_ptr<cli::Command> newWfRunCmd(App& app);
// One of the commands on a run that `run` and `runs` both carry, built afresh for each parent:
// "get", "cancel", "retry" or "replay".
std::unique_ptr<cli::Command> newWfRunActionCmd(App& app, std::string_view name);
std::unique_ptr<cli::Command> newWfDeclareCmd(App& app);
std::unique_ptr<cli::Command> newWfEventsCmd(App& app);
std::unique_ptr<cli::Command> newWfAppCmd(App& app);
std::unique_ptr<cli::Command> newWfUsageCmd(App& app);

// The command's stop token with the environment of the group's --env (none when the command
// has no such flag).
api::WorkflowContext wfContext(cli::Command& cmd);

// The workflow list of `ls`, also what the group runs alone.
void runWorkflowsLs(cli::Command& cmd, App& app);
// Pauses (active false) or resumes the workflow named by `ref` and prints it: `disable` and
// `enable`.
void runWfActive(cli::Command& cmd, App& app, bool active, const std::string& ref);

// The list of workflows with the app of the same answer: under -o json|yaml the document
// {"app": …, "workflows": […]}, otherwise the table with the note (when not empty), the
// empty-list hint and the failed-sync note.
void printWorkflowList(App& app, const api::Project& project, const std::vector<api::Workflow>& workflows,
                       const api::WorkflowApp& wfApp, const std::string& note);

// The key/value lines of one workflow.
void workflowDetail(output::TableWriter& w, const api::Workflow& wf);
// One workflow: the record under -o json|yaml, otherwise its key/value lines.
void printWorkflow(App& app, const api::Workflow& wf);

// "-" for none; each trigger's text joined by "; ".
std::string wfTriggers(const std::vector<api::WorkflowTrigger>& triggers);
// "-" for none; "%d %s" per status in byte order, joined by ", ".
std::string wfCounts(const api::RunCounts& counts);
// "the function (SDK)", "zelk.workflows.json", or the value ("-" when blank).
std::string wfSyncSource(const std::string& source);
// When a run started (its creation when it has not started yet), as an age.
std::string wfStartedText(const api::WorkflowRun& r);
// "-" when absent, "999ms", "1.5s" below a minute, then the compact duration ("1m", "2h").
std::string wfDuration(std::optional<int64_t> ms);
// A JSON value on one line; empty for none or null.
std::string wfCompact(const std::optional<Json>& value);

// A definitions file (JSON or YAML): a list of definition objects, or {"workflows": [...]}.
// Each must be an object with a non-empty text `name`. Throws a plain error whose text the
// caller puts into a usage error.
std::vector<Json> parseWorkflowDefinitions(std::string_view bytes);

// Deploys the live version again so the running workload picks a change up: the project's own
// workload, or the named environment's. Without a live deployment (active, pending or running
// with a version) it reports "No live deployment; <hint>." and returns none. Returns the
// deployment it started (none when it got none) and throws the deploy's error.
std::optional<api::Deployment> redeployLive(std::stop_token ctx, App& app, const api::Client& c,
                                            const api::Project& project, Duration timeout, const std::string& hint,
                                            const std::string& environment = "");

// Starts (a workflow run), follows and prints: shared by the run, retry and replay commands.
// `kept`, when the command made the run, names it where the output does not.
void wfFinish(const api::WorkflowContext& ctx, App& app, const api::Client& c, const api::Project& project,
              api::WorkflowRun run, bool wait, Duration timeout, KeptOnServer* kept = nullptr);
// One run: the record under -o json|yaml, otherwise its key/value lines and steps table.
void printWfRun(App& app, const api::WorkflowRun& run);

// Usage errors of the run and event lists: --limit outside 1..100, and a --since that is no
// positive duration (days not accepted). Returns the lower bound as local RFC 3339 text, or
// `from` unchanged without --since.
std::string wfListFrom(App& app, int64_t limit, const std::string& since, const std::string& from);

}  // namespace zelk::cmd
