/*
 * Sends the requests for workflow definitions and holds the helpers that the run and app clients
 * build on: wfQuery and wfBody add the environment, objectText joins ready JSON texts. Reads and
 * the archiving DELETE carry the environment in the query, the other changes in the body. Answers
 * decode either to one workflow or to the list result. A 404 is read in two ways: showing and
 * pausing take it as a missing workflow through doWorkflow, while declaring and archiving sort it
 * out themselves, since there it can also mean that the server lacks the endpoint.
 */
#include "api/workflows/workflows.hpp"

#include "api/client.hpp"
#include "api/decode.hpp"
#include "api/errors.hpp"
#include "api/lookups/lookups.hpp"
#include "util/json_text.hpp"
#include "util/text.hpp"

namespace zelk::api {

namespace {

struct WorkflowAnswer {
    Workflow Data;
};
ZELK_RECORD(WorkflowAnswer, F("data", &WorkflowAnswer::Data))

std::string workflowsPath(const std::string& projectID) { return projectPath(projectID, "/workflows"); }

std::string workflowPath(const std::string& projectID, const std::string& ref) {
    return workflowsPath(projectID) + "/" + segment(ref);
}

// Sends r; a 404 means the workflow does not exist.
void doWorkflow(const Client& c, const WorkflowContext& ctx, const Request& r, std::string* body,
                const std::string& ref) {
    try {
        c.do_(ctx.Stop, r, body);
    } catch (const std::exception& e) {
        if (isMissingEndpoint(e)) throw NotFoundError("workflow", ref);
        throw;
    }
}

Workflow decodeWorkflow(const std::string& body) { return decodeObject<WorkflowAnswer>(body, "workflow").Data; }

WorkflowsResult decodeResult(const std::string& body) { return decodeObject<WorkflowsResult>(body, "workflows"); }

}  // namespace

// Trimming turns " dev " into "dev" and a name of blanks into an empty one, which wfQuery and
// wfBody take as no environment.
WorkflowContext WithWorkflowEnvironment(std::stop_token ctx, std::string_view environment) {
    return WorkflowContext{std::move(ctx), std::string(util::trimSpace(environment))};
}

std::map<std::string, std::vector<std::string>> wfQuery(const WorkflowContext& ctx,
                                                        std::map<std::string, std::vector<std::string>> query) {
    // query is a copy. An environment already in it is replaced, so the context wins.
    if (!ctx.Environment.empty()) query["environment"] = {ctx.Environment};
    return query;
}

std::optional<Json> wfBody(const WorkflowContext& ctx, std::optional<Json> body) {
    // Without an environment a missing body stays missing, so a POST such as the sync is sent with
    // none.
    if (ctx.Environment.empty()) return body;
    // Pass an object or nothing: any other JSON value, an array for example, is dropped here and
    // replaced by a new object.
    if (!body || !body->is_object()) body = Json::object();
    (*body)["environment"] = ctx.Environment;
    return body;
}

// Keys are encoded here but values are inserted as they are, so each value must already be valid
// JSON text; a string needs its quotes. Members a = 1, b without a value and c = "x" give
// {"a":1,"c":"x"}.
std::string objectText(const std::vector<std::pair<std::string, std::optional<std::string>>>& members) {
    std::string out = "{";
    bool first = true;
    for (const auto& [key, value] : members) {
        if (!value) continue;
        // first tracks what has been written, not the position in the list, so leaving out the
        // first member does not produce a leading comma.
        if (!first) out += ",";
        first = false;
        out += util::encodeJSON(Json(key)) + ":" + *value;
    }
    return out + "}";
}

WorkflowsResult ListWorkflows(const Client& c, const WorkflowContext& ctx, const std::string& projectID) {
    std::string body;
    c.do_(ctx.Stop, {.Method = "GET", .Path = workflowsPath(projectID), .Query = wfQuery(ctx)}, &body);
    return decodeResult(body);
}

Workflow GetWorkflow(const Client& c, const WorkflowContext& ctx, const std::string& projectID,
                     const std::string& ref) {
    std::string body;
    doWorkflow(c, ctx, {.Method = "GET", .Path = workflowPath(projectID, ref), .Query = wfQuery(ctx)}, &body, ref);
    return decodeWorkflow(body);
}

Workflow FindWorkflow(const Client& c, const WorkflowContext& ctx, const std::string& projectID,
                      const std::string& ref) {
    const std::string r(util::trimSpace(ref));
    if (r.empty()) throw Error("no workflow given");
    // A name can look like an id too, so finding no match is not an error: the reference goes on
    // to GetWorkflow, which also supplies the NotFoundError.
    if (LooksLikeULID(r)) {
        auto list = ListWorkflows(c, ctx, projectID);
        for (auto& w : list.Data)
            if (w.ID == r) return std::move(w);
    }
    return GetWorkflow(c, ctx, projectID, r);
}

Workflow SetWorkflowActive(const Client& c, const WorkflowContext& ctx, const std::string& projectID,
                           const std::string& ref, bool active) {
    std::string body;
    doWorkflow(c, ctx,
               {.Method = "PATCH", .Path = workflowPath(projectID, ref), .Body = wfBody(ctx, Json{{"is_active", active}})},
               &body, ref);
    return decodeWorkflow(body);
}

WorkflowsResult SyncWorkflows(const Client& c, const WorkflowContext& ctx, const std::string& projectID) {
    std::string body;
    c.do_(ctx.Stop, {.Method = "POST", .Path = workflowsPath(projectID) + "/sync", .Body = wfBody(ctx)}, &body);
    return decodeResult(body);
}

WorkflowsResult DeclareWorkflows(const Client& c, const WorkflowContext& ctx, const std::string& projectID,
                                 const std::vector<Json>& definitions) {
    // Starting from Json::array() makes an empty list go out as []; a default Json would be null.
    Json list = Json::array();
    for (const auto& d : definitions) list.push_back(d);
    Json payload = Json::object();
    payload["workflows"] = std::move(list);
    std::string body;
    c.do_(ctx.Stop, {.Method = "PUT", .Path = workflowsPath(projectID), .Body = wfBody(ctx, std::move(payload))},
          &body);
    return decodeResult(body);
}

Workflow DeclareWorkflow(const Client& c, const WorkflowContext& ctx, const std::string& projectID,
                         const std::string& name, const Json& definition) {
    std::string body;
    try {
        // std::in_place builds the optional's Json as a copy of definition, so the environment
        // added by wfBody does not reach the caller's document.
        c.do_(ctx.Stop, {.Method = "PUT", .Path = workflowPath(projectID, name), .Body = wfBody(ctx, std::optional<Json>(std::in_place, definition))},
              &body);
    } catch (const std::exception& e) {
        // The true makes the check cover a 405 as well as a 404. unsupportedError() takes no
        // argument, so keep the call inside this handler, where the answer is still the current
        // exception.
        if (isMissingEndpoint(e, true)) unsupportedError();
        throw;
    }
    return decodeWorkflow(body);
}

Workflow ArchiveWorkflow(const Client& c, const WorkflowContext& ctx, const std::string& projectID,
                         const std::string& name) {
    std::string body;
    try {
        c.do_(ctx.Stop, {.Method = "DELETE", .Path = workflowPath(projectID, name), .Query = wfQuery(ctx)}, &body);
    } catch (const std::exception& e) {
        const APIError* a = firstAPIError(e);
        // This test has to come before the next one: isMissingEndpoint matches the same 404 and
        // would report a workflow that does not exist as an unsupported request. The pointer is
        // checked because e may hold no API error.
        if (a && a->StatusCode == 404 && a->Code == "workflow_not_found") throw NotFoundError("workflow", name);
        if (isMissingEndpoint(e, true)) unsupportedError();
        throw;
    }
    return decodeWorkflow(body);
}

}  // namespace zelk::api
