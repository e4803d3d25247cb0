// Registry rows of a region's lifecycle and of Knative on a region.
#include "api/contract.hpp"

namespace zelk::api {

namespace {

// The full region record: the row's members, then the detail's, the DNS instruction by member.
const Fields& regionDetailFields() {
    // Joined once, on the first call, from the shared region row and the members below, so a name
    // added to regionFields() arrives here without a second edit. The names stay bare because they
    // are used in two ways: as the whole answer when a region is created or updated, and under
    // "region." in the answers of other operations. "server_url" is thus sent either as
    // "server_url" or as "region.server_url".
    static const Fields f = cat({
        regionFields(),
        {"server_url", "has_kubeconfig", "is_synced", "cluster_status", "cluster_status_message",
         "knative_status_message", "knative_status_checked_at", "faas_cpu_overcommit",
         "faas_memory_overcommit", "selected_workers", "worker_count", "knative_settings", "redis_mode",
         "knative_redis_status", "redis_address", "knative_redis_status_message", "external_ip",
         "dns_instruction.wildcard", "dns_instruction.type", "dns_instruction.target",
         "function_tls_mode", "function_tls_expires_at", "knative_operator_status",
         "knative_operator_status_message", "knative_operator_namespace", "knative_serving_status",
         "knative_serving_status_message", "knative_serving_namespace", "has_serving", "registry_mode",
         "registry_address", "registry_storage_type", "registry_status", "registry_status_message",
         "registry_namespace", "has_registry", "region_demo_status", "sandbox_wasm_status",
         "migration_status", "migration_started_at", "migration_old_ip", "is_migrating"},
    });
    return f;
}

// One node as given both by the preview, which works from a posted kubeconfig, and by the listing
// of an existing region. Both rows use the same prefixed list, so a change here alters the two
// answers together.
const Fields& nodeFields() {
    static const Fields f = {"name", "status", "cpu_m", "memory_mb", "available_cpu_m",
                             "available_memory_mb", "is_selected", "labels"};
    return f;
}

}  // namespace

void appendRegionsContract(std::vector<Endpoint>& rows) {
    // Binding a reference is fine here, as the list is a function-local static that outlives this
    // call. The create and update rows use it without a prefix.
    const Fields& region = regionDetailFields();
    // The common answer of the install, upgrade and uninstall rows: a top-level "message" and the
    // complete region under "region.". Any field added to the region record therefore widens all
    // of these answers.
    const Fields operation = cat({{"message"}, prefix("region.", region)});
    // Extends the operation answer, so it must be declared after it. Only the separate operator
    // and serving installs use it; the combined install answers without "adopted".
    const Fields adopted = cat({{"adopted"}, operation});
    const Fields nodes = prefix("nodes[].", nodeFields());
    // The choice between the two permissions does not simply follow the HTTP method: reading the
    // kubeconfig is a GET but needs the manage permission, while the status, namespace, version
    // and node reads need only view. Check this when copying a row.
    const std::string_view manage = "regions.manage";
    const std::string_view view = "regions.view";

    // Rows without a region in the path, such as the node and storage class previews, take the
    // kubeconfig in the request instead. That is also what separates "check-namespace-preview", a
    // POST with kubeconfig and name, from "check-namespace", a GET on a stored region with name in
    // the query. The placeholder is "{region}" for update and delete but "{knativeRegion}" in the
    // other paths that have one. "storageClasses[]" is spelled in camel case, unlike its
    // neighbours, and the names must match the answer exactly.
    rows.insert(rows.end(), {
        {.Method = "POST",
         .Path = "/knative-regions",
         .Request = {"name", "kubeconfig", "nodes", "is_active", "redis_mode", "redis_address",
                     "redis_password", "prometheus_url", "loki_url", "loki_org_id"},
         .Response = region,
         .Status = 201,
         .Permission = manage},
        {.Method = "PUT",
         .Path = "/knative-regions/{region}",
         .Request = {"kubeconfig", "region_status"},
         .Response = region,
         .Permission = manage},
        {.Method = "DELETE", .Path = "/knative-regions/{region}", .Status = 204, .Permission = manage},
        {.Method = "GET", .Path = "/knative-regions/{knativeRegion}/kubeconfig", .Permission = manage},
        {.Method = "PUT",
         .Path = "/knative-regions/{knativeRegion}/settings",
         .Request = {"request_timeout", "agent_ws_url", "cert_manager_cluster_issuer",
                     "cert_manager_issuer_mode", "cert_manager_acme_email", "ingress_trusted_ips",
                     "internal_auth"},
         .Response = cat({{"message", "settings"}, prefix("region.", region)}),
         .Permission = manage},
        {.Method = "POST",
         .Path = "/knative-regions/validate-kubeconfig",
         .Request = {"kubeconfig"},
         .Response = {"valid", "version", "kubeconfig"},
         .Permission = manage},
        {.Method = "POST",
         .Path = "/knative-regions/preview-nodes",
         .Request = {"kubeconfig"},
         .Response = nodes,
         .Permission = manage},
        {.Method = "POST",
         .Path = "/knative-regions/preview-storage-classes",
         .Request = {"kubeconfig"},
         .Response = {"storageClasses[].name", "storageClasses[].is_default"},
         .Permission = manage},
        {.Method = "POST",
         .Path = "/knative-regions/check-namespace-preview",
         .Request = {"kubeconfig", "name"},
         .Response = {"exists"},
         .Permission = manage},
        {.Method = "GET",
         .Path = "/knative-regions/{knativeRegion}/knative-status",
         .Query = {"force"},
         .Response = cat({{"status", "message", "details"}, prefix("region.", region)}),
         .Permission = view},
        {.Method = "GET",
         .Path = "/knative-regions/{knativeRegion}/component-status",
         .Response = cat({prefix("operator.", {"status", "message", "namespace"}),
                          prefix("serving.", {"status", "message", "namespace", "ingress_class", "version"}),
                          prefix("region.", region)}),
         .Permission = view},
        {.Method = "POST",
         .Path = "/knative-regions/{knativeRegion}/install-knative",
         .Response = operation,
         .Permission = manage},
        {.Method = "POST",
         .Path = "/knative-regions/{knativeRegion}/install-operator",
         .Request = {"namespace"},
         .Response = adopted,
         .Permission = manage},
        {.Method = "POST",
         .Path = "/knative-regions/{knativeRegion}/install-serving",
         .Request = {"namespace", "version"},
         .Response = adopted,
         .Permission = manage},
        {.Method = "POST",
         .Path = "/knative-regions/{knativeRegion}/upgrade-serving",
         .Request = {"version"},
         .Response = operation,
         .Permission = manage},
        {.Method = "POST",
         .Path = "/knative-regions/{knativeRegion}/uninstall-knative",
         .Request = {"remove_traefik"},
         .Response = operation,
         .Permission = manage},
        {.Method = "POST",
         .Path = "/knative-regions/{knativeRegion}/uninstall-operator",
         .Response = operation,
         .Permission = manage},
        {.Method = "POST",
         .Path = "/knative-regions/{knativeRegion}/uninstall-serving",
         .Request = {"remove_traefik"},
         .Response = operation,
         .Permission = manage},
        {.Method = "POST",
         .Path = "/knative-regions/{knativeRegion}/detect-components",
         .Response = cat({{"operator.adopted", "operator.namespace", "serving.adopted", "serving.namespace"},
                          prefix("region.", region)}),
         .Permission = manage},
        {.Method = "GET",
         .Path = "/knative-regions/{knativeRegion}/check-namespace",
         .Query = {"name"},
         .Response = {"exists"},
         .Permission = view},
        {.Method = "GET",
         .Path = "/knative-regions/{knativeRegion}/compatible-versions",
         .Response = {"versions"},
         .Permission = view},
        {.Method = "GET", .Path = "/knative-regions/{knativeRegion}/nodes", .Response = nodes, .Permission = view},
        {.Method = "POST",
         .Path = "/knative-regions/{knativeRegion}/workers",
         .Request = {"nodes"},
         .Response = cat({{"total_cpu_m", "total_memory_mb"}, operation}),
         .Permission = manage},
    });
}

}  // namespace zelk::api
