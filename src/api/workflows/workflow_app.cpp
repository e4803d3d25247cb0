/*
 * Reads and changes a project's workflow app, and reads the usage report. Each function has
 * Client::do_ fill a local string with the answer and passes it to decodeObject along with a noun
 * for that answer. Reads carry the environment in the query through wfQuery, changes in the JSON
 * body through wfBody; the usage report without a project carries none. The functions share no
 * state, so they can be called in any order.
 */
#include "api/workflows/workflow_app.hpp"

#include "api/client.hpp"
#include "api/decode.hpp"
#include "api/errors.hpp"

namespace zelk::api {

namespace {

// Envelope of the show, endpoint and key rotation answers; Message is passed on by the rotation
// alone.
struct AppAnswer {
    WorkflowApp Data;
    std::string Message;
};
ZELK_RECORD(AppAnswer, F("data", &AppAnswer::Data), F("message", &AppAnswer::Message))

std::string appPath(const std::string& projectID) { return projectPath(projectID, "/workflows/app"); }

}  // namespace

WorkflowApp GetWorkflowApp(const Client& c, const WorkflowContext& ctx, const std::string& projectID) {
    std::string body;
    c.do_(ctx.Stop, {.Method = "GET", .Path = appPath(projectID), .Query = wfQuery(ctx)}, &body);
    return decodeObject<AppAnswer>(body, "workflow app").Data;
}

WorkflowApp SetWorkflowEndpoint(const Client& c, const WorkflowContext& ctx, const std::string& projectID,
                                const std::string& url) {
    Json payload = Json::object();
    payload["endpoint_url"] = url.empty() ? Json(nullptr) : Json(url);
    std::string body;
    c.do_(ctx.Stop, {.Method = "PATCH", .Path = appPath(projectID), .Body = wfBody(ctx, std::move(payload))}, &body);
    return decodeObject<AppAnswer>(body, "workflow app").Data;
}

RotatedKey RotateWorkflowKey(const Client& c, const WorkflowContext& ctx, const std::string& projectID) {
    std::string body;
    c.do_(ctx.Stop, {.Method = "POST", .Path = appPath(projectID) + "/rotate-key", .Body = wfBody(ctx)}, &body);
    auto a = decodeObject<AppAnswer>(body, "workflow app");
    return RotatedKey{std::move(a.Data), std::move(a.Message)};
}

WorkflowSigningKey GetWorkflowSigningKey(const Client& c, const WorkflowContext& ctx, const std::string& projectID) {
    std::string body;
    c.do_(ctx.Stop, {.Method = "GET", .Path = appPath(projectID) + "/signing-key", .Query = wfQuery(ctx)}, &body);
    auto key = decodeObject<WorkflowSigningKey>(body, "signing key");
    // An answer can decode well and still hold an empty key; throwing here means a caller never
    // gets a blank one.
    if (key.SigningKey.empty()) throw Error("the API answered no signing key");
    return key;
}

WorkflowUsage GetWorkflowUsage(const Client& c, const WorkflowContext& ctx, const std::string& projectID,
                               const std::string& from, const std::string& to) {
    std::map<std::string, std::vector<std::string>> q;
    if (!from.empty()) q["from"] = {from};
    if (!to.empty()) q["to"] = {to};
    Request r{.Method = "GET", .Path = "/workflow-usage"};
    // q is moved in just one of the branches. With from "2024-01-01", an empty to and environment
    // "dev", the project report asks for from and environment, the organisation's for from alone.
    if (projectID.empty()) {
        r.Query = std::move(q);
    } else {
        r.Path = projectPath(projectID, "/workflow-usage");
        r.Query = wfQuery(ctx, std::move(q));
    }
    std::string body;
    c.do_(ctx.Stop, r, &body);
    return decodeObject<WorkflowUsage>(body, "workflow usage");
}

}  // namespace zelk::api
