// Registry rows of bindings, their project attachments and the per-organisation quotas.
#include "api/contract/contract.hpp"

namespace zelk::api {

namespace {

// The answer fields of one binding.
const Fields& bindingFields() {
    // Names are bare, so the rows add data[]. for the list and data. for one binding;
    // attachments[].id then reads data[].attachments[].id. A name added here reaches each row that
    // answers a full binding: list, creation, read, update, restore, rotation and status. The
    // deletion row names its four fields by hand and is not affected.
    static const Fields f = {"id",
                             "name",
                             "resource_name",
                             "type",
                             "plan",
                             "knative_region_id",
                             "region.id",
                             "region.name",
                             "status",
                             "status_message",
                             "settings",
                             "env_keys",
                             "details",
                             "usage_bytes",
                             "usage_measured_at",
                             "rotated_at",
                             "delete_requested_at",
                             "purge_at",
                             "created_by",
                             "created_at",
                             "updated_at",
                             "attachments[].id",
                             "attachments[].binding_id",
                             "attachments[].project_id",
                             "attachments[].project.name",
                             "attachments[].env_prefix",
                             "attachments[].env_names"};
    return f;
}

// The answer fields of one attachment.
const Fields& bindingAttachmentFields() {
    // Used by the project rows that list, attach and update. bindingFields() spells out a shorter
    // set of its own under attachments[], so a change here does not reach the binding answers.
    static const Fields f = {"id",         "binding_id", "project_id", "project.id",   "project.name",
                             "project.slug", "env_prefix", "env_names", "created_at",  "binding.id",
                             "binding.name", "binding.type", "binding.status"};
    return f;
}

// The body of a creation.
const Fields& bindingCreateFields() {
    // The attach row accepts a nested binding object and repeats name, type, plan, settings and
    // values by hand under binding., without knative_region_id. A new creation field has to be
    // added there too if it is to be accepted nested.
    static const Fields f = {"name", "type", "plan", "knative_region_id", "settings", "values"};
    return f;
}

}  // namespace

// Rows under /bindings and the tenant quotas come first, then the attachments under
// /projects/{project}/bindings. The attachment rows ask for projects.view or env.edit instead of a
// bindings permission, the tenant quota rows ask for @platform, and reading credentials asks for
// bindings.view_credentials where the other reads of a binding ask for bindings.view.
void appendBindingsContract(std::vector<Endpoint>& rows) {
    // Listing, reading, status, restore and rotation name the resource next to the controller,
    // while creation, update and deletion name the provisioner in its place.
    const Fields bindings = {"server/bindings/controller", "server/bindings/resource"};
    const Fields provisioning = {"server/bindings/controller", "server/bindings/provisioner"};
    // Joined from bindings, so a source added to that list also reaches the row that lists a
    // project's bindings.
    const Fields projectBindings = cat({bindings, {"server/bindings/project_controller"}});
    const Fields quotas = {"server/bindings/tenant_quota_controller"};
    const Fields credentials = {"server/bindings/controller", "server/bindings/credentials"};
    const Fields usage = {"server/bindings/usage_controller"};
    const Fields attach = {"server/bindings/project_controller", "server/bindings/attacher"};

    // Both are references to the shared lists. prefix() and cat() return new lists, so wrapping b
    // as data[].id in one row and data.id in the next leaves the original unchanged.
    const Fields& b = bindingFields();
    const Fields& a = bindingAttachmentFields();
    // These two stand beside data, not inside it, so they are joined on after prefix() has run;
    // otherwise they would read data.abilities.manage. The project list row writes the same names
    // by hand, so a rename has to be made there too.
    const Fields abilities = {"abilities.manage", "abilities.view_credentials"};
    // Already carries data. and is used as it is by the read and the update of the quotas. The
    // update body has names of its own, such as max_bindings, without a wrapper.
    const Fields tenantQuota = {"data.tenant_id", "data.overrides", "data.defaults", "data.limits", "data.used"};
    // Serves the update row twice, as its whole body and as its FreeForm list, and the creation
    // row as FreeForm only. A third name added here would become an accepted update field at once,
    // but creation would also need it in bindingCreateFields().
    const Fields settingsValues = {"settings", "values"};

    // Status is written only where the answer is 201 or 202. Deletion and rotation answer 202, and
    // both carry a message next to data.
    rows.insert(rows.end(), {
        {.Method = "GET",
         .Path = "/bindings",
         .Query = {"type", "knative_region_id"},
         .Response = cat({prefix("data[].", b), abilities}),
         .Sources = bindings,
         .Permission = "bindings.view"},
        {.Method = "GET",
         .Path = "/bindings/types",
         .Response = {"data.kv.env_keys", "data.kv.plans", "data.kv.defaults", "data.kv.max",
                      "data.object.env_keys", "data.postgres.plans", "data.postgres.defaults",
                      "data.external.plans", "retention_days"},
         .Permission = "bindings.view"},
        {.Method = "GET",
         .Path = "/bindings/quota",
         .Response = {"data.limits", "data.used", "data.measured_bytes"},
         .Permission = "bindings.view"},
        {.Method = "GET",
         .Path = "/tenants/{tenant}/binding-quotas",
         .Response = tenantQuota,
         .Optional = true,
         .Permission = "@platform"},
        {.Method = "PUT",
         .Path = "/tenants/{tenant}/binding-quotas",
         .Request = {"max_bindings", "kv_mb", "object_gb", "postgres_gb", "dedicated_postgres"},
         .Response = tenantQuota,
         .Sources = quotas,
         .Optional = true,
         .Permission = "@platform"},
        {.Method = "POST",
         .Path = "/bindings",
         .Request = bindingCreateFields(),
         .Response = prefix("data.", b),
         .Status = 201,
         .Sources = provisioning,
         .Permission = "bindings.manage",
         .FreeForm = settingsValues},
        {.Method = "GET",
         .Path = "/bindings/{binding}",
         .Response = cat({prefix("data.", b), abilities}),
         .Sources = bindings,
         .Permission = "bindings.view"},
        {.Method = "PATCH",
         .Path = "/bindings/{binding}",
         .Request = settingsValues,
         .Response = prefix("data.", b),
         .Sources = provisioning,
         .Permission = "bindings.manage",
         .FreeForm = settingsValues},
        {.Method = "DELETE",
         .Path = "/bindings/{binding}",
         .Request = {"confirm"},
         .Response = cat({{"message"}, prefix("data.", {"id", "name", "status", "purge_at"})}),
         .Status = 202,
         .Sources = provisioning,
         .Permission = "bindings.manage"},
        {.Method = "POST",
         .Path = "/bindings/{binding}/restore",
         .Response = cat({{"message"}, prefix("data.", b)}),
         .Sources = bindings,
         .Permission = "bindings.manage"},
        {.Method = "POST",
         .Path = "/bindings/{binding}/rotate",
         .Response = cat({{"message"}, prefix("data.", b)}),
         .Status = 202,
         .Sources = bindings,
         .Permission = "bindings.manage"},
        {.Method = "GET",
         .Path = "/bindings/{binding}/status",
         .Response = cat({prefix("data.", b), {"health.state", "health.message", "health.details"}}),
         .Sources = bindings,
         .Permission = "bindings.view"},
        {.Method = "GET",
         .Path = "/bindings/{binding}/credentials",
         .Response = {"data.env"},
         .Sources = credentials,
         .Permission = "bindings.view_credentials"},
        {.Method = "GET",
         .Path = "/bindings/{binding}/usage",
         .Query = {"days"},
         .Response = prefix("data[].", {"record_date", "storage_gb_hours", "instance_hours", "peak_bytes"}),
         .Sources = usage,
         .Permission = "bindings.view"},
        {.Method = "GET",
         .Path = "/projects/{project}/bindings",
         .Query = {"environment"},
         .Response = cat({prefix("data[].", a),
                          {"available[].id", "available[].name", "available[].type", "available[].status",
                           "available[].knative_region_id", "secret", "abilities.manage",
                           "abilities.view_credentials"}}),
         .Sources = projectBindings,
         .Capabilities = {"data[].credential_mode", "data[].environment_id", "data[].environment"},
         .Permission = "projects.view"},
        {.Method = "POST",
         .Path = "/projects/{project}/bindings",
         .Request = {"binding_id", "env_prefix", "credentials", "environment", "binding", "binding.name",
                     "binding.type", "binding.plan", "binding.settings", "binding.values"},
         .Response = prefix("data.", a),
         .Status = 201,
         .Sources = attach,
         .Capabilities = {"data.credential_mode", "data.environment_id", "data.environment"},
         .Permission = "env.edit",
         .FreeForm = {"binding.settings", "binding.values"}},
        {.Method = "PATCH",
         .Path = "/projects/{project}/bindings/{attachment}",
         .Request = {"env_prefix", "credentials"},
         .Response = prefix("data.", a),
         .Sources = bindings,
         .Capabilities = {"data.credential_mode"},
         .Permission = "env.edit"},
        {.Method = "DELETE",
         .Path = "/projects/{project}/bindings/{attachment}",
         .Response = {"message"},
         .Permission = "env.edit"},
    });
}

}  // namespace zelk::api
