/*
 * Sends the run and event requests and decodes their answers. A run is started or fetched, acted
 * on by its id, and followed by WaitWorkflowRun, which polls GetWorkflowRun until Ended() holds.
 * Requests that name one run, event or workflow to start go through doFound, so a 404 says which
 * thing is missing; the lists and SendEvents call the client directly. Bodies with user data are
 * put together as text by objectText and sent as Raw, so that the data is not re-encoded on the
 * way.
 */
#include "api/workflows/workflow_runs.hpp"

#include "api/answer_id.hpp"
#include "api/client.hpp"
#include "api/decode.hpp"
#include "api/errors.hpp"
#include "api/json_parse.hpp"
#include "api/wait.hpp"
#include "util/json_text.hpp"

namespace zelk::api {

namespace {

struct RunAnswer {
    WorkflowRun Data;
};
ZELK_RECORD(RunAnswer, F("data", &RunAnswer::Data))

struct StartAnswer {
    WorkflowRun Data;
    bool Created = false;
};
ZELK_RECORD(StartAnswer, F("data", &StartAnswer::Data), F("created", &StartAnswer::Created))

struct EventAnswer {
    WorkflowEvent Data;
    std::vector<WorkflowRun> Runs;
};
ZELK_RECORD(EventAnswer, F("data", &EventAnswer::Data), F("runs", &EventAnswer::Runs))

std::string runPath(const std::string& projectID, const std::string& runID) {
    return projectPath(projectID, "/workflow-runs/") + segment(runID);
}

// Sends r; a 404 is NotFoundError(kind, ref).
void doFound(const Client& c, std::stop_token stop, const Request& r, std::string* body, const std::string& kind,
             const std::string& ref) {
    try {
        c.do_(stop, r, body);
    } catch (const std::exception& e) {
        if (isMissingEndpoint(e)) throw NotFoundError(kind, ref);
        // A bare throw passes on the original exception with its own type; throwing e would slice
        // it down to std::exception.
        throw;
    }
}

// Common path of cancel, retry and replay: the action becomes the last part of the run's path. Of
// ctx just the stop token is used, and without a body argument the request is sent with none.
WorkflowRun runAction(const Client& c, const WorkflowContext& ctx, const std::string& projectID,
                      const std::string& runID, const std::string& action, std::optional<Json> body = std::nullopt) {
    std::string answer;
    doFound(c, ctx.Stop, {.Method = "POST", .Path = runPath(projectID, runID) + "/" + action, .Body = std::move(body)},
            &answer, "workflow run", runID);
    return decodeObject<RunAnswer>(answer, "workflow run").Data;
}

// Gives objectText a member it can drop: an empty string becomes no value, so the key is left out
// instead of being sent as "". Other text comes back as a quoted and escaped JSON string.
std::optional<std::string> textOrNone(const std::string& s) {
    if (s.empty()) return std::nullopt;
    return util::encodeJSON(Json(s));
}

// The event as JSON text; its data goes out as written.
std::string eventText(const EventInput& e) {
    // A TS of 0 counts as not set. A set one is written as bare digits, a JSON number: Name "a.b"
    // with TS 5 and nothing else gives {"name":"a.b","ts":5}.
    return objectText({{"name", util::encodeJSON(Json(e.Name))},
                       {"data", e.Data.empty() ? std::nullopt : std::optional(compactJSONText(e.Data))},
                       {"id", textOrNone(e.ID)},
                       {"ts", e.TS ? std::optional(std::to_string(e.TS)) : std::nullopt},
                       {"environment", textOrNone(e.Environment)}});
}

}  // namespace

std::vector<WorkflowRun> ListWorkflowRuns(const Client& c, const WorkflowContext& ctx, const std::string& projectID,
                                          const RunFilter& f, Page* page) {
    const std::string path = f.Workflow.empty() ? projectPath(projectID, "/workflow-runs")
                                                : projectPath(projectID, "/workflows/") + segment(f.Workflow) + "/runs";
    std::string body;
    c.do_(ctx.Stop, {.Method = "GET", .Path = path, .Query = wfQuery(ctx, f.values())}, &body);
    return decodeList<WorkflowRun>(body, "workflow runs", page);
}

WorkflowRun GetWorkflowRun(const Client& c, const WorkflowContext& ctx, const std::string& projectID,
                           const std::string& runID) {
    std::string body;
    doFound(c, ctx.Stop, {.Method = "GET", .Path = runPath(projectID, runID)}, &body, "workflow run", runID);
    return decodeObject<RunAnswer>(body, "workflow run").Data;
}

StartedRun StartWorkflowRun(const Client& c, const WorkflowContext& ctx, const std::string& projectID,
                            const std::string& workflow, StartRunInput in) {
    // in is this function's own copy, so filling in the default does not change the caller's
    // input.
    if (in.Environment.empty()) in.Environment = ctx.Environment;
    // The data goes out as written: re-encoding it could change numbers the JSON reader holds
    // as doubles.
    const std::string payload =
        objectText({{"data", in.Data.empty() ? std::nullopt : std::optional(compactJSONText(in.Data))},
                    {"idempotency_key", textOrNone(in.IdempotencyKey)},
                    {"test", in.Test ? std::optional<std::string>("true") : std::nullopt},
                    {"environment", textOrNone(in.Environment)}});
    std::string body;
    // The path names a workflow and no run yet, so a 404 is reported against the workflow.
    doFound(c, ctx.Stop,
            {.Method = "POST", .Path = projectPath(projectID, "/workflows/") + segment(workflow) + "/runs",
             .Raw = payload, .ContentType = "application/json"},
            &body, "workflow", workflow);
    auto a = decodeObject<StartAnswer>(body, "workflow run");
    requireID(a.Data, "workflow run");  // the run is awaited, cancelled and retried by its id
    return StartedRun{std::move(a.Data), a.Created};
}

WorkflowRun CancelWorkflowRun(const Client& c, const WorkflowContext& ctx, const std::string& projectID,
                              const std::string& runID) {
    return runAction(c, ctx, projectID, runID, "cancel");
}

WorkflowRun RetryWorkflowRun(const Client& c, const WorkflowContext& ctx, const std::string& projectID,
                             const std::string& runID) {
    return runAction(c, ctx, projectID, runID, "retry");
}

WorkflowRun ReplayWorkflowRun(const Client& c, const WorkflowContext& ctx, const std::string& projectID,
                              const std::string& runID, const std::string& fromStep) {
    std::optional<Json> body;
    // The double braces make nlohmann build the object {"from_step": ...}; a single pair would
    // build an array of two strings. Without a step the optional stays empty and no body is sent.
    if (!fromStep.empty()) body = Json{{"from_step", fromStep}};
    return runAction(c, ctx, projectID, runID, "replay", std::move(body));
}

void WaitWorkflowRun(const Client& c, const WorkflowContext& ctx, const std::string& projectID, WorkflowRun& run,
                     const WaitOptions& o) {
    // Copied because each poll overwrites run: the requests keep asking for the id the wait began
    // with, whatever the answers hold.
    const std::string id = run.ID;
    Wait<WorkflowRun>(
        ctx.Stop, o, {.What = "workflow run " + id}, run,
        [&](std::stop_token t) {
            // The request uses the token handed in by the wait, not ctx.Stop. Assigning to run
            // here, and not after the wait, is what leaves the newest record with the caller when
            // a later poll throws.
            run = GetWorkflowRun(c, WorkflowContext{t, ""}, projectID, id);
            return run;
        },
        [&](const WorkflowRun& r, std::string& progress) {
            progress = r.Status;  // reported before the wait ends, the final status too
            return r.Ended();
        });
    // Reached once Ended() holds, so the statuses that throw here are failed, cancelled and
    // timed_out.
    if (run.Status != "completed") throw FailedError("workflow run", run.ID, run.Status, run.ErrorMessage());
}

SendEventsResult SendEvents(const Client& c, const WorkflowContext& ctx, const std::vector<EventInput>& events,
                            bool test) {
    if (events.empty()) throw Error("no event to send");
    std::vector<std::string> texts;
    // Each event is taken by value, so the default environment goes into the copy and the caller's
    // list stays as it was.
    for (EventInput e : events) {
        if (e.Environment.empty()) e.Environment = ctx.Environment;
        texts.push_back(eventText(e));
    }
    std::string payload;
    if (texts.size() == 1) {
        payload = texts.front();
    } else {
        std::string list = "[";
        // The comma goes before each text but the first, so two events give [A,B]. The list is
        // joined as text because reading the events back into Json would undo the care taken to
        // send their data as written.
        for (size_t i = 0; i < texts.size(); i++) list += (i ? "," : "") + texts[i];
        payload = objectText({{"events", list + "]"}});
    }
    Request r{.Method = "POST", .Path = "/events", .Raw = payload, .ContentType = "application/json"};
    // The flag travels in the query here, while StartWorkflowRun puts it in the body as a member.
    if (test) r.Query = {{"test", {"1"}}};
    std::string body;
    c.do_(ctx.Stop, r, &body);
    return decodeObject<SendEventsResult>(body, "events");
}

std::vector<WorkflowEvent> ListEvents(const Client& c, const WorkflowContext& ctx, const EventFilter& f, Page* page) {
    std::map<std::string, std::vector<std::string>> q;
    // An empty string means the filter is not set, so its key is left out of the query and not
    // sent with a blank value.
    auto set = [&](const char* key, const std::string& value) {
        if (!value.empty()) q[key] = {value};
    };
    set("name", f.Name);
    set("source", f.Source);
    set("project_id", f.ProjectID);
    set("from", f.From);
    set("to", f.To);
    // Zero or a negative number sends no page size at all.
    if (f.PerPage > 0) q["per_page"] = {std::to_string(f.PerPage)};
    std::string body;
    c.do_(ctx.Stop, {.Method = "GET", .Path = "/events", .Query = wfQuery(ctx, std::move(q))}, &body);
    return decodeList<WorkflowEvent>(body, "events", page);
}

EventDetail GetEvent(const Client& c, const WorkflowContext& ctx, const std::string& eventID) {
    std::string body;
    doFound(c, ctx.Stop, {.Method = "GET", .Path = "/events/" + segment(eventID)}, &body, "event", eventID);
    auto a = decodeObject<EventAnswer>(body, "event");
    // Two record types are needed because the member names differ: the answer holds the event
    // under "data", while EventDetail writes it under "event".
    return EventDetail{std::move(a.Data), std::move(a.Runs)};
}

}  // namespace zelk::api
