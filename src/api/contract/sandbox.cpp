// Registry rows of the sandbox lifecycle, of commands and code run in a sandbox, its files and
// logs, its background processes and lifecycle actions, its network and sessions, and of the
// sandbox settings of regions, pools, quotas, usage and metrics.
#include "api/contract/contract.hpp"

namespace zelk::api {

namespace {

// Describes the whole sandbox API as endpoint rows, split over three helpers that the public
// function calls in turn: core operations, then processes and lifecycle actions, then network,
// sessions and administration. Small functions hold the keys of a sandbox, a process, a command
// result, a pool, a region's settings and a quota without a prefix, and the helpers prefix them
// for single or list answers. The helpers share no state besides the vector they append to.
// Permissions separate viewing, creating, running things inside a sandbox, and managing regions,
// pools and quotas.
const Fields& sandboxFields() {
    static const Fields f = {
        "id", "status", "region.id", "region.name", "runtime", "runtime_version", "image",
        "sandbox_class", "isolation", "resources.cpu", "resources.cpu_m", "resources.memory_mb",
        "resources.disk_mb", "resources.pids_limit", "network.mode", "network.egress_allow",
        "read_only_root", "env_keys", "metadata", "ttl_seconds", "idle_timeout_seconds",
        "expires_at", "idle_expires_at", "last_activity_at", "created_at", "started_at",
        "paused_at", "ended_at", "end_reason", "from_pool", "start_ms", "error", "created_by",
        "tenant_id",
    };
    return f;
}

// Keys of one background process. They are listed under "data[]." and returned under "data." when
// a process is started, shown or ended, so the four answers keep the same form.
const Fields& processFields() {
    static const Fields f = {"id", "sandbox_id", "pid", "command", "cwd", "status", "exit_code", "started_at", "ended_at"};
    return f;
}

// Outcome of a command that ran to an answer, shared by exec and run. The exec row uses it as it
// is; the run row adds "language", changed files and outputs around it. The base64 forms of stdout
// and stderr are not in this list: the exec row names them as Capabilities, and the run row does
// not name them.
const Fields& execResultFields() {
    static const Fields f = {"exit_code", "stdout", "stderr", "timed_out", "duration_ms", "truncated"};
    return f;
}

// The lifecycle, exec and run, files and logs.
void appendSandboxCoreRows(std::vector<Endpoint>& rows) {
    // The same full sandbox is returned by create, show and delete, so a delete here answers with
    // a body, unlike the deletes of pools and quotas, which set 204.
    const Fields one = prefix("data.", sandboxFields());
    // Rows use designated initialisers, so their members must stay in the order in which Endpoint
    // declares them; a member left out keeps its default. The two uploads set RawBody, and their
    // "path" and "mode" go in the query because the body is the content itself. The two matching
    // downloads name no Response keys. Reading files asks for sandboxes.exec, as running a command
    // does, and not for sandboxes.view. Names in FreeForm, such as "env", repeat names from the
    // same row's Request and have to be renamed together with them.
    rows.insert(rows.end(), {
        {.Method = "POST",
         .Path = "/sandboxes",
         .Request = {"runtime", "version", "image", "cpu", "memory", "disk", "ttl_seconds",
                     "idle_timeout", "network", "env", "files[].path", "files[].content_base64",
                     "files[].mode", "region", "sandbox_class", "read_only_root", "pids_limit",
                     "metadata", "wait", "start_timeout"},
         .Response = one,
         .Permission = "sandboxes.create",
         .FreeForm = {"network", "env", "metadata"}},
        {.Method = "GET",
         .Path = "/sandboxes",
         .Query = {"status", "region", "runtime", "page", "per_page"},
         .Response = cat({prefix("data[].", sandboxFields()), {"meta.total", "meta.page", "meta.per_page"}}),
         .Permission = "sandboxes.view"},
        {.Method = "GET", .Path = "/sandboxes/{sandbox}", .Response = one, .Permission = "sandboxes.view"},
        {.Method = "DELETE", .Path = "/sandboxes/{sandbox}", .Response = one, .Permission = "sandboxes.create"},
        {.Method = "GET",
         .Path = "/sandboxes/{sandbox}/logs",
         .Query = {"pod"},
         .Response = cat({prefix("data.events[].", {"id", "type", "message", "data", "user_id", "created_at"}),
                          prefix("data.pod.", {"name", "namespace", "node", "phase", "conditions[].type",
                                               "conditions[].status", "conditions[].reason", "conditions[].message",
                                               "events[].type", "events[].reason", "events[].message", "events[].at",
                                               "log"})}),
         .Permission = "sandboxes.view"},
        {.Method = "POST",
         .Path = "/sandboxes/{sandbox}/exec",
         .Request = {"cmd", "stdin_base64", "timeout", "env", "cwd", "stream"},
         .Response = prefix("data.", execResultFields()),
         .Capabilities = {"data.stdout_base64", "data.stderr_base64"},
         .Permission = "sandboxes.exec",
         .FreeForm = {"env"}},
        {.Method = "POST",
         .Path = "/sandboxes/{sandbox}/run",
         .Request = {"code", "language", "timeout", "env", "cwd", "stream"},
         .Response = prefix("data.", cat({{"language"}, execResultFields(),
                                          {"files_changed[].path", "files_changed[].size", "outputs[].path",
                                           "outputs[].mime", "outputs[].size", "outputs[].data_base64"}})),
         .Permission = "sandboxes.exec",
         .FreeForm = {"env"}},
        {.Method = "GET",
         .Path = "/sandboxes/{sandbox}/files",
         .Query = {"path"},
         .Response = cat({{"data.path", "data.is_dir", "data.truncated"},
                          prefix("data.entries[].", {"name", "path", "type", "size", "mode", "modified_at"})}),
         .Permission = "sandboxes.exec"},
        {.Method = "GET", .Path = "/sandboxes/{sandbox}/files/content", .Query = {"path"}, .Permission = "sandboxes.exec"},
        {.Method = "PUT",
         .Path = "/sandboxes/{sandbox}/files/content",
         .Query = {"path", "mode"},
         .Response = {"data.path", "data.size"},
         .Permission = "sandboxes.exec",
         .RawBody = true},
        {.Method = "GET", .Path = "/sandboxes/{sandbox}/files/archive", .Query = {"path"}, .Permission = "sandboxes.exec"},
        {.Method = "PUT",
         .Path = "/sandboxes/{sandbox}/files/archive",
         .Query = {"path"},
         .Response = {"data.path", "data.bytes"},
         .Permission = "sandboxes.exec",
         .RawBody = true},
        {.Method = "DELETE",
         .Path = "/sandboxes/{sandbox}/files",
         .Query = {"path", "recursive"},
         .Response = {"data.path", "data.deleted"},
         .Permission = "sandboxes.exec"},
        {.Method = "POST",
         .Path = "/sandboxes/{sandbox}/files/mkdir",
         .Request = {"path"},
         .Response = {"data.path"},
         .Permission = "sandboxes.exec"},
    });
}

// Keys of a pool as returned, which are not the names used to create one: the POST row takes
// "version", "cpu", "memory" and "disk", and the answer has "runtime_version", "cpu_m",
// "memory_mb" and "disk_mb". After creation the PUT row accepts only "size" and "is_enabled".
const Fields& poolFields() {
    static const Fields f = {"id", "region.id", "region.name", "runtime", "runtime_version", "sandbox_class",
                             "cpu_m", "memory_mb", "disk_mb", "size", "is_enabled", "warm", "starting", "hits",
                             "misses", "last_error", "tenant_id", "created_at"};
    return f;
}

// Holds stored settings next to values a caller can read but not send. The PUT row accepts
// "allowed_classes" and "default_class", while "installed_classes", "effective_classes",
// "effective_default_class" and "can_manage" occur only in answers. A new setting that can be
// changed belongs both here and in that row's Request.
const Fields& regionSettingsFields() {
    static const Fields f = {"region.id", "region.name", "enabled", "installed_classes", "allowed_classes",
                             "effective_classes", "default_class", "effective_default_class", "allow_runc",
                             "default_ttl_seconds", "max_ttl_seconds", "max_cpu_m", "max_memory_mb", "max_disk_mb",
                             "can_manage"};
    return f;
}

// Pairs limits with usage under two prefixes, so "max_cpu_m" becomes "limits.max_cpu_m" and is
// read against "usage.cpu_m". "allowed_classes" is a limit with no usage beside it. The PUT row
// for a tenant's quota repeats the six limit names without the prefix, so a new limit has to be
// added in both places.
const Fields& quotaFields() {
    static const Fields f = cat({prefix("limits.", {"max_concurrent", "max_cpu_m", "max_memory_mb",
                                                    "max_sandbox_seconds_month", "max_pool_size", "allowed_classes"}),
                                 prefix("usage.", {"concurrent", "cpu_m", "memory_mb", "sandbox_seconds_month",
                                                   "pool_size"})});
    return f;
}

// Processes and the lifecycle actions.
void appendSandboxWorkRows(std::vector<Endpoint>& rows) {
    const Fields one = prefix("data.", sandboxFields());
    const Fields process = prefix("data.", processFields());
    // The lifecycle actions return the full sandbox, so a caller sees its new state without a
    // second request. Setting the timeout asks for sandboxes.create, while pause, resume and
    // keepalive ask for sandboxes.exec. Starting a process sets status 201; ending one takes an
    // optional-looking "signal" in the query and answers with the process instead of an empty
    // body.
    rows.insert(rows.end(), {
        {.Method = "GET",
         .Path = "/sandboxes/{sandbox}/processes",
         .Response = prefix("data[].", processFields()),
         .Permission = "sandboxes.exec"},
        {.Method = "POST",
         .Path = "/sandboxes/{sandbox}/processes",
         .Request = {"cmd", "env", "cwd"},
         .Response = process,
         .Status = 201,
         .Permission = "sandboxes.exec",
         .FreeForm = {"env"}},
        {.Method = "GET", .Path = "/sandboxes/{sandbox}/processes/{process}", .Response = process,
         .Permission = "sandboxes.exec"},
        {.Method = "GET",
         .Path = "/sandboxes/{sandbox}/processes/{process}/logs",
         .Query = {"tail_bytes", "follow"},
         .Response = {"data.stdout", "data.stderr", "data.truncated"},
         .Capabilities = {"data.stdout_base64", "data.stderr_base64"},
         .Permission = "sandboxes.exec"},
        {.Method = "DELETE",
         .Path = "/sandboxes/{sandbox}/processes/{process}",
         .Query = {"signal"},
         .Response = process,
         .Permission = "sandboxes.exec"},
        {.Method = "POST", .Path = "/sandboxes/{sandbox}/pause", .Response = one, .Permission = "sandboxes.exec"},
        {.Method = "POST", .Path = "/sandboxes/{sandbox}/resume", .Response = one, .Permission = "sandboxes.exec"},
        {.Method = "POST",
         .Path = "/sandboxes/{sandbox}/timeout",
         .Request = {"ttl_seconds"},
         .Response = one,
         .Permission = "sandboxes.create"},
        {.Method = "POST", .Path = "/sandboxes/{sandbox}/keepalive", .Response = one, .Permission = "sandboxes.exec"},
    });
}

// The network of a sandbox, its exec and terminal sessions, and the administration of regions,
// pools, quotas, usage and metrics.
void appendSandboxAdminRows(std::vector<Endpoint>& rows) {
    const Fields region = prefix("data.", regionSettingsFields());
    const Fields pool = prefix("data.", poolFields());
    // Puts the tenant's id beside the limits and usage: "data.tenant_id", then
    // "data.limits.max_cpu_m" and so on. The row that lists all tenants does not use this; it
    // builds its own keys with a nested "tenant" object and "custom".
    const Fields quota = cat({{"data.tenant_id"}, prefix("data.", quotaFields())});
    // The "exec/ws" row takes the keys of a plain exec without "stream" and adds "tty", "cols" and
    // "rows"; its answer holds a token, a URL and an expiry and no command result. The terminal
    // row declares the session id twice, as "data.session_id" and as a top-level "session_id", so
    // both places count as part of the answer. "/sandbox-quotas/tenants" is a GET and
    // "/sandbox-quotas/{tenant}" has only PUT and DELETE, which keeps the word "tenants" from
    // being taken for a tenant. The Prometheus row names no Response keys.
    rows.insert(rows.end(), {
        {.Method = "PUT",
         .Path = "/sandboxes/{sandbox}/network",
         .Request = {"network"},
         .Response = prefix("data.", sandboxFields()),
         .Permission = "sandboxes.create",
         .FreeForm = {"network"}},
        {.Method = "POST",
         .Path = "/sandboxes/{sandbox}/exec/ws",
         .Request = {"cmd", "stdin_base64", "timeout", "env", "cwd", "tty", "cols", "rows"},
         .Response = {"data.token", "data.url", "data.exec_id", "data.expires_in"},
         .Capabilities = {"data.tty"},
         .Permission = "sandboxes.exec",
         .FreeForm = {"env"}},
        {.Method = "POST",
         .Path = "/sandboxes/{sandbox}/terminal",
         .Request = {"cols", "rows"},
         .Response = {"data.session_id", "data.url", "session_id"},
         .Permission = "sandboxes.exec"},
        {.Method = "GET",
         .Path = "/sandbox-regions",
         .Response = prefix("data[].", regionSettingsFields()),
         .Permission = "sandboxes.view"},
        {.Method = "PUT",
         .Path = "/sandbox-regions/{knativeRegion}",
         .Request = {"enabled", "allowed_classes", "default_class", "allow_runc", "default_ttl_seconds",
                     "max_ttl_seconds", "max_cpu_m", "max_memory_mb", "max_disk_mb"},
         .Response = region,
         .Permission = "sandboxes.manage"},
        {.Method = "GET", .Path = "/sandbox-pools", .Response = prefix("data[].", poolFields()),
         .Permission = "sandboxes.view"},
        {.Method = "POST",
         .Path = "/sandbox-pools",
         .Request = {"region", "runtime", "version", "size", "cpu", "memory", "disk", "sandbox_class"},
         .Response = pool,
         .Status = 201,
         .Permission = "sandboxes.manage"},
        {.Method = "PUT",
         .Path = "/sandbox-pools/{pool}",
         .Request = {"size", "is_enabled"},
         .Response = pool,
         .Permission = "sandboxes.manage"},
        {.Method = "DELETE", .Path = "/sandbox-pools/{pool}", .Status = 204, .Permission = "sandboxes.manage"},
        {.Method = "GET", .Path = "/sandbox-quotas", .Response = quota, .Permission = "sandboxes.view"},
        {.Method = "GET",
         .Path = "/sandbox-quotas/tenants",
         .Response = cat({{"data[].tenant.id", "data[].tenant.name", "data[].tenant.slug", "data[].custom"},
                          prefix("data[].", quotaFields())}),
         .Permission = "sandboxes.manage"},
        {.Method = "PUT",
         .Path = "/sandbox-quotas/{tenant}",
         .Request = {"max_concurrent", "max_cpu_m", "max_memory_mb", "max_sandbox_seconds_month", "max_pool_size",
                     "allowed_classes"},
         .Response = quota,
         .Permission = "sandboxes.manage"},
        {.Method = "DELETE", .Path = "/sandbox-quotas/{tenant}", .Status = 204, .Permission = "sandboxes.manage"},
        {.Method = "GET",
         .Path = "/sandbox-usage",
         .Query = {"from", "to"},
         .Response = prefix("data[].", {"record_date", "region_id", "sandbox_count", "sandbox_seconds", "cpu_mc_ms",
                                        "memory_mib_ms"}),
         .Permission = "sandboxes.view"},
        {.Method = "GET",
         .Path = "/sandbox-metrics",
         .Query = {"window", "region", "all_tenants"},
         .Response = prefix("data.", {"window", "active", "warm", "pool.hits", "pool.misses", "pool.hit_rate",
                                      "starts.pool_hit", "starts.cold", "start_time.pool_hit.count",
                                      "start_time.pool_hit.sum_ms", "start_time.cold.count",
                                      "start_time.cold.sum_ms"}),
         .Permission = "sandboxes.view"},
        {.Method = "GET", .Path = "/sandbox-metrics/prometheus", .Permission = "sandboxes.manage"},
    });
}

}  // namespace

// The only function here visible to other files. The three calls fix the order of the rows in the
// registry, core first and administration last, but no helper reads what an earlier one added. A
// new sandbox row belongs in one of the helpers, and a new helper has no effect until it is called
// here.
void appendSandboxContract(std::vector<Endpoint>& rows) {
    appendSandboxCoreRows(rows);
    appendSandboxWorkRows(rows);
    appendSandboxAdminRows(rows);
}

}  // namespace zelk::api
