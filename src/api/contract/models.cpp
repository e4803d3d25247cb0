// Registry rows of the models API: Hub search and descriptions, engines, the Hub token, the
// library, offline copies, folder uploads, model services and the models a project binds.
#include "api/contract/contract.hpp"

namespace zelk::api {

namespace {

// Keys of one search hit, used by the search row alone. That row nests them under "data[]." and
// puts "next_cursor" beside the array, giving 10 + 1 = 11 names. The Hub info row spells out its
// own list, so a key added here does not reach it.
const Fields& hubHitKeys() {
    static const Fields f = {"id", "author", "task", "library", "downloads", "likes", "gated", "private",
                             "last_modified", "tags"};
    return f;
}

// Keys of a library model, shared by the list, create, read and update rows. The list nests them
// under "data[].", so a snapshot state there reads "data[].snapshots[].status", while the other
// three rows keep "snapshots[].status".
const Fields& modelKeys() {
    // The five "snapshots[]." names are a short form of the twelve in snapshotKeys(). They are
    // written out by hand, so renaming a key there leaves this list unchanged and both places need
    // the edit.
    static const Fields f = {
        "id", "name", "source", "hub_id", "revision", "revision_sha", "task", "library", "license", "gated",
        "private", "size_bytes", "parameters", "card_summary", "tags", "source_ref", "created_at",
        "snapshots[].id", "snapshots[].knative_region_id", "snapshots[].region_name", "snapshots[].status",
        "snapshots[].message", "services_count",
    };
    return f;
}

// Full description of one offline copy. It appears under "data[]." in the snapshot list, bare in
// the row that creates a copy, and under "snapshot." in the answer that completes an upload.
const Fields& snapshotKeys() {
    static const Fields f = {"id", "ai_model_id", "knative_region_id", "region_name", "source", "revision",
                             "status", "message", "size_bytes", "files_count", "started_at", "completed_at"};
    return f;
}

// State of a folder upload, returned when it is created, when it is read and, under "upload.",
// when it is completed. Progress is kept per file: "files[].uploaded_bytes" can be compared with
// "files[].size". The create request also takes "files[].sha256", which is not among the answered
// keys.
const Fields& uploadKeys() {
    static const Fields f = {"id", "ai_model_id", "knative_region_id", "status", "chunk_size", "files[].path",
                             "files[].size", "files[].uploaded_bytes", "snapshot_id", "message", "expires_at"};
    return f;
}

// Keys of a model service, shared by six rows: list, create, read, update, deploy and stop. Deploy
// and stop answer with the same shape as a read, so a client can handle all of them with one
// parser.
const Fields& serviceKeys() {
    // The "model." names repeat a few facts of the bound model inside the service, next to the
    // plain "ai_model_id". The accelerator is the single key "gpu" here, whereas requests split it
    // into "gpu.count", "gpu.type" and "gpu.memory_min".
    static const Fields f = {
        "id", "name", "service_name", "ai_model_id", "model.id", "model.name", "model.hub_id", "model.task",
        "model.library", "model.size_bytes", "model.source", "knative_region_id", "region_name", "engine",
        "device", "mode", "api", "gpu", "cpu", "memory_mb", "min_scale", "max_scale", "scale_to_zero",
        "timeout_seconds", "image", "args", "env_vars", "port", "health_path", "served_name", "status",
        "status_message", "url", "openai_base", "playground.kind", "playground.path", "bindings_count",
        "deployed_at", "created_at",
    };
    return f;
}

// Settings a caller may send, used on the request side only. Create joins them with six identity
// keys, 6 + 18 = 24 names, while update accepts just these 18. So "name", "knative_region_id" and
// the model keys can be given at creation but are not part of an update. A setting added here is
// accepted by both rows; to be returned as well it must also go into serviceKeys().
const Fields& serviceSettingsKeys() {
    static const Fields f = {"mode", "device", "engine", "gpu.count", "gpu.type", "gpu.memory_min", "cpu",
                             "memory_mb", "min_scale", "max_scale", "scale_to_zero", "timeout_seconds", "image",
                             "args", "env_vars", "port", "health_path", "served_name"};
    return f;
}

// A binding seen from both ends: it carries the project and the service, so the list under a
// service and the list under a project can share it. The create and update rows return it without
// a prefix.
const Fields& bindingKeys() {
    // Of these names a caller sends "ai_model_service_id", "alias" and "mount_weights" when
    // creating, and only the last two when updating, so an update request has no key for moving a
    // binding to another service.
    static const Fields f = {"id", "project_id", "project.id", "project.name", "ai_model_service_id", "alias",
                             "mount_weights", "env", "service.id", "service.name", "service.status",
                             "applies_on_next_deploy"};
    return f;
}

}  // namespace

// Adds 34 rows that run from Hub lookups and the token through library, snapshots and uploads to
// services and project bindings. Shared shapes come from the key functions above, and shapes
// needed by a single row are written in place. Unlike the global and network rows, none of these
// sets Optional.
void appendModelsContract(std::vector<Endpoint>& rows) {
    // These five are references to static lists, so nothing is rebuilt here. They are passed bare
    // for a single object and through prefix("data[].", ...) for a list.
    const Fields& model = modelKeys();
    const Fields& snapshot = snapshotKeys();
    const Fields& upload = uploadKeys();
    const Fields& service = serviceKeys();
    const Fields& binding = bindingKeys();
    // Shared by the read and the update of the Hub token. Neither answer names the token itself,
    // which occurs only in the PUT request; callers get "configured" and "hint" instead. Keep it
    // that way when adding keys. The DELETE row answers with "configured" alone.
    const Fields tokenAnswer = {"configured", "hint", "updated_at"};
    // Members must stay in Endpoint's declaration order, so Query and Request come before
    // Response, and RawBody and FreeForm after Permission. The chunk upload sets RawBody and has
    // no Request list: its "path" and "offset" travel in the query because the body is the file
    // data. Completing an upload prefixes both objects, since each has "id", "status" and
    // "message" and the names would otherwise clash. The invoke row lists "body" as FreeForm. Rows
    // with status 204 declare no Response. A Permission such as "models.deploy|models.manage" is
    // one string naming two permissions, so the separator must be kept.
    rows.insert(rows.end(), {
        {.Method = "GET",
         .Path = "/models/hub/search",
         .Query = {"search", "task", "library", "sort", "limit", "cursor"},
         .Response = cat({prefix("data[].", hubHitKeys()), {"next_cursor"}}),
         .Sources = {"server/models/hub_search"},
         .Permission = "models.view"},
        {.Method = "GET",
         .Path = "/models/hub/info",
         .Query = {"id", "revision", "knative_region_id"},
         .Response = {"id", "sha", "task", "library", "license", "gated", "private", "downloads", "likes", "tags",
                      "size_bytes", "parameters", "files[].name", "files[].size", "card_summary", "last_modified",
                      "engines[].engine", "engines[].devices", "engines[].recommended", "engines[].api",
                      "suggested", "warnings"},
         .Sources = {"server/models/hub_info", "server/models/engine_advisor"},
         .Permission = "models.view"},
        {.Method = "GET",
         .Path = "/models/engines",
         .Response = {"engines", "tasks[].task", "tasks[].engines", "tasks[].default"},
         .Sources = {"server/models/engine_catalog"},
         .Permission = "models.view"},
        {.Method = "GET",
         .Path = "/models/hub-token",
         .Response = tokenAnswer,
         .Sources = {"server/models/hub_token"},
         .Permission = "models.view"},
        {.Method = "PUT",
         .Path = "/models/hub-token",
         .Request = {"token", "validate"},
         .Response = tokenAnswer,
         .Sources = {"server/models/hub_token"},
         .Permission = "models.manage"},
        {.Method = "DELETE",
         .Path = "/models/hub-token",
         .Response = {"configured"},
         .Sources = {"server/models/hub_token"},
         .Permission = "models.manage"},
        {.Method = "GET",
         .Path = "/models",
         .Response = prefix("data[].", model),
         .Sources = {"server/models/library"},
         .Permission = "models.view"},
        {.Method = "POST",
         .Path = "/models",
         .Request = {"source", "hub_id", "revision", "name", "task", "library", "path", "knative_region_id",
                     "reference"},
         .Response = model,
         .Status = 201,
         .Sources = {"server/models/library", "server/models/imports"},
         .Permission = "models.deploy|models.manage"},
        {.Method = "GET",
         .Path = "/models/{model}",
         .Response = model,
         .Sources = {"server/models/library"},
         .Permission = "models.view"},
        {.Method = "PATCH",
         .Path = "/models/{model}",
         .Request = {"name", "task", "library"},
         .Response = model,
         .Sources = {"server/models/library"},
         .Permission = "models.deploy"},
        {.Method = "DELETE",
         .Path = "/models/{model}",
         .Status = 204,
         .Sources = {"server/models/library"},
         .Permission = "models.manage"},
        {.Method = "GET",
         .Path = "/models/{model}/snapshots",
         .Response = prefix("data[].", snapshot),
         .Sources = {"server/models/snapshots"},
         .Permission = "models.view"},
        {.Method = "POST",
         .Path = "/models/{model}/snapshots",
         .Request = {"knative_region_id"},
         .Response = snapshot,
         .Status = 202,
         .Sources = {"server/models/snapshots", "server/models/mirror_job"},
         .Permission = "models.deploy|models.manage"},
        {.Method = "DELETE",
         .Path = "/models/{model}/snapshots/{snapshot}",
         .Status = 204,
         .Sources = {"server/models/snapshots"},
         .Permission = "models.manage"},
        {.Method = "GET",
         .Path = "/models/{model}/snapshots/{snapshot}/logs",
         .Response = {"logs"},
         .Sources = {"server/models/mirror_job"},
         .Permission = "models.view"},
        {.Method = "POST",
         .Path = "/models/{model}/uploads",
         .Request = {"knative_region_id", "files[].path", "files[].size", "files[].sha256"},
         .Response = upload,
         .Status = 201,
         .Sources = {"server/models/uploads"},
         .Permission = "models.deploy"},
        {.Method = "GET",
         .Path = "/models/{model}/uploads/{upload}",
         .Response = upload,
         .Sources = {"server/models/uploads"},
         .Permission = "models.view"},
        {.Method = "PUT",
         .Path = "/models/{model}/uploads/{upload}/chunk",
         .Query = {"path", "offset"},
         .Response = {"path", "uploaded_bytes"},
         .Sources = {"server/models/upload_receiver"},
         .Permission = "models.deploy",
         .RawBody = true},
        {.Method = "POST",
         .Path = "/models/{model}/uploads/{upload}/complete",
         .Response = cat({prefix("upload.", upload), prefix("snapshot.", snapshot)}),
         .Sources = {"server/models/uploads", "server/models/upload_receiver"},
         .Permission = "models.deploy"},
        {.Method = "DELETE",
         .Path = "/models/{model}/uploads/{upload}",
         .Status = 204,
         .Sources = {"server/models/uploads"},
         .Permission = "models.deploy"},
        {.Method = "GET",
         .Path = "/model-services",
         .Query = {"knative_region_id"},
         .Response = prefix("data[].", service),
         .Sources = {"server/models/services"},
         .Permission = "models.view"},
        {.Method = "POST",
         .Path = "/model-services",
         .Request = cat({{"ai_model_id", "hub_id", "revision", "name", "knative_region_id", "deploy"},
                         serviceSettingsKeys()}),
         .Response = service,
         .Status = 201,
         .Sources = {"server/models/services", "server/models/service_deployer"},
         .Permission = "models.deploy"},
        {.Method = "GET",
         .Path = "/model-services/{service}",
         .Response = service,
         .Sources = {"server/models/services"},
         .Permission = "models.view"},
        {.Method = "PATCH",
         .Path = "/model-services/{service}",
         .Request = serviceSettingsKeys(),
         .Response = service,
         .Sources = {"server/models/services"},
         .Permission = "models.deploy"},
        {.Method = "DELETE",
         .Path = "/model-services/{service}",
         .Status = 204,
         .Sources = {"server/models/services"},
         .Permission = "models.deploy"},
        {.Method = "POST",
         .Path = "/model-services/{service}/deploy",
         .Response = service,
         .Status = 202,
         .Sources = {"server/models/service_deployer"},
         .Permission = "models.deploy"},
        {.Method = "POST",
         .Path = "/model-services/{service}/stop",
         .Response = service,
         .Status = 202,
         .Sources = {"server/models/service_deployer"},
         .Permission = "models.deploy"},
        {.Method = "GET",
         .Path = "/model-services/{service}/logs",
         .Query = {"tail"},
         .Response = {"pods[].name", "pods[].phase", "pods[].ready", "pods[].logs"},
         .Sources = {"server/models/service_logs"},
         .Permission = "models.view"},
        {.Method = "POST",
         .Path = "/model-services/{service}/invoke",
         .Request = {"path", "method", "body"},
         .Response = {"status", "duration_ms", "content_type", "body"},
         .Sources = {"server/models/service_proxy"},
         .Permission = "models.view",
         .FreeForm = {"body"}},
        {.Method = "GET",
         .Path = "/model-services/{service}/bindings",
         .Response = prefix("data[].", binding),
         .Sources = {"server/models/bindings"},
         .Permission = "models.view"},
        {.Method = "GET",
         .Path = "/projects/{project}/models",
         .Response = cat({prefix("data[].", binding),
                          {"available[].id", "available[].name", "available[].engine", "available[].status"}}),
         .Sources = {"server/models/bindings"},
         .Permission = "projects.view"},
        {.Method = "POST",
         .Path = "/projects/{project}/models",
         .Request = {"ai_model_service_id", "alias", "mount_weights"},
         .Response = binding,
         .Status = 201,
         .Sources = {"server/models/bindings"},
         .Permission = "projects.update"},
        {.Method = "PATCH",
         .Path = "/projects/{project}/models/{modelBinding}",
         .Request = {"alias", "mount_weights"},
         .Response = binding,
         .Sources = {"server/models/bindings"},
         .Permission = "projects.update"},
        {.Method = "DELETE",
         .Path = "/projects/{project}/models/{modelBinding}",
         .Status = 204,
         .Sources = {"server/models/bindings"},
         .Permission = "projects.update"},
    });
}

}  // namespace zelk::api
