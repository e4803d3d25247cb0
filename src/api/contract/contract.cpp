// The endpoint registry's literal rows (version, auth, tokens, settings, projects, code,
// versions, deployments, logs, project domains, regions), the shared record shapes, and the
// list of contract files that append the rows of the other resource families.
#include "api/contract/contract.hpp"

namespace zelk::api {

// Builds the endpoint registry once and holds the pieces its rows are made of. prefix() places a
// list of field names under a parent and cat() joins lists; the shape functions, such as
// projectFields(), keep one shared list per record. appendLiteralRows() and the appenders named in
// contractFiles() write rows with them, and EndpointRegistry() runs these in order at its first
// call. Later calls return the same constant vector, so a row's position does not change while the
// program runs.
Fields prefix(std::string_view p, const Fields& list) {
    Fields out;
    // Names keep their order, and an empty list gives an empty list. No separator is added, so the
    // caller has to include it: data. with region.id gives data.region.id, while data alone would
    // give dataregion.id.
    out.reserve(list.size());
    for (const auto& f : list) {
        std::string s;
        // Sized in advance so that both appends fit: data. and region.id need 5 + 9 = 14
        // characters.
        s.reserve(p.size() + f.size());
        s.append(p).append(f);
        out.push_back(std::move(s));
    }
    return out;
}

// Joins the parts in the order given and keeps duplicates. placementInput() and placementAnswer()
// both hold placement, so the project creation row, which joins them, has that name twice in its
// Capabilities.
Fields cat(std::initializer_list<Fields> parts) {
    // The first pass only counts, so the second can copy without growing the vector. For the
    // project creation request, 7 names written by hand and the 18 of projectConfigInput() reserve
    // 25.
    std::size_t n = 0;
    for (const auto& p : parts) n += p.size();
    Fields out;
    out.reserve(n);
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Rows wrap this list differently: data[]. in the project list, data. in the read and the update,
// and nothing in the creation, whose answer is the bare project. A config setting that is both
// sent and answered has to be added here and in projectConfigInput().
const Fields& projectFields() {
    static const Fields f = {
        "id", "name", "slug", "service_type", "runtime", "runtime_version", "description",
        "knative_region_id", "region.id", "region.name", "endpoint_type", "endpoint_url",
        "latest_version.id", "latest_version.label", "latest_deployment.status", "runtime_eol",
        "created_at", "stopped.at", "stopped.by.id", "stopped.by.name", "stopped.reason",
        "stopped.level", "deploy_strategy", "config.filename", "config.handler", "config.image",
        "config.command", "config.args", "config.ports", "config.env_vars", "config.memory_mb",
        "config.cpu", "config.timeout_seconds", "config.image_pull_policy", "config.trigger_type",
        "config.schedule", "config.queue_stream", "config.scale_to_zero", "config.min_scale",
        "config.max_scale",
    };
    return f;
}

// Matches the config members of projectFields() except for config.image_pull_secret, which is
// accepted here but left out there, so it is sent and not answered.
const Fields& projectConfigInput() {
    static const Fields f = {
        "config.filename", "config.handler", "config.image", "config.command", "config.args",
        "config.ports", "config.env_vars", "config.memory_mb", "config.cpu",
        "config.timeout_seconds", "config.image_pull_policy", "config.image_pull_secret",
        "config.trigger_type", "config.schedule", "config.queue_stream", "config.scale_to_zero",
        "config.min_scale", "config.max_scale",
    };
    return f;
}

// Request names that the creation and update rows put under Capabilities, not under Request. They
// stay without data. even in the update row, where that prefix tells an answered field from a sent
// one.
const Fields& scaleScheduleInput() {
    static const Fields f = {"config.scale_schedule", "config.scale_schedule[].cron",
                             "config.scale_schedule[].min_scale", "config.schedule_timezone"};
    return f;
}

// The schedule and its timezone are echoed, while the two warm_scale members and
// config.schedule_effective_timezone are answered only. The project list, read and update rows use
// this list; the creation row does not.
const Fields& scaleAnswer() {
    static const Fields f = {"config.scale_schedule", "warm_scale.applied",
                             "warm_scale.applied_at", "config.schedule_timezone",
                             "config.schedule_effective_timezone"};
    return f;
}

// Sent at creation; the project update row has no placement fields. The body is flat where the
// answer is nested: global_mode stands beside placement here, and placementAnswer() has
// global.mode.
const Fields& placementInput() {
    static const Fields f = {"placement", "global_mode", "region_ids"};
    return f;
}

const Fields& placementAnswer() {
    // prefix() does the nesting, so region_name becomes global.regions[].region_name here and
    // data[].global.regions[].region_name in the project list.
    static const Fields f =
        cat({{"placement"}, prefix("global.", {"mode", "hostname", "primary_region_id"}),
             prefix("global.regions[].", {"region_name", "role", "status", "in_dns"})});
    return f;
}

// The project read takes the whole list under data.runtime_patch., while the project list names
// only state by hand, so a field added here does not reach the list. current and latest carry the
// same five members; pin has its own set.
const Fields& patchStateFields() {
    static const Fields f = {
        "state", "level", "deadline_at", "deployed", "current.id", "current.tag", "current.level",
        "current.digest", "current.published_at", "latest.id", "latest.tag", "latest.level",
        "latest.digest", "latest.published_at", "pending", "pin.id", "pin.tag", "pin.digest",
        "pin.available", "pin.by",
    };
    return f;
}

const Fields& runtimePatchFields() {
    static const Fields f = {
        "id", "runtime", "version", "tag", "image", "digest", "level", "reason", "reasons", "cves",
        "url", "upstream", "published_at", "deadline_at", "deadline_extended", "in_feed",
    };
    return f;
}

const Fields& patchMigrationFields() {
    static const Fields f = {
        "id", "patch_id", "trigger", "status", "deployment_id", "queued_deploy_id",
        "previous_patch_id", "message", "created_at", "finished_at",
    };
    return f;
}

const Fields& versionFields() {
    static const Fields f = {
        "id", "number", "label", "commit_id", "commit_message", "changed_files",
        "config_snapshot", "build_status", "build_error", "created_by.id", "created_by.name",
        "created_at",
    };
    return f;
}

// deploymentFields() nests this whole list under rollout., so a name added here also changes the
// answers of the deployment list, the deployment read and the deploy request.
const Fields& rolloutFields() {
    static const Fields f = {
        "id", "project_id", "deployment_id", "stable_deployment_id", "environment_id",
        "environment", "strategy", "status", "open", "traffic.candidate", "traffic.stable",
        "revision", "stable_revision", "tag", "test_url", "previous_url", "options", "step.index",
        "step.count", "step.percent", "step.next_percent", "step.started_at", "step.ends_at",
        "health.path", "health.passes", "health.required", "health.last_status",
        "health.last_error", "health.checked_at", "health.deadline_at", "metrics.tracing",
        "metrics.source", "metrics.revision", "metrics.error_rate", "metrics.p95_ms",
        "metrics.volume", "metrics.window_minutes", "metrics.measured_at",
        "metrics.error_rate_threshold", "metrics.p95_threshold_ms", "keep_until", "promoted_at",
        "finished_at", "released_at", "next_check_at", "reason", "events[].at", "events[].type",
        "events[].message", "events[].traffic", "events[].actor", "can.promote", "can.abort",
        "can.rollback", "created_by", "created_at", "updated_at",
    };
    return f;
}

const Fields& deploymentFields() {
    // rolloutFields() is a function and not a global, so its list is certain to be ready when this
    // one is built. It must not call back into deploymentFields(), since re-entering a static that
    // is still being built is undefined. In the deployment list a nested name becomes, for
    // example, data[].rollout.step.index.
    static const Fields f = cat({
        {"id", "status", "k8s_job_name", "deployed_by", "deploy_config", "knative_ready",
         "knative_message", "ready_at", "version.id", "version.label", "created_at",
         "rollout_role"},
        prefix("rollout.", rolloutFields()),
    });
    return f;
}

// Goes under Capabilities in the three rows that answer a deployment, wrapped as the deployment
// itself is: data[]. in the list, data. in the read and bare in the deploy answer.
const Fields& deploymentEnvironment() {
    static const Fields f = {"environment", "environment_id", "config_source"};
    return f;
}

// The deploy row, which answers 202, lists this record under queued_deploy.; the queued-deploys
// row answers the same fields under data., where status and deployment_id can be followed later.
const Fields& queuedDeployFields() {
    static const Fields f = {"id",      "project_id",    "version_id", "version",    "status",
                             "reason",  "message",       "deployment_id", "created_at",
                             "updated_at"};
    return f;
}

// Shared by the list, creation, verification and TLS rows. The TLS request sends mode, certificate
// and privateKey; the mode has its counterpart in tls_mode, and no field here returns the private
// key.
const Fields& domainFields() {
    static const Fields f = {
        "id", "project_id", "domain", "status", "status_message", "tls_mode", "tls_expires_at",
        "https_certificate", "tls_note", "url", "verification.type", "verification.name",
        "verification.value", "dns_targets[].type", "dns_targets[].name", "dns_targets[].value",
        "created_at", "updated_at",
    };
    return f;
}

// Used for the region list and the single region alike. CPU and memory each come as a total and a
// used value with the same suffix, so used_cpu_m can be set against total_cpu_m.
const Fields& regionFields() {
    static const Fields f = {
        "id", "name", "is_active", "is_demo", "region_status", "region_mode", "knative_status",
        "has_redis", "project_count", "total_cpu_m", "total_memory_mb", "used_cpu_m",
        "used_memory_mb", "project_namespace",
    };
    return f;
}

// The span points into a static array and so stays valid after the return. An appender that is
// defined but has no line here still compiles, and its rows never reach the registry. In file-name
// order an underscore sorts before a letter, so runtime_patches and runtime_sources come before
// runtimes.
std::span<const ContractFile> contractFiles() {
    // Keep in file-name order: a file's place here is its place in the registry.
    static constexpr ContractFile files[] = {
        {"access", appendAccessContract},
        {"admin", appendAdminContract},
        {"api_product", appendAPIProductContract},
        {"audit", appendAuditContract},
        {"billing", appendBillingContract},
        {"bindings", appendBindingsContract},
        {"branding", appendBrandingContract},
        {"environments", appendEnvironmentsContract},
        {"git", appendGitContract},
        {"global", appendGlobalContract},
        {"images", appendImagesContract},
        {"mcp", appendMCPContract},
        {"models", appendModelsContract},
        {"network", appendNetworkContract},
        {"observability", appendObservabilityContract},
        {"org", appendOrgContract},
        {"private_connections", appendPrivateConnectionsContract},
        {"regions", appendRegionsContract},
        {"rightsizing", appendRightsizingContract},
        {"rollouts", appendRolloutsContract},
        {"runtime_patches", appendRuntimePatchesContract},
        {"runtime_sources", appendRuntimeSourcesContract},
        {"runtimes", appendRuntimesContract},
        {"sandbox", appendSandboxContract},
        {"secrets", appendSecretsContract},
        {"security", appendSecurityContract},
        {"triggers", appendTriggersContract},
        {"workflows", appendWorkflowsContract},
    };
    return files;
}

namespace {

// Writes the rows that come first in the registry, before those of contractFiles().
void appendLiteralRows(std::vector<Endpoint>& rows) {
    const Fields& project = projectFields();
    const Fields& deployment = deploymentFields();
    const Fields& domain = domainFields();
    const Fields& region = regionFields();
    const Fields& version = versionFields();

    // Two strings in these rows hold more than a plain name. In the login answer, 202:requires_2fa
    // puts a status in front of a field, and in the project update, projects.update|env.edit holds
    // two permissions. Comparing either one whole with a single field or permission name would
    // find no match.
    rows.insert(rows.end(), {
        {.Method = "GET", .Path = "/version", .Response = {"version"}, .NotInSpec = true},
        {.Method = "POST",
         .Path = "/auth/login",
         .Request = {"login", "password", "two_factor_code"},
         .Response = {"token", "user", "user.name", "user.username", "user.email",
                      "202:requires_2fa"}},
        {.Method = "POST", .Path = "/auth/logout"},
        {.Method = "GET", .Path = "/auth/me", .Response = {"name", "username", "email"}},
        {.Method = "GET",
         .Path = "/auth/permissions",
         .Response = {"edition", "platform_admin", "organization", "role", "roles", "permissions",
                      "projects", "token_scoped"},
         .Optional = true},
        {.Method = "GET",
         .Path = "/tokens",
         .Response = {"tokens[].id", "tokens[].name", "tokens[].abilities",
                      "tokens[].last_used_at", "tokens[].expires_at", "tokens[].created_at",
                      "available_abilities"},
         .Permission = "tokens.manage"},
        {.Method = "POST",
         .Path = "/tokens",
         .Request = {"name", "abilities", "expires_at"},
         .Response = {"plain_token", "token.id", "token.name", "token.abilities",
                      "token.expires_at", "token.created_at"},
         .Status = 201,
         .Permission = "tokens.manage"},
        {.Method = "DELETE", .Path = "/tokens/{token}", .Permission = "tokens.manage"},
        {.Method = "GET",
         .Path = "/settings",
         .Response = {"executor_images[].id", "executor_images[].runtime",
                      "executor_images[].version", "executor_images[].is_default",
                      "executor_images[].sort_order", "executor_images[].eol_at"}},
        // 10
        {.Method = "GET",
         .Path = "/projects",
         .Response = prefix("data[].", project),
         .Capabilities = cat({{"data[].config.secret_env_keys", "data[].config.env_vars_hidden",
                               "data[].runtime_patch.state"},
                              prefix("data[].", scaleAnswer()),
                              prefix("data[].", placementAnswer())}),
         .Permission = "projects.view"},
        {.Method = "POST",
         .Path = "/projects",
         .Request = cat({{"name", "service_type", "runtime", "runtime_version", "description",
                          "knative_region_id", "endpoint_type"},
                         projectConfigInput()}),
         .Response = project,
         .Status = 201,
         .Capabilities = cat({{"config.secret_env_vars"}, scaleScheduleInput(), placementInput(),
                              placementAnswer()}),
         .Permission = "projects.create"},
        {.Method = "GET",
         .Path = "/projects/{project}",
         .Response = prefix("data.", project),
         .Capabilities = cat({{"data.config.secret_env_keys", "data.config.env_vars_hidden"},
                              prefix("data.runtime_patch.", patchStateFields()),
                              prefix("data.", scaleAnswer()),
                              prefix("data.", placementAnswer())}),
         .Permission = "projects.view"},
        {.Method = "PUT",
         .Path = "/projects/{project}",
         .Request = cat({{"description", "knative_region_id", "config_message"},
                         projectConfigInput()}),
         .Response = prefix("data.", project),
         .Capabilities = cat({{"config.secret_env_vars", "data.config.secret_env_keys"},
                              scaleScheduleInput(), prefix("data.", scaleAnswer())}),
         .Permission = "projects.update|env.edit"},
        {.Method = "DELETE",
         .Path = "/projects/{project}",
         .Status = 204,
         .Permission = "projects.delete"},
        {.Method = "GET",
         .Path = "/projects/{project}/files",
         .Query = {"version_id"},
         .Response = {"files", "is_default"},
         .Permission = "projects.view"},
        {.Method = "POST",
         .Path = "/projects/{project}/files",
         .Request = {"files[].name", "files[].content", "message"},
         .Response = prefix("version.", version),
         .Status = 201,
         .Permission = "code.edit"},
        {.Method = "GET",
         .Path = "/projects/{project}/code",
         .Query = {"version_id"},
         .Response = {"code", "is_default"},
         .Permission = "projects.view"},
        {.Method = "POST",
         .Path = "/projects/{project}/code",
         .Request = {"code", "message"},
         .Response = prefix("version.", version),
         .Status = 201,
         .Permission = "code.edit"},
        {.Method = "GET",
         .Path = "/projects/{project}/versions",
         .Response = prefix("data[].", version),
         .Permission = "projects.view"},
        // 20
        {.Method = "GET",
         .Path = "/projects/{project}/versions/{version}/files",
         .Response = {"files"},
         .Permission = "projects.view"},
        {.Method = "GET",
         .Path = "/projects/{project}/deployments",
         .Query = {"environment"},
         .Response = prefix("data[].", deployment),
         .Capabilities = prefix("data[].", deploymentEnvironment()),
         .Permission = "projects.view"},
        {.Method = "POST",
         .Path = "/projects/{project}/deploy",
         .Request = {"version_id", "deploy_config.cpu", "deploy_config.memory_mb",
                     "deploy_config.timeout_seconds", "deploy_config.scale_to_zero",
                     "deploy_config.min_scale", "deploy_config.max_scale", "strategy"},
         .Response = deployment,
         .Status = 202,
         .Capabilities = cat({{"message", "environment", "restore_config",
                               "restore_from_deployment_id"},
                              prefix("queued_deploy.", queuedDeployFields()),
                              deploymentEnvironment()}),
         .Permission = "projects.deploy"},
        {.Method = "GET",
         .Path = "/projects/{project}/deployments/{deployment}",
         .Response = prefix("data.", deployment),
         .Capabilities = prefix("data.", deploymentEnvironment()),
         .Permission = "projects.view"},
        {.Method = "GET",
         .Path = "/projects/{project}/queued-deploys/{queuedDeploy}",
         .Response = prefix("data.", queuedDeployFields()),
         .Permission = "projects.view"},
        {.Method = "DELETE",
         .Path = "/projects/{project}/deployments/{deployment}",
         .Status = 204,
         .Permission = "projects.deploy"},
        {.Method = "POST",
         .Path = "/projects/{project}/deployments/{deployment}/exec",
         .Request = {"cols", "rows"},
         .Response = {"session_id"},
         .Permission = "shell.exec"},
        {.Method = "GET",
         .Path = "/projects/{project}/deployments/{deployment}/logs",
         .Query = {"since"},
         .Response = {"pods[].name", "pods[].status", "pods[].ready", "logs", "last_ts_ms",
                      "source", "error", "suggest_status"},
         .Permission = "logs.view"},
        {.Method = "GET",
         .Path = "/projects/{project}/domains",
         .Query = {"environment"},
         .Response = cat({prefix("data[].", domain),
                          {"meta.eligible", "meta.reason", "meta.cert_manager_issuer",
                           "meta.default_host", "meta.dns_targets"}}),
         .Capabilities = {"meta.cert_manager.available", "meta.cert_manager.reason",
                          "meta.cert_manager.kind"},
         .Permission = "projects.view"},
        {.Method = "GET",
         .Path = "/projects/{project}/domains/ca-certificate",
         .Query = {"environment"},
         .Optional = true,
         .Permission = "projects.view"},
        // 30
        {.Method = "POST",
         .Path = "/projects/{project}/domains",
         .Request = {"domain", "environment"},
         .Response = prefix("data.", domain),
         .Status = 201,
         .Permission = "domains.manage"},
        {.Method = "POST",
         .Path = "/projects/{project}/domains/{domain}/verify",
         .Response = cat({{"message"}, prefix("data.", domain)}),
         .Permission = "domains.manage"},
        {.Method = "PUT",
         .Path = "/projects/{project}/domains/{domain}/tls",
         .Request = {"mode", "certificate", "privateKey"},
         .Response = prefix("data.", domain),
         .Permission = "domains.manage"},
        {.Method = "DELETE",
         .Path = "/projects/{project}/domains/{domain}",
         .Status = 204,
         .Permission = "domains.manage"},
        {.Method = "GET",
         .Path = "/knative-regions",
         .Response = prefix("data[].", region),
         .Permission = "regions.view"},
        {.Method = "GET",
         .Path = "/knative-regions/{region}",
         .Response = prefix("data.", region),
         .Permission = "regions.view"},
    });
}

}  // namespace

// Initialisation of a local static is thread-safe, so callers that arrive during the first build
// wait for it to end. An appender must not call this function, because it would re-enter the
// initialisation it is part of.
const std::vector<Endpoint>& EndpointRegistry() {
    static const std::vector<Endpoint> rows = [] {
        std::vector<Endpoint> r;
        // Room to grow without reallocating, not a limit: past 512 rows the vector still takes
        // more.
        r.reserve(512);
        appendLiteralRows(r);
        // Runs file by file in table order, so the rows of audit follow those of api_product, and
        // a row added to one file shifts the position of each row after it.
        for (const auto& file : contractFiles()) file.append(r);
        return r;
    }();
    return rows;
}

}  // namespace zelk::api
