// Registry rows of the sandbox lifecycle and of commands and code run in a sandbox.
#include "api/contract.hpp"

namespace zelk::api {

namespace {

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

const Fields& execResultFields() {
    static const Fields f = {"exit_code", "stdout", "stderr", "timed_out", "duration_ms", "truncated"};
    return f;
}

}  // namespace

void appendSandboxContract(std::vector<Endpoint>& rows) {
    const Fields one = prefix("data.", sandboxFields());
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
    });
}

}  // namespace zelk::api
