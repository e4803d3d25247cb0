// The client of a project's workflow definitions: the environment every workflow request
// carries, listing, finding, pausing and resuming, syncing from the deployed function,
// declaring from definition documents, and archiving.
#pragma once

#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "api/workflows/workflows_types.hpp"

namespace zelk::api {

class Client;

// The context of a workflow request: the command's stop token and the environment it works
// in (trimmed; empty: the project's own production workload). The client sends the name
// unresolved; the server decides what it means.
struct WorkflowContext {
    std::stop_token Stop{};
    std::string Environment{};
};

WorkflowContext WithWorkflowEnvironment(std::stop_token ctx, std::string_view environment);

// The query with `environment` set when the context names one; otherwise unchanged.
std::map<std::string, std::vector<std::string>> wfQuery(
    const WorkflowContext& ctx, std::map<std::string, std::vector<std::string>> query = {});

// The body (an object, or none) with `environment` set when the context names one (a new object
// when there was none; a member already there is replaced); otherwise unchanged.
std::optional<Json> wfBody(const WorkflowContext& ctx, std::optional<Json> body = std::nullopt);

// GET /projects/{project}/workflows: the workflows (Data) and the app of the same answer.
WorkflowsResult ListWorkflows(const Client& c, const WorkflowContext& ctx, const std::string& projectID);

// GET /projects/{project}/workflows/{workflow} by name or id. A 404 is NotFoundError("workflow").
Workflow GetWorkflow(const Client& c, const WorkflowContext& ctx, const std::string& projectID,
                     const std::string& ref);

// The trimmed reference ("no workflow given" when empty): an id-like one is looked for in the
// list first; otherwise, or when no listed id matches, GetWorkflow.
Workflow FindWorkflow(const Client& c, const WorkflowContext& ctx, const std::string& projectID,
                      const std::string& ref);

// PATCH /projects/{project}/workflows/{workflow} with is_active (false too). A 404 is
// NotFoundError("workflow").
Workflow SetWorkflowActive(const Client& c, const WorkflowContext& ctx, const std::string& projectID,
                           const std::string& ref, bool active);

// POST /projects/{project}/workflows/sync; a body only to carry the environment.
WorkflowsResult SyncWorkflows(const Client& c, const WorkflowContext& ctx, const std::string& projectID);

// PUT /projects/{project}/workflows with the whole list (an empty array, never null). The
// server archives the workflows the list leaves out.
WorkflowsResult DeclareWorkflows(const Client& c, const WorkflowContext& ctx, const std::string& projectID,
                                 const std::vector<Json>& definitions);

// PUT /projects/{project}/workflows/{name} with a copy of the definition. A 404 or 405 is the
// not-supported error holding the answer.
Workflow DeclareWorkflow(const Client& c, const WorkflowContext& ctx, const std::string& projectID,
                         const std::string& name, const Json& definition);

// DELETE /projects/{project}/workflows/{name}. A 404 with the code workflow_not_found is
// NotFoundError("workflow"); any other 404, and a 405, the not-supported error holding the answer.
Workflow ArchiveWorkflow(const Client& c, const WorkflowContext& ctx, const std::string& projectID,
                         const std::string& name);

// The JSON text of an object whose members are given as JSON texts already, in this order;
// members without a value are left out. Lets a body carry user data exactly as written.
std::string objectText(const std::vector<std::pair<std::string, std::optional<std::string>>>& members);

}  // namespace zelk::api
