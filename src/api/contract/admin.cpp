// Registry rows of region administration: the add-ons tracing, data services, sandbox
// runtimes, supply chain, GPU support and model storage, then the GPU quota of AI models and
// the git provider changes.
#include "api/contract/contract.hpp"

namespace zelk::api {

namespace {

// Names are bare here; appendAdminContract puts "data." before them once and shares the result
// among the GET, PUT and install rows, so a name added here changes all three answers. The answer
// lists export_header_names, while the PUT request takes export_headers: the two are different
// names and must not be merged.
const Fields& tracingFields() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The other field functions here use the same pattern, which also lets one list be
    // built from another without depending on the order of initialization.
    static const Fields f = {
        "region_id",       "mode",          "status",          "status_message",   "tempo_url",
        "tempo_otlp_endpoint", "tempo_org_id", "export_endpoint", "export_header_names", "knative_sample_rate",
        "retention_hours", "installed_at",  "queryable",       "accepts_spans",
    };
    return f;
}

// The fields of one data service, relative to that service. The list is used three times, under
// kv, object and postgres, so "health.state" here becomes "data.services.kv.health.state" and its
// two siblings. A field that only one service has would have to be added in appendAdminContract
// instead, or it would be listed for the other two as well.
const Fields& dataServiceFields() {
    static const Fields f = {
        "service", "installed", "mode", "status", "status_message", "config", "bindings_count", "updated_at",
        "health.state", "health.message",
    };
    return f;
}

// This list serves twice: as it stands it is the request of the supply-chain PUT, and it also
// opens the answer list in supplyChainFields. A name added here is therefore declared both as
// accepted and as returned; one that is only returned belongs in supplyChainFields.
const Fields& supplyChainSettingFields() {
    static const Fields f = {
        "sbom_enabled",      "scan_enabled",       "scan_external_images", "rescan_interval_hours",
        "scanner_db_mode",   "scanner_db_source",  "gate_mode",            "gate_max_critical",
        "gate_max_high",     "gate_only_fixable",  "gate_require_scan",    "signing_enabled",
        "verify_on_deploy",  "attest_enabled",     "admission_mode",       "admission_require_sbom",
        "admission_exempt_images", "caas_policy",  "caas_allowed_registries", "caas_trusted_keys",
        "data_location",
    };
    return f;
}

// The settings followed by the names that appear only in answers. With "data." in front, the list
// is the answer of seven rows: reading and changing the settings, making a signing key, dropping
// the retired ones, refreshing the scanner database, and setting or removing admission.
const Fields& supplyChainFields() {
    // The inner call completes the settings list before it is joined here. The "[]" marks the
    // elements of a list, so "signing_retired_keys[].fingerprint" names a member of each retired
    // key.
    static const Fields f = cat({
        supplyChainSettingFields(),
        {"knative_region_id", "scanner_db_status", "scanner_db_updated_at", "scanner_db_refreshed_at",
         "scanner_db_message", "signing_status", "signing_public_key", "signing_key_fingerprint",
         "signing_key_created_at", "signing_retired_keys[].fingerprint", "signing_retired_keys[].public_key",
         "signing_retired_keys[].retired_at", "signing_message", "admission_status", "admission_message",
         "updated_by", "region.id", "region.name", "region.has_registry", "region.registry_mode",
         "region.project_namespace", "scanner_db_repository", "scanner_db_default_source", "supply_chain_namespace",
         "can_manage"},
    });
    return f;
}

// Used at two depths: the GET row takes the names as they are, while install and uninstall nest
// them under "gpu.". The settings PUT spells out its own short answer by hand, so a change here
// does not reach that row.
const Fields& gpuFields() {
    // The prefixes keep equal names of different groups apart: "gpu_nodes" appears as
    // "settings.gpu_nodes" and as "summary.gpu_nodes". They also stack, so "products[].count"
    // becomes "summary.products[].count" here and "gpu.summary.products[].count" in gpuAnswer.
    static const Fields f = cat({
        {"mode", "status", "status_message", "detected_at", "allocation.total", "allocation.by_node"},
        prefix("settings.", {"time_slicing_replicas", "runtime_class", "runtime_class_choice", "gvisor_nvproxy",
                             "operator_driver", "operator_toolkit", "restrict_to_gpu_nodes", "gpu_nodes"}),
        prefix("summary.", {"gpu_nodes", "total", "allocatable", "allocated", "available", "products[].product",
                            "products[].memory_mb", "products[].count", "products[].allocatable",
                            "products[].nodes", "hardware_without_plugin"}),
        prefix("nodes[].", {"name", "ready", "product", "memory_mb", "count", "capacity", "allocatable", "allocated",
                            "replicas", "compute_capability", "driver_version", "cuda_version", "has_device_plugin",
                            "hardware_detected", "taints"}),
        {"sandbox.faas.runtime_class", "sandbox.faas.gpu", "sandbox.faas.message"},
    });
    return f;
}

// The GET and PUT rows both answer with these names at the top level, without "data.". The PUT
// request accepts only storage_class, size_gi and access_mode; the other four names are only
// returned.
const Fields& modelStorageFields() {
    static const Fields f = {"storage_class", "size_gi", "access_mode", "pvc_name", "status", "message", "capacity"};
    return f;
}

// The PUT row takes this list as it is, and the POST row puts "type" before it, so the type is
// given at creation and is not part of an update. Adding "type" here would list it twice for POST
// and allow it in PUT.
const Fields& gitProviderInputFields() {
    static const Fields f = {"name",      "base_url",      "api_url", "is_enabled",  "client_id",
                             "client_secret", "app_id",    "app_slug", "private_key", "webhook_secret"};
    return f;
}

}  // namespace

// Defined outside the unnamed namespace, so other source files can use the list too, and a change
// here reaches them. The client_secret, private_key and webhook_secret of the input have no entry
// of their own; the answer has the flags has_client_secret, has_private_key and has_webhook_secret
// in their place.
const Fields& gitProviderFields() {
    static const Fields f = {
        "id",        "type",      "name",          "base_url",          "api_url",         "web_url",
        "app_id",    "app_slug",  "client_id",     "is_enabled",        "configured",      "connect_modes",
        "has_client_secret", "has_private_key", "has_webhook_secret", "links_count",  "urls", "created_at",
    };
    return f;
}

// Adds the rows after those already in the table and leaves these untouched. Nothing checks for
// rows that are already there, so a second call on the same table would add the whole set again.
// The lists shared by several rows are prepared first, then everything goes in with one insert.
void appendAdminContract(std::vector<Endpoint>& rows) {
    // "mode" becomes "data.mode" here. Names that a row adds afterwards with cat get no prefix,
    // which is why the PUT row writes "202:data.status" in full and the install row's "message"
    // stays at the top level.
    const Fields tracing = prefix("data.", tracingFields());
    const Fields supplyChain = prefix("data.", supplyChainFields());
    // Shared by install and uninstall: "message" stands beside the "gpu" object, not inside it, so
    // it is joined after the prefix is applied.
    const Fields gpuAnswer = cat({{"message"}, prefix("gpu.", gpuFields())});
    // The answer of both creating and changing a provider; the DELETE row has status 204 and lists
    // no answer fields.
    const Fields provider = prefix("data.", gitProviderFields());
    // The parent "data.services" is listed along with the members of each service. The changing
    // rows need no such list, because their path has a {service} placeholder; a further service
    // would take another prefix line here but no new row.
    const Fields dataServices = cat({
        {"data.region_id", "data.namespace", "data.services", "data.region_redis.mode", "data.region_redis.status",
         "data.region_redis.has_password", "abilities.manage"},
        prefix("data.services.kv.", dataServiceFields()),
        prefix("data.services.object.", dataServiceFields()),
        prefix("data.services.postgres.", dataServiceFields()),
    });
    // These are lists of one entry, named so that rows sharing them cannot drift apart. A row that
    // names none, such as the tracing DELETE or sandbox-status, keeps the default of Endpoint.
    const Fields tracingSrc = {"server/observability/tracing"};
    const Fields dataSrc = {"server/regions/data_services"};
    const Fields sandboxSrc = {"server/regions/sandbox"};
    const Fields scSrc = {"server/supply_chain/settings"};
    const Fields keySrc = {"server/supply_chain/signing"};
    // Used by the two rows that set and remove admission; the preview row lists no sources.
    const Fields admissionSrc = {"server/supply_chain/admission"};
    const Fields gpuSrc = {"server/regions/gpu"};
    const Fields storageSrc = {"server/models/storage"};
    const Fields providerSrc = {"server/git/providers"};
    // The view refers to a string literal, which lives as long as the program, so it stays valid
    // after this function returns. The supply-chain rows that change something use it, and so does
    // the admission preview, although that is a GET; the other reads ask for "regions.view".
    constexpr std::string_view scManage = "regions.supply_chain.manage";

    // Designated initializers must follow the order in which Endpoint declares its members, so a
    // new member has to be placed accordingly in each row that sets it. Members left out keep
    // their defaults: only rows whose status is 201, 202 or 204 spell it out. The elements of an
    // initializer list are const and so are copied into the table, which lets the local lists
    // above end with this function. In the tracing PUT row, "export_headers" stands in both
    // Request and FreeForm, so renaming it means changing both.
    rows.insert(rows.end(), {
        // Tracing of a region.
        {.Method = "GET", .Path = "/observability/regions/{knativeRegion}/tracing", .Response = tracing,
         .Sources = tracingSrc, .Permission = "regions.view"},
        {.Method = "PUT",
         .Path = "/observability/regions/{knativeRegion}/tracing",
         .Request = {"mode", "tempo_url", "tempo_otlp_endpoint", "tempo_org_id", "export_endpoint", "export_headers",
                     "knative_sample_rate", "retention_hours", "install"},
         .Response = cat({tracing, {"202:message", "202:data.status"}}),
         .Sources = tracingSrc,
         .Permission = "regions.observability.manage",
         .FreeForm = {"export_headers"}},
        {.Method = "POST", .Path = "/observability/regions/{knativeRegion}/tracing/install",
         .Response = cat({tracing, {"message"}}), .Status = 202, .Sources = tracingSrc,
         .Permission = "regions.observability.manage"},
        {.Method = "DELETE", .Path = "/observability/regions/{knativeRegion}/tracing", .Response = {"message"},
         .Status = 202, .Permission = "regions.observability.manage"},
        // Data services.
        {.Method = "GET", .Path = "/knative-regions/{knativeRegion}/data-services", .Query = {"live"},
         .Response = dataServices, .Sources = dataSrc, .Permission = "regions.view|bindings.view"},
        {.Method = "POST",
         .Path = "/knative-regions/{knativeRegion}/data-services/{service}",
         .Request = {"mode", "maxmemory_mb", "storage", "provider", "endpoint", "region", "path_style", "vendor",
                     "bucket_prefix", "admin_endpoint", "admin_token", "access_key_id", "secret_access_key",
                     "instances", "backups"},
         .Response = {"message", "data.service", "data.status", "data.mode"},
         .Status = 202,
         .Sources = dataSrc,
         .Permission = "regions.data_services.manage"},
        {.Method = "DELETE", .Path = "/knative-regions/{knativeRegion}/data-services/{service}",
         .Response = {"message", "data.service", "data.status"}, .Status = 202, .Sources = dataSrc,
         .Permission = "regions.data_services.manage"},
        // Sandbox runtimes.
        {.Method = "GET", .Path = "/knative-regions/{knativeRegion}/sandbox-status",
         .Response = {"kata.status", "kata.message", "kata.hypervisor", "gvisor.status", "gvisor.message",
                      "mapping.xaas", "mapping.faas", "mapping.caas", "mapping.build"},
         .Permission = "regions.view"},
        {.Method = "GET", .Path = "/knative-regions/{knativeRegion}/kata-shims", .Query = {"refresh"},
         .Response = {"shims", "kvm.state", "kvm.nodes", "kvm.kvm_nodes", "kvm.checked", "kvm.probing", "warning",
                      "fc_warning", "devmapper.default_pool_gb", "devmapper.min_pool_gb", "devmapper.max_pool_gb"},
         .Sources = sandboxSrc, .Permission = "regions.view"},
        {.Method = "POST", .Path = "/knative-regions/{knativeRegion}/install-sandbox",
         .Request = {"runtime", "hypervisors", "devmapper_pool_gb"}, .Response = {"message", "warning"},
         .Status = 202, .Sources = sandboxSrc, .Permission = "sandbox.manage"},
        {.Method = "POST", .Path = "/knative-regions/{knativeRegion}/uninstall-sandbox", .Request = {"runtime"},
         .Response = {"message"}, .Permission = "sandbox.manage"},
        {.Method = "PUT", .Path = "/knative-regions/{knativeRegion}/sandbox-mapping",
         .Request = {"sandbox_xaas_runtime", "sandbox_faas_runtime", "sandbox_caas_runtime", "sandbox_build_runtime"},
         .Response = {"message"}, .Permission = "sandbox.manage"},
        // Supply chain.
        {.Method = "GET", .Path = "/knative-regions/{knativeRegion}/supply-chain", .Response = supplyChain,
         .Sources = scSrc, .Permission = "regions.view"},
        {.Method = "PUT", .Path = "/knative-regions/{knativeRegion}/supply-chain",
         .Request = supplyChainSettingFields(), .Response = supplyChain, .Sources = scSrc, .Permission = scManage},
        {.Method = "POST", .Path = "/knative-regions/{knativeRegion}/supply-chain/signing-key",
         .Response = supplyChain, .Status = 202, .Sources = keySrc, .Permission = scManage},
        {.Method = "DELETE", .Path = "/knative-regions/{knativeRegion}/supply-chain/signing-key/retired",
         .Response = supplyChain, .Sources = keySrc, .Permission = scManage},
        {.Method = "POST", .Path = "/knative-regions/{knativeRegion}/supply-chain/scanner-db/refresh",
         .Response = supplyChain, .Status = 202, .Sources = scSrc, .Permission = scManage},
        {.Method = "POST", .Path = "/knative-regions/{knativeRegion}/supply-chain/admission", .Request = {"mode"},
         .Response = supplyChain, .Status = 202, .Sources = admissionSrc, .Permission = scManage},
        {.Method = "DELETE", .Path = "/knative-regions/{knativeRegion}/supply-chain/admission",
         .Response = supplyChain, .Status = 202, .Sources = admissionSrc, .Permission = scManage},
        {.Method = "GET", .Path = "/knative-regions/{knativeRegion}/supply-chain/admission/preview",
         .Response = prefix("data.", {"release", "chart", "chart_version", "namespace", "project_namespace",
                                      "namespace_label", "values", "no_match_policy", "policies"}),
         .Permission = scManage},
        {.Method = "GET", .Path = "/knative-regions/{knativeRegion}/supply-chain/public-key",
         .Permission = "regions.view"},
        {.Method = "GET", .Path = "/knative-regions/{knativeRegion}/supply-chain/runtime-images",
         .Response = cat({prefix("data[].", {"build_id", "runtime", "version", "status", "image"}),
                          prefix("data[].report.", {"id", "status", "image_ref", "scan_status", "sbom_status",
                                                    "signature_status", "counts.critical", "counts.high",
                                                    "counts.medium", "counts.low"})}),
         .Sources = scSrc, .Permission = "regions.view"},
        {.Method = "GET", .Path = "/knative-regions/{knativeRegion}/supply-chain/runtime-images/{report}/sbom",
         .Query = {"format"}, .Sources = scSrc, .Permission = "regions.view"},
        // GPU support.
        {.Method = "GET", .Path = "/knative-regions/{knativeRegion}/gpu", .Query = {"refresh"}, .Response = gpuFields(),
         .Sources = gpuSrc, .Permission = "regions.view"},
        {.Method = "POST", .Path = "/knative-regions/{knativeRegion}/gpu/install",
         .Request = {"mode", "time_slicing_replicas", "runtime_class", "operator_driver", "operator_toolkit",
                     "restrict_to_gpu_nodes", "gpu_nodes"},
         .Response = gpuAnswer, .Status = 202, .Sources = gpuSrc, .Permission = "regions.gpu.manage"},
        {.Method = "POST", .Path = "/knative-regions/{knativeRegion}/gpu/uninstall", .Response = gpuAnswer,
         .Status = 202, .Sources = gpuSrc, .Permission = "regions.gpu.manage"},
        {.Method = "PUT", .Path = "/knative-regions/{knativeRegion}/gpu/settings",
         .Request = {"time_slicing_replicas", "runtime_class", "gvisor_nvproxy", "restrict_to_gpu_nodes", "gpu_nodes"},
         .Response = {"message", "gpu.mode", "gpu.status", "gpu.status_message", "gpu.settings"},
         .Sources = gpuSrc, .Permission = "regions.gpu.manage"},
        // Model storage.
        {.Method = "GET", .Path = "/knative-regions/{knativeRegion}/model-storage", .Response = modelStorageFields(),
         .Sources = storageSrc, .Permission = "regions.view"},
        {.Method = "PUT", .Path = "/knative-regions/{knativeRegion}/model-storage",
         .Request = {"storage_class", "size_gi", "access_mode"}, .Response = modelStorageFields(),
         .Sources = storageSrc, .Permission = "regions.gpu.manage"},
        // GPU quota of AI models.
        {.Method = "GET", .Path = "/models/gpu-quota", .Query = {"knative_region_id"},
         .Response = {"quota", "used", "remaining"}, .Permission = "models.view"},
        {.Method = "PUT", .Path = "/tenants/{tenant}/regions/{region}/gpu-quota", .Request = {"gpu_quota"},
         .Response = {"tenant_id", "region_id", "gpu_quota"}, .Sources = {"server/models/gpu_quota"},
         .Optional = true, .Permission = "@platform"},
        // Git providers.
        {.Method = "POST", .Path = "/git-providers", .Request = cat({{"type"}, gitProviderInputFields()}),
         .Response = provider, .Status = 201, .Sources = providerSrc, .Permission = "git_providers.manage"},
        {.Method = "PUT", .Path = "/git-providers/{provider}", .Request = gitProviderInputFields(),
         .Response = provider, .Sources = providerSrc, .Permission = "git_providers.manage"},
        {.Method = "DELETE", .Path = "/git-providers/{provider}", .Status = 204,
         .Permission = "git_providers.manage"},
    });
}

}  // namespace zelk::api
