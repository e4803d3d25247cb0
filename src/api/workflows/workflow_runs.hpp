// The client of workflow runs and of the organisation's events: listing, showing, starting,
// cancelling, retrying, replaying and following runs; sending, listing and reading events.
// Runs and events addressed by id carry no environment.
#pragma once

#include <string>
#include <vector>

#include "api/types.hpp"
#include "api/wait_options.hpp"
#include "api/workflows/workflows.hpp"

namespace zelk::api {

// GET /projects/{project}/workflows/{workflow}/runs with a workflow in the filter, else
// GET /projects/{project}/workflow-runs; the filter's query plus the environment.
std::vector<WorkflowRun> ListWorkflowRuns(const Client& c, const WorkflowContext& ctx, const std::string& projectID,
                                          const RunFilter& f, Page* page = nullptr);

// GET /projects/{project}/workflow-runs/{run}, with steps and children. A 404 is
// NotFoundError("workflow run").
WorkflowRun GetWorkflowRun(const Client& c, const WorkflowContext& ctx, const std::string& projectID,
                           const std::string& runID);

struct StartedRun {
    WorkflowRun Run;
    bool Created = false;  // false: an earlier run holds the idempotency key and answers
};

// POST /projects/{project}/workflows/{workflow}/runs. The input's environment, else the
// context's. A 404 is NotFoundError("workflow").
StartedRun StartWorkflowRun(const Client& c, const WorkflowContext& ctx, const std::string& projectID,
                            const std::string& workflow, StartRunInput in);

// POST /projects/{project}/workflow-runs/{run}/cancel|retry|replay. A 404 is
// NotFoundError("workflow run"). A replay sends {"from_step": step} only with a step.
WorkflowRun CancelWorkflowRun(const Client& c, const WorkflowContext& ctx, const std::string& projectID,
                              const std::string& runID);
WorkflowRun RetryWorkflowRun(const Client& c, const WorkflowContext& ctx, const std::string& projectID,
                             const std::string& runID);
WorkflowRun ReplayWorkflowRun(const Client& c, const WorkflowContext& ctx, const std::string& projectID,
                              const std::string& runID, const std::string& fromStep);

// Follows `run` until it ends; `run` always holds the newest record seen, also when this
// throws. A run that has ended already returns without a request. Throws FailedError for a run
// that ended other than completed, TimeoutError when the limit (default 10 minutes) passes,
// the cancellation when the command is stopped, or the error of a status request.
void WaitWorkflowRun(const Client& c, const WorkflowContext& ctx, const std::string& projectID, WorkflowRun& run,
                     const WaitOptions& o);

// POST /events: one event as the object itself, several as {"events": [...]}; ?test=1 with
// test. Events without an environment of their own get the context's. "no event to send" for
// an empty list.
SendEventsResult SendEvents(const Client& c, const WorkflowContext& ctx, const std::vector<EventInput>& events,
                            bool test);

// GET /events with the filter's members that are set and the environment.
std::vector<WorkflowEvent> ListEvents(const Client& c, const WorkflowContext& ctx, const EventFilter& f,
                                      Page* page = nullptr);

// An event with the runs it started.
struct EventDetail {
    WorkflowEvent Event;
    std::vector<WorkflowRun> Runs;
};
ZELK_RECORD(EventDetail, F("event", &EventDetail::Event), F("runs", &EventDetail::Runs))

// GET /events/{event}. A 404 is NotFoundError("event").
EventDetail GetEvent(const Client& c, const WorkflowContext& ctx, const std::string& eventID);

}  // namespace zelk::api
