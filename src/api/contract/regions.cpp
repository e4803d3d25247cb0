// Registry rows of regions: a region's lifecycle, Knative, nodes, Redis, the image registry and
// its background setup, migration, function TLS, Skupper, capacity, demo projects, and the
// WebAssembly and cert-manager requests of the region add-ons.
#include "api/contract/contract.hpp"

namespace zelk::api {

namespace {

// The full region record: the row's members, then the detail's, the DNS instruction by member.
const Fields& regionDetailFields() {
    // A function-local static is built on the first call, in a thread-safe way, and then reused.
    // Calling regionFields() here rather than in a namespace-scope variable also avoids depending
    // on the order in which source files initialise their globals.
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
    // The reference stays valid until the program ends because it names a static, so callers may
    // keep it without copying.
    return f;
}

// Names of one node, without the list they sit in. The caller adds "nodes[].", and the same result
// serves both the preview made from a kubeconfig and the node list of an existing region.
const Fields& nodeFields() {
    // Totals and available amounts are separate names with the unit in the suffix, cpu_m and
    // memory_mb, so a changed unit would need a changed name in both pairs.
    static const Fields f = {"name", "status", "cpu_m", "memory_mb", "available_cpu_m",
                             "available_memory_mb", "is_selected", "labels"};
    return f;
}

// Builds the capacity record from one list of measures applied to two resources, which keeps the
// CPU and memory halves identical in shape. The names come back without the "data." that the
// capacity rows put in front.
const Fields& capacityFields() {
    // Must be declared before the list below, whose initializer reads it. A measure added here
    // appears twice in the result, once for each resource.
    static const Fields measures = {"capacity",    "always_on_used", "always_on_available", "faas_overcommit",
                                    "faas_budget", "faas_used",      "faas_available",      "utilization"};
    // Three plain names plus eight measures under each of two prefixes make 3 + 8 + 8 = 19 names.
    // "utilization", for instance, yields "cpu_m.utilization" and "memory_mb.utilization". The two
    // overcommit settings stay at the top level under the same names the capacity PUT accepts,
    // while the measure faas_overcommit sits inside each resource.
    static const Fields f = cat({{"region_id", "faas_cpu_overcommit", "faas_memory_overcommit"},
                                 prefix("cpu_m.", measures), prefix("memory_mb.", measures)});
    return f;
}

}  // namespace

// Stands outside the unnamed namespace, so unlike the three helpers above it has external linkage
// and other source files can call it. Here it fills the answer of the wasm GET row; the POST and
// DELETE rows on that path answer with the region operation instead.
const Fields& wasmFields() {
    // The same short names occur at several levels and mean separate fields: "nodes" and "shims"
    // at the top, "cluster.installer.shims" for the installer, and "cluster.nodes[].shims" for one
    // node. The total is 13 plain names, 6 per available shim and 8 per cluster node, 27 in all.
    // Moving a name between the groups changes its full path.
    static const Fields f = cat({
        {"status", "message", "shims", "nodes", "spin_runtime", "warning", "can_manage", "cluster_error",
         "cluster.runtime_classes", "cluster.knative_features_to_enable", "cluster.installer.desired",
         "cluster.installer.ready", "cluster.installer.shims"},
        prefix("available_shims[].", {"id", "name", "version", "runtime_class", "handler", "description"}),
        prefix("cluster.nodes[].",
               {"name", "arch", "flavor", "runtime_version", "eligible", "reason", "target", "shims"}),
    });
    return f;
}

// Also has external linkage, like wasmFields(). It describes only the cert-manager GET answer,
// since the rows that install or remove the add-on return the region operation, and the
// ca-certificate row declares no response fields.
const Fields& certManagerFields() {
    // Every path is written out in full here because the groups differ in their members. Names
    // repeat on purpose across levels, so "version" and "namespace" are distinct from
    // "cluster.version" and "cluster.namespace". Note that "cluster_error" is a top-level name
    // with an underscore, not a member of "cluster.".
    static const Fields f = {
        "status", "message", "managed", "version", "namespace", "chart_version", "install_enabled",
        "issuer.name", "issuer.kind", "issuer.source", "issuer_mode", "plan.kind", "plan.reason", "acme.email",
        "acme.email_source", "acme.server", "acme.public", "acme.public_reason", "domains.available",
        "domains.status", "domains.issuer", "domains.kind", "domains.reason", "domains.ca", "can_manage",
        "cluster.present", "cluster.zelk", "cluster.namespace", "cluster.version", "cluster.available",
        "cluster.drift", "cluster.issuer_exists", "cluster.issuer_ready", "cluster.issuer_message",
        "cluster.ca_available", "cluster.domain_certificates", "cluster_error",
    };
    return f;
}

// Composes the shared field lists first, then appends 57 rows in one insert, leaving earlier
// entries of the list in place. The locals below build on each other, so their order matters:
// region feeds operation, which feeds adopted, and registry feeds setupInput. Editing one of them
// changes every row that uses it.
void appendRegionsContract(std::vector<Endpoint>& rows) {
    // Bound by reference to the static list, so nothing is copied here. Create, update and
    // registry removal answer with these names unprefixed; most other changes nest them under
    // "region.".
    const Fields& region = regionDetailFields();
    // The usual answer to a change: a message beside the whole region. A detail name such as
    // "server_url" becomes "region.server_url", and a dotted one such as "dns_instruction.type"
    // becomes "region.dns_instruction.type".
    const Fields operation = cat({{"message"}, prefix("region.", region)});
    // Used by install-operator and install-serving only. It puts one more top-level name ahead of
    // the operation answer; detect-components reports its adoption per component instead, as
    // "operator.adopted" and "serving.adopted".
    const Fields adopted = cat({{"adopted"}, operation});
    // Turns "cpu_m" into "nodes[].cpu_m", the bracket pair marking an element of a list. The
    // workers row is separate: it takes "nodes" as a request field and answers with totals and the
    // region.
    const Fields nodes = prefix("nodes[].", nodeFields());
    // Input for creating a region without registry settings. It is close to setupInput but not a
    // subset of it, because "is_active" is accepted only here; a field meant for both ways of
    // creating a region has to be added to both lists.
    const Fields createInput = {"name",          "kubeconfig", "nodes",    "is_active",  "redis_mode",
                                "redis_address", "redis_password", "prometheus_url", "loki_url", "loki_org_id"};
    // One flat list covering the PVC, S3 and external variants together, with nothing here to say
    // which names belong to which mode. It is the whole request of the registry POST row and the
    // middle part of setupInput. The spelling is mixed, "pvc_config.storageClass" beside
    // "s3_config.access_key", and has to be kept exactly.
    const Fields registry = {"registry_mode",        "storage_type",       "pvc_config.storageClass",
                             "pvc_config.size",      "s3_config.endpoint", "s3_config.bucket",
                             "s3_config.region",     "s3_config.access_key", "s3_config.secret_key",
                             "external_address",     "external_username",  "external_password"};
    // Adds up to 3 + 12 + 6 = 21 names. Both start and retry declare this full list, so a retry
    // may carry the same fields as the first request, and a registry field added above reaches
    // both rows through here.
    const Fields setupInput = cat({{"name", "kubeconfig", "nodes"}, registry,
                                   {"redis_mode", "redis_address", "redis_password", "prometheus_url", "loki_url",
                                    "loki_org_id"}});
    // Shared by start and retry, which both declare 202. The retry and status paths each take a
    // {token} in the URL, and progress is described by the status row's own fields, among them
    // "phase" and "region_id".
    const Fields setupAnswer = {"setup_token", "setup_id"};
    // Common to the three registry tests, PVC, S3 and external. The Redis test does not use it, as
    // that row declares "reachable" in place of "success".
    const Fields testAnswer = {"success", "message"};
    // Puts the 19 capacity names under "data.", giving for example "data.cpu_m.faas_used". The GET
    // row uses the list as it is; the PUT row adds "message" in front, which stays outside
    // "data.".
    const Fields capacity = prefix("data.", capacityFields());
    // Covers the rows that change a region and also the checks that take a kubeconfig before one
    // exists. The kubeconfig GET uses it as well, so that read needs more than the view
    // permission.
    const std::string_view manage = "regions.manage";
    // Used on GET rows only, and on every GET row here except the kubeconfig one.
    const std::string_view view = "regions.view";
    // Guards the registry POST and DELETE and the three registry tests. Starting or retrying a
    // setup spells out "regions.manage+registry.manage" as its own literal, so renaming a
    // permission here does not reach those two rows.
    const std::string_view registryManage = "registry.manage";
    // Applies to the POST and DELETE rows of wasm; reading the same path needs only the view
    // permission.
    const std::string_view sandboxManage = "sandbox.manage";

    // The numbers in the group comments below are the 1-based positions of the next row in this
    // list: 24 rows precede the Redis group, so it starts at 25. Adding or removing a row shifts
    // each later number. Only the four cert-manager rows at the end are Optional. The
    // migration-status row keeps "projects[].environment" in Capabilities, apart from the other
    // project names in Response. Two rows call the path parameter {region}, the others
    // {knativeRegion}, so a search by path needs both.
    rows.insert(rows.end(), {
        {.Method = "POST",
         .Path = "/knative-regions",
         .Request = createInput,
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
         .Path = "/knative-regions/{knativeRegion}/monitoring",
         .Request = {"prometheus_url", "loki_url", "loki_org_id"},
         .Response = operation,
         .Permission = manage},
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
        // 25: Redis
        {.Method = "GET",
         .Path = "/knative-regions/{knativeRegion}/redis-status",
         .Response = {"redis_mode", "knative_redis_status", "redis_address", "knative_redis_status_message",
                      "has_redis"},
         .Permission = view},
        {.Method = "POST",
         .Path = "/knative-regions/{knativeRegion}/test-redis",
         .Request = {"address", "password"},
         .Response = {"reachable", "message"},
         .Permission = manage},
        {.Method = "POST",
         .Path = "/knative-regions/{knativeRegion}/redis",
         .Request = {"mode", "address", "password"},
         .Response = operation,
         .Status = 202,
         .Permission = manage},
        {.Method = "DELETE", .Path = "/knative-regions/{knativeRegion}/redis", .Response = operation, .Permission = manage},
        // 29: the image registry and its background setup
        {.Method = "GET",
         .Path = "/knative-regions/{knativeRegion}/registry-status",
         .Response = {"registry_mode", "registry_address", "registry_status", "registry_status_message",
                      "has_registry"},
         .Permission = view},
        {.Method = "DELETE", .Path = "/knative-regions/{knativeRegion}/registry", .Response = region, .Permission = registryManage},
        {.Method = "POST",
         .Path = "/knative-regions/{knativeRegion}/registry",
         .Request = registry,
         .Response = operation,
         .Status = 202,
         .Permission = registryManage},
        {.Method = "POST",
         .Path = "/registry-setup/start",
         .Request = setupInput,
         .Response = setupAnswer,
         .Status = 202,
         .Permission = "regions.manage+registry.manage"},
        {.Method = "POST",
         .Path = "/registry-setup/{token}/retry",
         .Request = setupInput,
         .Response = setupAnswer,
         .Status = 202,
         .Permission = "regions.manage+registry.manage"},
        {.Method = "GET",
         .Path = "/registry-setup/{token}/status",
         .Response = {"status", "phase", "message", "region_id", "address"},
         .Permission = view},
        {.Method = "POST",
         .Path = "/registry-setup/test-pvc",
         .Request = {"kubeconfig", "storageClass", "size", "namespace"},
         .Response = testAnswer,
         .Permission = registryManage},
        {.Method = "POST",
         .Path = "/registry-setup/test-s3",
         .Request = cat({{"kubeconfig"},
                         prefix("s3_config.", {"endpoint", "bucket", "region", "access_key", "secret_key"}),
                         {"namespace"}}),
         .Response = testAnswer,
         .Permission = registryManage},
        {.Method = "POST",
         .Path = "/registry-setup/test-external",
         .Request = {"kubeconfig", "url", "username", "password", "namespace"},
         .Response = testAnswer,
         .Permission = registryManage},
        // 38: migration
        {.Method = "POST",
         .Path = "/knative-regions/{knativeRegion}/migrate",
         .Request = {"kubeconfig", "data_location"},
         .Response = {"message", "status"},
         .Permission = manage},
        {.Method = "GET",
         .Path = "/knative-regions/{knativeRegion}/migration-status",
         .Response = cat({{"migration_status", "migration_started_at", "migration_old_ip", "current_ip",
                           "is_migrating"},
                          prefix("projects[].", {"organization", "project_id", "project", "outcome", "version",
                                                 "deployment_status", "message"})}),
         .Capabilities = {"projects[].environment"},
         .Permission = view},
        {.Method = "POST", .Path = "/knative-regions/{knativeRegion}/complete-migration", .Response = {"message"}, .Permission = manage},
        {.Method = "POST", .Path = "/knative-regions/{knativeRegion}/complete-domain-migration", .Response = operation, .Permission = manage},
        {.Method = "POST", .Path = "/knative-regions/{knativeRegion}/rollback-migration", .Response = {"message"}, .Permission = manage},
        // 43: function TLS
        {.Method = "PUT",
         .Path = "/knative-regions/{knativeRegion}/function-tls",
         .Request = {"mode", "certificate", "privateKey", "replace_existing"},
         .Response = operation,
         .Permission = manage},
        {.Method = "DELETE", .Path = "/knative-regions/{knativeRegion}/function-tls", .Response = operation, .Permission = manage},
        // 45: Skupper and capacity
        {.Method = "GET",
         .Path = "/knative-regions/{knativeRegion}/skupper",
         .Response = prefix("data.", {"available", "api_version", "namespace", "site.name", "site.status",
                                      "site.message"}),
         .Permission = view},
        {.Method = "POST",
         .Path = "/knative-regions/{knativeRegion}/skupper/site",
         .Response = prefix("data.", {"name", "status", "message"}),
         .Permission = manage},
        {.Method = "GET", .Path = "/knative-regions/{knativeRegion}/capacity", .Response = capacity, .Permission = view},
        {.Method = "PUT",
         .Path = "/knative-regions/{knativeRegion}/capacity",
         .Request = {"faas_cpu_overcommit", "faas_memory_overcommit"},
         .Response = cat({{"message"}, capacity}),
         .Permission = manage},
        // 49: demo projects
        {.Method = "POST", .Path = "/knative-regions/{knativeRegion}/demo-projects", .Response = {"region_demo_status"}, .Permission = manage},
        {.Method = "DELETE", .Path = "/knative-regions/{knativeRegion}/demo-projects", .Response = {"region_demo_status"}, .Permission = manage},
        // 51: the WebAssembly and cert-manager add-ons
        {.Method = "GET", .Path = "/knative-regions/{knativeRegion}/wasm", .Query = {"cluster"}, .Response = wasmFields(), .Permission = view},
        {.Method = "POST",
         .Path = "/knative-regions/{knativeRegion}/wasm",
         .Request = {"shims", "nodes"},
         .Response = cat({{"warning"}, operation}),
         .Status = 202,
         .Permission = sandboxManage},
        {.Method = "DELETE", .Path = "/knative-regions/{knativeRegion}/wasm", .Response = operation, .Status = 202, .Permission = sandboxManage},
        {.Method = "GET",
         .Path = "/knative-regions/{knativeRegion}/cert-manager",
         .Query = {"cluster"},
         .Response = certManagerFields(),
         .Optional = true,
         .Permission = view},
        {.Method = "POST",
         .Path = "/knative-regions/{knativeRegion}/cert-manager",
         .Response = operation,
         .Status = 202,
         .Optional = true,
         .Permission = manage},
        {.Method = "DELETE",
         .Path = "/knative-regions/{knativeRegion}/cert-manager",
         .Response = operation,
         .Status = 202,
         .Optional = true,
         .Permission = manage},
        {.Method = "GET", .Path = "/knative-regions/{knativeRegion}/cert-manager/ca-certificate", .Optional = true, .Permission = view},
    });
}

}  // namespace zelk::api
