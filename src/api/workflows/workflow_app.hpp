// The client of a project's workflow app (the function the engine drives: its endpoint, signing
// key and sync state, per environment) and of the workflow usage report.
#pragma once

#include <string>

#include "api/workflows/workflows.hpp"

namespace zelk::api {

// GET /projects/{project}/workflows/app.
WorkflowApp GetWorkflowApp(const Client& c, const WorkflowContext& ctx, const std::string& projectID);

// PATCH /projects/{project}/workflows/app with endpoint_url; an empty URL is sent as null (back
// to the project's function).
WorkflowApp SetWorkflowEndpoint(const Client& c, const WorkflowContext& ctx, const std::string& projectID,
                                const std::string& url);

struct RotatedKey {
    WorkflowApp App;
    std::string Message;
};

// POST /projects/{project}/workflows/app/rotate-key; a body only to carry the environment.
RotatedKey RotateWorkflowKey(const Client& c, const WorkflowContext& ctx, const std::string& projectID);

// GET /projects/{project}/workflows/app/signing-key. "the API answered no signing key" when the
// answer has none.
WorkflowSigningKey GetWorkflowSigningKey(const Client& c, const WorkflowContext& ctx, const std::string& projectID);

// GET /workflow-usage (the organisation, no environment) without a project, else
// GET /projects/{project}/workflow-usage with the environment; from and to when set.
WorkflowUsage GetWorkflowUsage(const Client& c, const WorkflowContext& ctx, const std::string& projectID,
                               const std::string& from, const std::string& to);

}  // namespace zelk::api
