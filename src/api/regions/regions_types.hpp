// Region records: the row of the region list, the full region record that embeds it, and the
// records of region actions, nodes and Knative components.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "util/json.hpp"

namespace zelk::api {

// One row of the region list.
struct Region {
    std::string ID{};
    std::string Name{};
    bool IsActive = false;
    bool IsDemo = false;
    std::string RegionStatus{};
    std::string RegionMode{};
    std::string KnativeStatus{};
    bool HasRedis = false;
    int64_t ProjectCount = 0;
    int64_t TotalCPUm = 0;  // millicores
    int64_t TotalMemoryMB = 0;
    int64_t UsedCPUm = 0;
    int64_t UsedMemoryMB = 0;
    std::string ProjectNamespace{};

    // The region status, else "active" or "inactive".
    std::string Status() const {
        if (!RegionStatus.empty()) return RegionStatus;
        return IsActive ? "active" : "inactive";
    }
};
ZELK_RECORD(Region, F("id", &Region::ID), F("name", &Region::Name),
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
// The DNS record a region's wildcard name needs.
struct RegionDNSInstruction {
    std::string Wildcard{};
    std::string Type{};
    std::string Target{};
};
ZELK_RECORD(RegionDNSInstruction, F("wildcard", &RegionDNSInstruction::Wildcard),
            F("type", &RegionDNSInstruction::Type, OmitEmpty),
            F("target", &RegionDNSInstruction::Target, OmitEmpty))

// The full region record: the row's members at the top level, then the cluster, Knative,
// operator, serving, Redis, registry, TLS, capacity, worker, demo, WebAssembly and migration
// fields.
struct RegionDetail {
    api::Region Region{};
    std::string ServerURL{};
    bool HasKubeconfig = false;
    bool IsSynced = false;
    std::string ClusterStatus{};
    std::string ClusterStatusMessage{};
    std::string KnativeStatusMessage{};
    std::string KnativeStatusCheckedAt{};
    double FaaSCPUOvercommit = 0;
    double FaaSMemoryOvercommit = 0;
    std::vector<std::string> SelectedWorkers{};  // empty: every schedulable node
    int64_t WorkerCount = 0;
    std::optional<std::map<std::string, Json>> KnativeSettings{};
    std::string RedisMode{};
    std::string RedisStatus{};
    std::string RedisAddress{};
    std::string RedisStatusMessage{};
    std::string ExternalIP{};
    std::optional<RegionDNSInstruction> DNSInstruction{};
    std::string FunctionTLSMode{};
    std::string FunctionTLSExpiresAt{};
    std::string OperatorStatus{};
    std::string OperatorStatusMessage{};
    std::string OperatorNamespace{};
    std::string ServingStatus{};
    std::string ServingStatusMessage{};
    std::string ServingNamespace{};
    bool HasServing = false;
    std::string RegistryMode{};
    std::string RegistryAddress{};
    std::string RegistryStorageType{};
    std::string RegistryStatus{};
    std::string RegistryStatusMessage{};
    std::string RegistryNamespace{};
    bool HasRegistry = false;
    std::string DemoStatus{};
    std::string WasmStatus{};
    std::string MigrationStatus{};
    std::string MigrationStartedAt{};
    std::string MigrationOldIP{};
    bool IsMigrating = false;

    // The row's status: the region status, else "active" or "inactive".
    std::string Status() const { return Region.Status(); }
};
ZELK_RECORD_FIELDS(
    RegionDetail, Embed(&RegionDetail::Region),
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
// knative_settings is kept only when it is an object, selected_workers only when it is a
// list (an empty list otherwise); a bad value inside either is dropped.
void from_json(const Json& j, RegionDetail& d);
inline void to_json(Json& j, const RegionDetail& d) { rec::write(j, d); }

// The last line of a message that may span several: the whole text trimmed, then the last
// line trimmed. A blank text gives "".
std::string lastLogLine(const std::string& text);

// The answer of a region action the server runs at once or in the background.
struct RegionOperation {
    std::string Message{};
    bool Adopted = false;  // a component already on the cluster was taken over
    std::string Warning{};
    std::optional<RegionDetail> Region{};
};
ZELK_RECORD(RegionOperation, F("message", &RegionOperation::Message),
            F("adopted", &RegionOperation::Adopted, OmitEmpty),
            F("warning", &RegionOperation::Warning, OmitEmpty),
            F("region", &RegionOperation::Region, OmitEmpty))

// A node of a region's cluster.
struct RegionNode {
    std::string Name{};
    std::string Status{};
    int64_t CPUm = 0;
    int64_t MemoryMB = 0;
    int64_t AvailableCPUm = 0;
    int64_t AvailableMemoryMB = 0;
    bool IsSelected = false;
    std::optional<std::map<std::string, std::string>> Labels{};
};
ZELK_RECORD_FIELDS(RegionNode, F("name", &RegionNode::Name), F("status", &RegionNode::Status),
                   F("cpu_m", &RegionNode::CPUm), F("memory_mb", &RegionNode::MemoryMB),
                   F("available_cpu_m", &RegionNode::AvailableCPUm),
                   F("available_memory_mb", &RegionNode::AvailableMemoryMB),
                   F("is_selected", &RegionNode::IsSelected),
                   F("labels", &RegionNode::Labels, OmitEmpty))
// Labels are kept only when they arrive as an object; each value becomes its plain text.
void from_json(const Json& j, RegionNode& n);
inline void to_json(Json& j, const RegionNode& n) { rec::write(j, n); }

struct StorageClass {
    std::string Name{};
    bool IsDefault = false;
};
ZELK_RECORD(StorageClass, F("name", &StorageClass::Name), F("is_default", &StorageClass::IsDefault))

// The answer of a kubeconfig validation.
struct KubeconfigCheck {
    bool Valid = false;
    std::string Version{};     // the Kubernetes version the cluster reports
    std::string Kubeconfig{};  // not used by the client
};
ZELK_RECORD(KubeconfigCheck, F("valid", &KubeconfigCheck::Valid),
            F("version", &KubeconfigCheck::Version),
            F("kubeconfig", &KubeconfigCheck::Kubeconfig, OmitEmpty))

// The body of a region creation.
struct RegionCreateInput {
    std::string Name{};
    std::string Kubeconfig{};
    std::vector<std::string> Nodes{};  // sent as [] when empty
    std::optional<bool> IsActive{};
    std::string RedisMode{};
    std::string RedisAddress{};
    std::string RedisPassword{};
    std::string PrometheusURL{};
    std::string LokiURL{};
    std::string LokiOrgID{};
};
ZELK_RECORD(RegionCreateInput, F("name", &RegionCreateInput::Name),
            F("kubeconfig", &RegionCreateInput::Kubeconfig), F("nodes", &RegionCreateInput::Nodes),
            F("is_active", &RegionCreateInput::IsActive, OmitEmpty),
            F("redis_mode", &RegionCreateInput::RedisMode, OmitEmpty),
            F("redis_address", &RegionCreateInput::RedisAddress, OmitEmpty),
            F("redis_password", &RegionCreateInput::RedisPassword, OmitEmpty),
            F("prometheus_url", &RegionCreateInput::PrometheusURL, OmitEmpty),
            F("loki_url", &RegionCreateInput::LokiURL, OmitEmpty),
            F("loki_org_id", &RegionCreateInput::LokiOrgID, OmitEmpty))

// The body of a region change: only the members that are set are sent ("" included).
struct RegionUpdateInput {
    std::optional<std::string> Kubeconfig{};
    std::optional<std::string> RegionStatus{};
};
ZELK_RECORD(RegionUpdateInput, F("kubeconfig", &RegionUpdateInput::Kubeconfig, OmitEmpty),
            F("region_status", &RegionUpdateInput::RegionStatus, OmitEmpty))

// The answer of a settings change; absent members are written as null.
struct RegionSettingsAnswer {
    std::string Message{};
    std::optional<std::map<std::string, Json>> Settings{};
    std::optional<RegionDetail> Region{};
};
ZELK_RECORD(RegionSettingsAnswer, F("message", &RegionSettingsAnswer::Message),
            F("settings", &RegionSettingsAnswer::Settings),
            F("region", &RegionSettingsAnswer::Region))

// The answer of a worker selection.
struct RegionWorkers {
    std::string Message{};
    int64_t TotalCPUm = 0;
    int64_t TotalMemoryMB = 0;
    std::optional<RegionDetail> Region{};
};
ZELK_RECORD(RegionWorkers, F("message", &RegionWorkers::Message),
            F("total_cpu_m", &RegionWorkers::TotalCPUm),
            F("total_memory_mb", &RegionWorkers::TotalMemoryMB),
            F("region", &RegionWorkers::Region, OmitEmpty))

// The answer of a region's Knative check.
struct RegionClusterStatus {
    std::string Status{};
    std::string Message{};
    std::optional<std::map<std::string, Json>> Details{};
    std::optional<RegionDetail> Region{};
};
ZELK_RECORD_FIELDS(RegionClusterStatus, F("status", &RegionClusterStatus::Status),
                   F("message", &RegionClusterStatus::Message),
                   F("details", &RegionClusterStatus::Details, OmitEmpty),
                   F("region", &RegionClusterStatus::Region, OmitEmpty))
// Details are kept only when they arrive as an object.
void from_json(const Json& j, RegionClusterStatus& s);
inline void to_json(Json& j, const RegionClusterStatus& s) { rec::write(j, s); }

// The state of one Knative component of a region.
struct KnativeComponent {
    std::string Status{};
    std::string Message{};
    std::string Namespace{};
    std::string IngressClass{};
    std::string Version{};
};
ZELK_RECORD(KnativeComponent, F("status", &KnativeComponent::Status),
            F("message", &KnativeComponent::Message, OmitEmpty),
            F("namespace", &KnativeComponent::Namespace, OmitEmpty),
            F("ingress_class", &KnativeComponent::IngressClass, OmitEmpty),
            F("version", &KnativeComponent::Version, OmitEmpty))

struct RegionComponents {
    KnativeComponent Operator{};
    KnativeComponent Serving{};
    std::optional<RegionDetail> Region{};
};
ZELK_RECORD(RegionComponents, F("operator", &RegionComponents::Operator),
            F("serving", &RegionComponents::Serving),
            F("region", &RegionComponents::Region, OmitEmpty))

// The body of a Serving install.
struct KnativeInstallOptions {
    std::string Namespace{};
    std::string Version{};  // a Knative minor version such as 1.18
};
ZELK_RECORD(KnativeInstallOptions, F("namespace", &KnativeInstallOptions::Namespace, OmitEmpty),
            F("version", &KnativeInstallOptions::Version, OmitEmpty))

// What detection found for one component.
struct KnativeAdoption {
    bool Adopted = false;
    std::string Namespace{};
};
ZELK_RECORD(KnativeAdoption, F("adopted", &KnativeAdoption::Adopted),
            F("namespace", &KnativeAdoption::Namespace, OmitEmpty))

struct KnativeDetection {
    std::optional<KnativeAdoption> Operator{};
    std::optional<KnativeAdoption> Serving{};
    std::optional<RegionDetail> Region{};
};
ZELK_RECORD(KnativeDetection, F("operator", &KnativeDetection::Operator),
            F("serving", &KnativeDetection::Serving),
            F("region", &KnativeDetection::Region, OmitEmpty))

}  // namespace zelk::api
