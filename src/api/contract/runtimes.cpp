// Registry rows of the runtime catalog and runtime plugin operations.
#include "api/contract/contract.hpp"

namespace zelk::api {

namespace {

// Either permission lets the caller manage runtime plugins.
constexpr std::string_view runtimeManagement = "runtimes.manage|runtimes.use_custom";

// Keys of one runtime as the catalog shows it. The list row uses them directly under "data[].",
// and the detail answer includes them through runtimeDetailFields, so a key added here reaches
// both.
const Fields& catalogRuntimeFields() {
    static const Fields f = {
        "id", "name", "description", "language", "extensions", "category", "source", "run_mode",
        "compiled", "triggers", "sandbox", "runtime_class", "handler.file", "handler.function",
        "handler.filename", "handler.pattern", "dependency_file", "versions[].version",
        "versions[].is_default", "versions[].eol_at", "versions[].gpu_required",
        "versions[].image", "versions[].built", "regions", "is_enabled", "tenant_id",
        "created_by", "projects_count", "updated_at",
    };
    return f;
}

// Keys of the manifest itself, which keep their own spelling and differ from the catalog's: the
// manifest has "versions[].default" and "dependencies.file" where the catalog has
// "versions[].is_default" and "dependency_file". Changing one list to match the other would
// describe the wrong document.
const Fields& manifestFields() {
    static const Fields f = {
        "id", "name", "extensions", "versions[].version", "versions[].image",
        "versions[].dockerfile", "versions[].git.url", "versions[].git.ref", "versions[].git.path",
        "versions[].git.dockerfile", "versions[].buildArgs", "versions[].default", "handler.file",
        "handler.function", "dependencies.file", "dependencies.image", "dependencies.install",
        "dependencies.copy[].from", "dependencies.copy[].to", "dependencies.env", "build.image",
        "build.command", "build.runImage", "build.source", "build.files", "run.mode",
        "run.command", "run.schedule", "run.input", "run.workers", "run.env", "triggers",
    };
    return f;
}

// Joins the catalog keys with the manifest's. The "manifest." prefix keeps equal names apart:
// "versions[].version" occurs in both lists and becomes "versions[].version" and
// "manifest.versions[].version". The static is filled on the first call, which also fills the two
// lists it reads, so no initialisation order has to be arranged.
const Fields& runtimeDetailFields() {
    static const Fields f = cat({catalogRuntimeFields(), {"manifest_source", "files"},
                                 prefix("manifest.", manifestFields())});
    return f;
}

// One build of a runtime version in a region; listing builds and starting them both answer with an
// array of these.
const Fields& buildFields() {
    static const Fields f = {"version", "knative_region_id", "region_name", "status",
                             "image",   "error",             "updated_at"};
    return f;
}

}  // namespace

// Stands outside the unnamed namespace because the runtime sources contract uses it too. There the
// keys are part of the Response, under "data.runtimes[].", while the rows below put them in
// Capabilities. "wasm" is added separately by those rows; moving it in here would also add it to
// the runtime source's detail view.
const Fields& catalogCapabilityFields() {
    static const Fields f = {
        "source_id", "source_name", "source_path", "managed", "lifecycle.state",
        "lifecycle.deprecated_at", "lifecycle.sunset_at", "lifecycle.orphaned_at",
        "lifecycle.replacement", "lifecycle.notice", "versions[].deprecated_at",
        "versions[].sunset_at", "versions[].ends_at", "versions[].lifecycle",
    };
    return f;
}

// Appends the catalog rows, which set no permission, and then the plugin rows, which accept either
// of the two management permissions.
void appendRuntimesContract(std::vector<Endpoint>& rows) {
    const Fields detail = prefix("data.", runtimeDetailFields());
    const Fields builds = prefix("data[].", buildFields());

    // "files" is listed in Request and again in FreeForm on the validate, create and change rows,
    // so renaming it means changing both. The validate row answers with "valid" and "manifest."
    // keys at the top level, unlike the create and change rows, whose detail keys sit under
    // "data.". Starting builds sets status 202, creating a runtime or a test deployment 201.
    rows.insert(rows.end(), {
        {.Method = "GET",
         .Path = "/runtimes",
         .Query = {"all", "region"},
         .Response = cat({prefix("data[].", catalogRuntimeFields()),
                          {"abilities.manage", "abilities.use_custom", "custom_enabled"}}),
         .Capabilities = cat({{"data[].wasm"}, prefix("data[].", catalogCapabilityFields())}),
         .Optional = true},
        {.Method = "GET",
         .Path = "/runtimes/{runtime}",
         .Response = detail,
         .Capabilities = cat({{"data.wasm"}, prefix("data.", catalogCapabilityFields())})},
        {.Method = "GET",
         .Path = "/runtimes/{runtime}/template",
         .Query = {"service_type", "handler", "version"},
         .Response = {"files"},
         .Optional = true},
        {.Method = "POST",
         .Path = "/runtimes/validate",
         .Request = {"manifest", "files"},
         .Response = cat({{"valid"},
                          prefix("manifest.", {"id", "name", "run.mode", "versions[].version"})}),
         .Permission = runtimeManagement,
         .FreeForm = {"files"}},
        {.Method = "POST",
         .Path = "/runtimes",
         .Request = {"manifest", "files", "regions"},
         .Response = detail,
         .Status = 201,
         .Permission = runtimeManagement,
         .FreeForm = {"files"}},
        {.Method = "PUT",
         .Path = "/runtimes/{runtime}",
         .Request = {"manifest", "files", "regions", "is_enabled"},
         .Response = detail,
         .Permission = runtimeManagement,
         .FreeForm = {"files"}},
        {.Method = "DELETE",
         .Path = "/runtimes/{runtime}",
         .Status = 204,
         .Permission = runtimeManagement},
        {.Method = "GET",
         .Path = "/runtimes/{runtime}/builds",
         .Response = builds,
         .Permission = runtimeManagement},
        {.Method = "POST",
         .Path = "/runtimes/{runtime}/builds",
         .Request = {"knative_region_id", "version"},
         .Response = builds,
         .Status = 202,
         .Permission = runtimeManagement},
        {.Method = "POST",
         .Path = "/runtimes/{runtime}/test-deploy",
         .Request = {"knative_region_id", "version"},
         .Response = {"data.id", "data.name", "data.slug", "data.endpoint_url"},
         .Status = 201,
         .Permission = runtimeManagement},
    });
}

}  // namespace zelk::api
