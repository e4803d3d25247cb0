// Registry rows of the sandbox lifecycle, of commands and code run in a sandbox, its files and
// logs, and of its background processes and lifecycle actions.
#include "api/contract.hpp"

namespace zelk::api {

namespace {

// The sandbox record, with bare names so that it can serve single answers under "data." and the
// listing under "data[].". Its shape differs from the create request: the request has flat "cpu",
// "memory" and "disk", while the record nests its values under "resources."; the request takes
// "env", while the record lists "env_keys". A field added to one side is not added to the other.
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

// Used for the process listing under "data[]." and for start, read and delete of a single process
// under "data.", so all four rows describe the same record.
const Fields& processFields() {
    static const Fields f = {"id", "sandbox_id", "pid", "command", "cwd", "status", "exit_code", "started_at", "ended_at"};
    return f;
}

// The result shared by running a command and running code. The exec row prefixes it directly; the
// run row first puts "language" before it and the changed files and outputs after it, then
// prefixes the whole. Either way "exit_code" ends up as "data.exit_code".
const Fields& execResultFields() {
    static const Fields f = {"exit_code", "stdout", "stderr", "timed_out", "duration_ms", "truncated"};
    return f;
}

// The lifecycle, exec and run, files and logs.
void appendSandboxCoreRows(std::vector<Endpoint>& rows) {
    // Create, read and delete of one sandbox all answer with this full record, so a delete returns
    // the sandbox and not an empty body.
    const Fields one = prefix("data.", sandboxFields());
    // Both upload rows set RawBody and list no Request members; the target path, and for a single
    // file its mode, therefore travel in the query. The matching download rows name no response
    // fields. In the logs row two event arrays with different members must be kept apart:
    // "data.events[]" has "user_id" and "created_at", "data.pod.events[]" has "reason" and "at".
    // FreeForm names the request members "network", "env" and "metadata" on create, but only "env"
    // on exec and run.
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

// Processes and the lifecycle actions.
void appendSandboxWorkRows(std::vector<Endpoint>& rows) {
    // Built again here because the list in the other helper is local to it. Both start from
    // sandboxFields(), so pause, resume, timeout and keepalive answer with the same record as a
    // plain read.
    const Fields one = prefix("data.", sandboxFields());
    const Fields process = prefix("data.", processFields());
    // Starting a process states 201, whereas the sandbox create row leaves Status at its default.
    // Stopping one is a DELETE that takes the signal in the query and answers with the process
    // record. Permissions vary among the lifecycle actions: setting the timeout needs
    // "sandboxes.create", like creating and deleting, while pause, resume and keepalive need
    // "sandboxes.exec".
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

}  // namespace

// The entry point for the two helpers above, which are hidden in the unnamed namespace. Each one
// appends at the end, so the fourteen core rows come before the nine process and lifecycle rows.
// Neither helper reads what the other added; swapping the calls would change only the order of the
// rows.
void appendSandboxContract(std::vector<Endpoint>& rows) {
    appendSandboxCoreRows(rows);
    appendSandboxWorkRows(rows);
}

}  // namespace zelk::api
