/*
 * Maps the region records to and from JSON, mostly through field tables that pair each key with a
 * member. RegionDetail, RegionNode and RegionClusterStatus declare only their fields and have
 * hand-written conversions, because each holds a free-form part whose shape may vary. Their
 * from_json functions remove that part from a copy, let rec::read fill the rest, then read the
 * part leniently, so an odd value there doesn't cost the caller the whole record. lastLogLine is a
 * separate helper that shortens multi-line status messages for errors.
 */
#include "api/regions/regions_types.hpp"

#include "api/value_text.hpp"
#include "util/text.hpp"
#include "util/json.hpp"

namespace zelk::api {

// These fields also belong to RegionDetail, whose table embeds Region; a key added here is
// therefore read and written at the top level of the full record as well.
ZELK_RECORD_DEFINE(Region, F("id", &Region::ID), F("name", &Region::Name),
                   F("is_active", &Region::IsActive), F("is_demo", &Region::IsDemo),
                   F("region_status", &Region::RegionStatus, OmitEmpty),
                   F("region_mode", &Region::RegionMode, OmitEmpty),
                   F("knative_status", &Region::KnativeStatus, OmitEmpty),
                   F("has_redis", &Region::HasRedis, OmitEmpty),
                   F("project_count", &Region::ProjectCount, OmitEmpty),
                   F("total_cpu_m", &Region::TotalCPUm, OmitEmpty),
                   F("total_memory_mb", &Region::TotalMemoryMB, OmitEmpty),
                   F("used_cpu_m", &Region::UsedCPUm, OmitEmpty),
                   F("used_memory_mb", &Region::UsedMemoryMB, OmitEmpty),
                   F("project_namespace", &Region::ProjectNamespace, OmitEmpty))
ZELK_RECORD_DEFINE(RegionDNSInstruction, F("wildcard", &RegionDNSInstruction::Wildcard),
                   F("type", &RegionDNSInstruction::Type, OmitEmpty),
                   F("target", &RegionDNSInstruction::Target, OmitEmpty))
ZELK_RECORD_FIELDS(RegionDetail, Embed(&RegionDetail::Region),
                   F("server_url", &RegionDetail::ServerURL, OmitEmpty),
                   F("has_kubeconfig", &RegionDetail::HasKubeconfig),
                   F("is_synced", &RegionDetail::IsSynced, OmitEmpty),
                   F("cluster_status", &RegionDetail::ClusterStatus, OmitEmpty),
                   F("cluster_status_message", &RegionDetail::ClusterStatusMessage, OmitEmpty),
                   F("knative_status_message", &RegionDetail::KnativeStatusMessage, OmitEmpty),
                   F("knative_status_checked_at", &RegionDetail::KnativeStatusCheckedAt, OmitEmpty),
                   F("faas_cpu_overcommit", &RegionDetail::FaaSCPUOvercommit, OmitEmpty),
                   F("faas_memory_overcommit", &RegionDetail::FaaSMemoryOvercommit, OmitEmpty),
                   F("selected_workers", &RegionDetail::SelectedWorkers),
                   F("worker_count", &RegionDetail::WorkerCount),
                   F("knative_settings", &RegionDetail::KnativeSettings, OmitEmpty),
                   F("redis_mode", &RegionDetail::RedisMode, OmitEmpty),
                   F("knative_redis_status", &RegionDetail::RedisStatus, OmitEmpty),
                   F("redis_address", &RegionDetail::RedisAddress, OmitEmpty),
                   F("knative_redis_status_message", &RegionDetail::RedisStatusMessage, OmitEmpty),
                   F("external_ip", &RegionDetail::ExternalIP, OmitEmpty),
                   F("dns_instruction", &RegionDetail::DNSInstruction, OmitEmpty),
                   F("function_tls_mode", &RegionDetail::FunctionTLSMode, OmitEmpty),
                   F("function_tls_expires_at", &RegionDetail::FunctionTLSExpiresAt, OmitEmpty),
                   F("knative_operator_status", &RegionDetail::OperatorStatus, OmitEmpty),
                   F("knative_operator_status_message", &RegionDetail::OperatorStatusMessage, OmitEmpty),
                   F("knative_operator_namespace", &RegionDetail::OperatorNamespace, OmitEmpty),
                   F("knative_serving_status", &RegionDetail::ServingStatus, OmitEmpty),
                   F("knative_serving_status_message", &RegionDetail::ServingStatusMessage, OmitEmpty),
                   F("knative_serving_namespace", &RegionDetail::ServingNamespace, OmitEmpty),
                   F("has_serving", &RegionDetail::HasServing),
                   F("registry_mode", &RegionDetail::RegistryMode, OmitEmpty),
                   F("registry_address", &RegionDetail::RegistryAddress, OmitEmpty),
                   F("registry_storage_type", &RegionDetail::RegistryStorageType, OmitEmpty),
                   F("registry_status", &RegionDetail::RegistryStatus, OmitEmpty),
                   F("registry_status_message", &RegionDetail::RegistryStatusMessage, OmitEmpty),
                   F("registry_namespace", &RegionDetail::RegistryNamespace, OmitEmpty),
                   F("has_registry", &RegionDetail::HasRegistry),
                   F("region_demo_status", &RegionDetail::DemoStatus, OmitEmpty),
                   F("sandbox_wasm_status", &RegionDetail::WasmStatus, OmitEmpty),
                   F("migration_status", &RegionDetail::MigrationStatus, OmitEmpty),
                   F("migration_started_at", &RegionDetail::MigrationStartedAt, OmitEmpty),
                   F("migration_old_ip", &RegionDetail::MigrationOldIP, OmitEmpty),
                   F("is_migrating", &RegionDetail::IsMigrating))

void to_json(Json& j, const RegionDetail& d) { rec::write(j, d); }
ZELK_RECORD_DEFINE(RegionOperation, F("message", &RegionOperation::Message),
                   F("adopted", &RegionOperation::Adopted, OmitEmpty),
                   F("warning", &RegionOperation::Warning, OmitEmpty),
                   F("region", &RegionOperation::Region, OmitEmpty))
ZELK_RECORD_FIELDS(RegionNode, F("name", &RegionNode::Name), F("status", &RegionNode::Status),
                   F("cpu_m", &RegionNode::CPUm), F("memory_mb", &RegionNode::MemoryMB),
                   F("available_cpu_m", &RegionNode::AvailableCPUm),
                   F("available_memory_mb", &RegionNode::AvailableMemoryMB),
                   F("is_selected", &RegionNode::IsSelected),
                   F("labels", &RegionNode::Labels, OmitEmpty))

void to_json(Json& j, const RegionNode& n) { rec::write(j, n); }
ZELK_RECORD_DEFINE(StorageClass, F("name", &StorageClass::Name),
                   F("is_default", &StorageClass::IsDefault))
ZELK_RECORD_DEFINE(KubeconfigCheck, F("valid", &KubeconfigCheck::Valid),
                   F("version", &KubeconfigCheck::Version),
                   F("kubeconfig", &KubeconfigCheck::Kubeconfig, OmitEmpty))
ZELK_RECORD_DEFINE(RegionCreateInput, F("name", &RegionCreateInput::Name),
                   F("kubeconfig", &RegionCreateInput::Kubeconfig),
                   F("nodes", &RegionCreateInput::Nodes),
                   F("is_active", &RegionCreateInput::IsActive, OmitEmpty),
                   F("redis_mode", &RegionCreateInput::RedisMode, OmitEmpty),
                   F("redis_address", &RegionCreateInput::RedisAddress, OmitEmpty),
                   F("redis_password", &RegionCreateInput::RedisPassword, OmitEmpty),
                   F("prometheus_url", &RegionCreateInput::PrometheusURL, OmitEmpty),
                   F("loki_url", &RegionCreateInput::LokiURL, OmitEmpty),
                   F("loki_org_id", &RegionCreateInput::LokiOrgID, OmitEmpty))
ZELK_RECORD_DEFINE(RegionUpdateInput, F("kubeconfig", &RegionUpdateInput::Kubeconfig, OmitEmpty),
                   F("region_status", &RegionUpdateInput::RegionStatus, OmitEmpty))
ZELK_RECORD_DEFINE(RegionSettingsAnswer, F("message", &RegionSettingsAnswer::Message),
                   F("settings", &RegionSettingsAnswer::Settings),
                   F("region", &RegionSettingsAnswer::Region))
ZELK_RECORD_DEFINE(RegionWorkers, F("message", &RegionWorkers::Message),
                   F("total_cpu_m", &RegionWorkers::TotalCPUm),
                   F("total_memory_mb", &RegionWorkers::TotalMemoryMB),
                   F("region", &RegionWorkers::Region, OmitEmpty))
ZELK_RECORD_FIELDS(RegionClusterStatus, F("status", &RegionClusterStatus::Status),
                   F("message", &RegionClusterStatus::Message),
                   F("details", &RegionClusterStatus::Details, OmitEmpty),
                   F("region", &RegionClusterStatus::Region, OmitEmpty))

void to_json(Json& j, const RegionClusterStatus& s) { rec::write(j, s); }
ZELK_RECORD_DEFINE(KnativeComponent, F("status", &KnativeComponent::Status),
                   F("message", &KnativeComponent::Message, OmitEmpty),
                   F("namespace", &KnativeComponent::Namespace, OmitEmpty),
                   F("ingress_class", &KnativeComponent::IngressClass, OmitEmpty),
                   F("version", &KnativeComponent::Version, OmitEmpty))
ZELK_RECORD_DEFINE(RegionComponents, F("operator", &RegionComponents::Operator),
                   F("serving", &RegionComponents::Serving),
                   F("region", &RegionComponents::Region, OmitEmpty))
ZELK_RECORD_DEFINE(KnativeInstallOptions,
                   F("namespace", &KnativeInstallOptions::Namespace, OmitEmpty),
                   F("version", &KnativeInstallOptions::Version, OmitEmpty))
ZELK_RECORD_DEFINE(KnativeAdoption, F("adopted", &KnativeAdoption::Adopted),
                   F("namespace", &KnativeAdoption::Namespace, OmitEmpty))
ZELK_RECORD_DEFINE(KnativeDetection, F("operator", &KnativeDetection::Operator),
                   F("serving", &KnativeDetection::Serving),
                   F("region", &KnativeDetection::Region, OmitEmpty))

void from_json(const Json& j, RegionDetail& d) {
    // Anything but an object goes straight to rec::read, which decides how to treat it. The steps
    // below erase and look up keys, which needs an object.
    if (!j.is_object()) {
        rec::read(j, d);
        return;
    }
    // A copy is needed because j is const and is still read below for the two keys removed here.
    Json plain = j;
    // With both keys gone, rec::read can't stumble over a value of an unexpected type in them.
    // Erasing a key that is absent does nothing.
    plain.erase("knative_settings");
    plain.erase("selected_workers");
    rec::read(plain, d);
    // The target may already hold data from an earlier read. Since rec::read no longer sees these
    // keys, old settings and workers would survive without the explicit reset.
    d.KnativeSettings.reset();
    d.SelectedWorkers.clear();
    // Only an object sets the field; a missing key, null or an array leaves it unset. An empty
    // object still sets it, to an empty map, so "no settings sent" and "settings sent but empty"
    // stay distinct.
    if (auto it = j.find("knative_settings"); it != j.end() && it->is_object()) {
        std::map<std::string, Json> settings;
        // Values are stored as Json, so numbers, booleans and nested objects keep their types and
        // can be written back unchanged.
        for (const auto& [k, v] : it->items()) settings[k] = v;
        d.KnativeSettings = std::move(settings);
    }
    // A value that is not an array leaves the list empty, so an empty list can mean no workers, a
    // missing key or an unreadable value.
    if (auto it = j.find("selected_workers"); it != j.end() && it->is_array()) {
        try {
            // Throws when an element can't be converted to the list's element type. The catch
            // keeps that from failing the whole region.
            it->get_to(d.SelectedWorkers);
        } catch (const std::exception&) {
            // The conversion may have stored some elements before it threw. Clearing makes the
            // result all or nothing, so no caller takes half a list for the full selection.
            d.SelectedWorkers.clear();
        }
    }
}

// Returns the last line with text in it, trimmed; WaitRegionRedis uses it as the reason of a
// failure. For "step 1\n  no space left\n\n" the first trim drops the closing newlines, the last
// remaining newline is at index 6, seven characters are removed, and the second trim turns "  no
// space left" into "no space left". Text without a newline is returned whole but trimmed, and
// blank text gives an empty string.
std::string lastLogLine(const std::string& text) {
    // The trim must come before the search: with a trailing newline still in place, rfind would
    // stop there and nothing would be left after it.
    std::string_view all = util::trimSpace(text);
    size_t nl = all.rfind('\n');
    if (nl != std::string_view::npos) all.remove_prefix(nl + 1);
    // The first trim reached only the outer ends of the text, so the indentation of the last line
    // is still there. The result is copied into a string because `all` is just a view.
    return std::string(util::trimSpace(all));
}

void from_json(const Json& j, RegionNode& n) {
    if (!j.is_object()) {
        rec::read(j, n);
        return;
    }
    // Works as for RegionDetail, with "labels" as the part kept away from rec::read.
    Json plain = j;
    plain.erase("labels");
    rec::read(plain, n);
    // Clears labels left in a reused node, since the key is hidden from rec::read.
    n.Labels.reset();
    if (auto it = j.find("labels"); it != j.end() && it->is_object()) {
        std::map<std::string, std::string> labels;
        // The map holds strings, so each value goes through plainText; a label sent as a number or
        // boolean is then kept as text instead of failing the node.
        for (const auto& [k, v] : it->items()) labels[k] = plainText(v);
        n.Labels = std::move(labels);
    }
}

void from_json(const Json& j, RegionClusterStatus& s) {
    if (!j.is_object()) {
        rec::read(j, s);
        return;
    }
    // "details" is set aside because its content is free-form, while status and message are read
    // by the field table as usual.
    Json plain = j;
    plain.erase("details");
    rec::read(plain, s);
    // Details stay unset unless an object arrives below, so a status read into a reused record
    // can't show the details of an earlier check.
    s.Details.reset();
    if (auto it = j.find("details"); it != j.end() && it->is_object()) {
        std::map<std::string, Json> details;
        // Unlike node labels, these values are not turned into text, so whoever displays them has
        // to handle each JSON type.
        for (const auto& [k, v] : it->items()) details[k] = v;
        s.Details = std::move(details);
    }
}

}  // namespace zelk::api
