// Registry rows of a project's environments, their secrets, promotions and the rollback.
#include "api/contract/contract.hpp"

namespace zelk::api {

namespace {

// Describes the requests for a project's environments, their secrets, promotions between them and
// the rollback as registry rows. The local lists hold bare field names of a record or body; the
// append function puts the envelope path in front where an answer has one and copies the results
// into its rows. Each list is built on its first call and then shared read-only, so a name added
// to it reaches the rows that use it. Calling the append function twice on one vector would add
// the rows twice.
const Fields& environmentKeys() {
    // Names are relative to one environment and the caller's prefix completes them:
    // "secrets[].name" becomes "data.secrets[].name" in a single answer and
    // "data[].secrets[].name" in the list. A secret is described by name, scope, time and version;
    // there is no value among them.
    static const Fields f = {
        "id", "name", "is_primary", "workload_name", "knative_region_id", "own_region", "position",
        "requires_approval", "git_branch", "auto_deploy", "inherit_secrets", "created_at", "updated_at",
        "region.id", "region.name", "overrides", "url", "default_url", "deploy_strategy", "scale_schedule",
        "scale_schedule[].cron", "scale_schedule[].min_scale", "scale_schedule_inherited",
        "warm_scale.applied", "warm_scale.applied_at", "deployment.id", "deployment.status",
        "deployment.config_source", "deployment.ready_at", "deployment.created_at", "deployment.version.id",
        "deployment.version.number", "deployment.version.label", "secrets[].name", "secrets[].scope",
        "secrets[].updated_at", "secrets[].version",
    };
    return f;
}

// Body fields shared by create and update. "name" is left out because only the create row sends
// it: that row puts it in front, giving 1 + 18 = 19 fields, while the update row takes the 18 as
// they are.
const Fields& environmentRequestKeys() {
    // The overrides are spelled out one by one here, while the answer list also names "overrides"
    // as a whole. Keep "overrides.env_vars" in step with the FreeForm entries of the create and
    // update rows, which refer to this body field by the same path.
    static const Fields f = {
        "knative_region_id", "position", "requires_approval", "git_branch", "auto_deploy", "inherit_secrets",
        "overrides.env_vars", "overrides.cpu", "overrides.memory_mb", "overrides.timeout_seconds",
        "overrides.min_scale", "overrides.max_scale", "overrides.scale_to_zero", "overrides.schedule",
        "overrides.queue_stream", "overrides.scale_schedule", "overrides.scale_schedule[].cron",
        "overrides.scale_schedule[].min_scale",
    };
    return f;
}

// Serves single answers under "data." and lists under "data[].", so a promotion reads the same
// whether it was just requested, decided, cancelled or listed.
const Fields& promotionKeys() {
    static const Fields f = {
        "id", "project_id", "project.id", "project.name", "project.slug", "source", "target", "version.id",
        "version.number", "version.label", "image", "status", "status_message", "diff", "message",
        "requested_by", "decided_by", "decided_at", "decision_comment", "deployment_id", "created_at",
        "can_approve", "can_cancel",
    };
    return f;
}

// Read before a promotion is requested: GET on the promote path answers these, POST on the same
// path answers promotionKeys(). Here "source" and "target" are objects with fields of their own,
// whereas the promotion record lists them as plain names.
const Fields& previewKeys() {
    static const Fields f = {
        "source.environment", "source.environment_id", "source.region_id", "source.deployment_id",
        "source.status", "target.environment", "target.environment_id", "target.region_id",
        "target.deployment_id", "target.status", "version.id", "version.number", "version.label",
        "version.commit_message", "version.image", "code.from", "code.to", "code.changes", "config",
        "environment_differences", "requires_approval", "can_promote", "can_approve", "problem",
    };
    return f;
}

}  // namespace

void appendEnvironmentsContract(std::vector<Endpoint>& rows) {
    // Built once per call and copied into the rows for create, read and update, which answer the
    // same record. The list row can't use it, since its paths start with "data[]." instead.
    const Fields one = prefix("data.", environmentKeys());
    const Fields promotion = prefix("data.", promotionKeys());
    const Fields promotions = prefix("data[].", promotionKeys());
    // Mixes two levels: four fields inside the envelope and "requires_deploy" beside it at the top
    // level. That is why it is written out in full instead of going through prefix(), which would
    // turn the last one into "data.requires_deploy".
    const Fields secret = {"data.name", "data.scope", "data.updated_at", "data.version", "requires_deploy"};

    // Designated initializers must follow the member order of Endpoint, so a new member goes
    // between its neighbours there. A row without .Status expects 200; create sets 201, promote
    // and rollback set 202. All rows here are Optional, so a 404 may mean an older server. The
    // environment list has 37 prefixed fields plus 3 top-level abilities, 40 in all. Rollback
    // reads deploymentFields() without an envelope prefix and keeps fields of optional server
    // features in Capabilities.
    rows.insert(rows.end(), {
        {.Method = "GET",
         .Path = "/projects/{project}/environments",
         .Response = cat({prefix("data[].", environmentKeys()),
                          {"abilities.manage", "abilities.promote", "abilities.approve"}}),
         .Optional = true,
         .Permission = "projects.view"},
        {.Method = "POST",
         .Path = "/projects/{project}/environments",
         .Request = cat({{"name"}, environmentRequestKeys()}),
         .Response = one,
         .Status = 201,
         .Optional = true,
         .Permission = "environments.manage",
         .FreeForm = {"overrides.env_vars"}},
        {.Method = "GET",
         .Path = "/projects/{project}/environments/{environment}",
         .Response = one,
         .Optional = true,
         .Permission = "projects.view"},
        {.Method = "PATCH",
         .Path = "/projects/{project}/environments/{environment}",
         .Request = environmentRequestKeys(),
         .Response = one,
         .Optional = true,
         .Permission = "environments.manage",
         .FreeForm = {"overrides.env_vars"}},
        {.Method = "DELETE",
         .Path = "/projects/{project}/environments/{environment}",
         .Response = {"message", "incomplete"},
         .Optional = true,
         .Permission = "environments.manage"},
        {.Method = "GET",
         .Path = "/projects/{project}/environments/{environment}/secrets",
         .Response = {"data[].name", "data[].scope", "data[].updated_at", "data[].version", "inherit_secrets"},
         .Optional = true,
         .Permission = "env.view"},
        {.Method = "PUT",
         .Path = "/projects/{project}/environments/{environment}/secrets/{name}",
         .Request = {"value"},
         .Response = secret,
         .Optional = true,
         .Permission = "env.edit"},
        {.Method = "DELETE",
         .Path = "/projects/{project}/environments/{environment}/secrets/{name}",
         .Response = {"requires_deploy"},
         .Optional = true,
         .Permission = "env.edit"},
        {.Method = "GET",
         .Path = "/projects/{project}/environments/{environment}/promote",
         .Query = {"to"},
         .Response = prefix("data.", previewKeys()),
         .Optional = true,
         .Permission = "projects.view"},
        {.Method = "POST",
         .Path = "/projects/{project}/environments/{environment}/promote",
         .Request = {"to", "message"},
         .Response = promotion,
         .Status = 202,
         .Optional = true,
         .Permission = "environments.promote"},
        {.Method = "GET",
         .Path = "/projects/{project}/promotions",
         .Query = {"status", "limit"},
         .Response = promotions,
         .Optional = true,
         .Permission = "projects.view"},
        {.Method = "POST",
         .Path = "/projects/{project}/promotions/{promotion}/approve",
         .Request = {"comment"},
         .Response = promotion,
         .Optional = true,
         .Permission = "environments.approve"},
        {.Method = "POST",
         .Path = "/projects/{project}/promotions/{promotion}/reject",
         .Request = {"comment"},
         .Response = promotion,
         .Optional = true,
         .Permission = "environments.approve"},
        {.Method = "POST",
         .Path = "/projects/{project}/promotions/{promotion}/cancel",
         .Response = promotion,
         .Optional = true,
         .Permission = "environments.promote|environments.approve"},
        {.Method = "GET",
         .Path = "/environment-promotions",
         .Query = {"status", "limit"},
         .Response = promotions,
         .Optional = true,
         .Permission = "projects.view"},
        {.Method = "POST",
         .Path = "/projects/{project}/deployments/{deployment}/rollback",
         .Request = {"keep_current_config"},
         .Response = deploymentFields(),
         .Status = 202,
         .Capabilities = cat({{"message", "environment", "environment_id", "config_source"},
                              prefix("queued_deploy.", queuedDeployFields())}),
         .Optional = true,
         .Permission = "projects.deploy"},
    });
}

}  // namespace zelk::api
