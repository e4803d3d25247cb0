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
ZELK_RECORD_DECLARE(Region)
// The DNS record a region's wildcard name needs.
struct RegionDNSInstruction {
    std::string Wildcard{};
    std::string Type{};
    std::string Target{};
};
ZELK_RECORD_DECLARE(RegionDNSInstruction)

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
// knative_settings is kept only when it is an object, selected_workers only when it is a
// list (an empty list otherwise); a bad value inside either is dropped.
void from_json(const Json& j, RegionDetail& d);
void to_json(Json& j, const RegionDetail& d);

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
ZELK_RECORD_DECLARE(RegionOperation)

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
// Labels are kept only when they arrive as an object; each value becomes its plain text.
void from_json(const Json& j, RegionNode& n);
void to_json(Json& j, const RegionNode& n);

struct StorageClass {
    std::string Name{};
    bool IsDefault = false;
};
ZELK_RECORD_DECLARE(StorageClass)

// The answer of a kubeconfig validation.
struct KubeconfigCheck {
    bool Valid = false;
    std::string Version{};     // the Kubernetes version the cluster reports
    std::string Kubeconfig{};  // not used by the client
};
ZELK_RECORD_DECLARE(KubeconfigCheck)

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
ZELK_RECORD_DECLARE(RegionCreateInput)

// The body of a region change: only the members that are set are sent ("" included).
struct RegionUpdateInput {
    std::optional<std::string> Kubeconfig{};
    std::optional<std::string> RegionStatus{};
};
ZELK_RECORD_DECLARE(RegionUpdateInput)

// The answer of a settings change; absent members are written as null.
struct RegionSettingsAnswer {
    std::string Message{};
    std::optional<std::map<std::string, Json>> Settings{};
    std::optional<RegionDetail> Region{};
};
ZELK_RECORD_DECLARE(RegionSettingsAnswer)

// The answer of a worker selection.
struct RegionWorkers {
    std::string Message{};
    int64_t TotalCPUm = 0;
    int64_t TotalMemoryMB = 0;
    std::optional<RegionDetail> Region{};
};
ZELK_RECORD_DECLARE(RegionWorkers)

// The answer of a region's Knative check.
struct RegionClusterStatus {
    std::string Status{};
    std::string Message{};
    std::optional<std::map<std::string, Json>> Details{};
    std::optional<RegionDetail> Region{};
};
// Details are kept only when they arrive as an object.
void from_json(const Json& j, RegionClusterStatus& s);
void to_json(Json& j, const RegionClusterStatus& s);

// The state of one Knative component of a region.
struct KnativeComponent {
    std::string Status{};
    std::string Message{};
    std::string Namespace{};
    std::string IngressClass{};
    std::string Version{};
};
ZELK_RECORD_DECLARE(KnativeComponent)

struct RegionComponents {
    KnativeComponent Operator{};
    KnativeComponent Serving{};
    std::optional<RegionDetail> Region{};
};
ZELK_RECORD_DECLARE(RegionComponents)

// The body of a Serving install.
struct KnativeInstallOptions {
    std::string Namespace{};
    std::string Version{};  // a Knative minor version such as 1.18
};
ZELK_RECORD_DECLARE(KnativeInstallOptions)

// What detection found for one component.
struct KnativeAdoption {
    bool Adopted = false;
    std::string Namespace{};
};
ZELK_RECORD_DECLARE(KnativeAdoption)

struct KnativeDetection {
    std::optional<KnativeAdoption> Operator{};
    std::optional<KnativeAdoption> Serving{};
    std::optional<RegionDetail> Region{};
};
ZELK_RECORD_DECLARE(KnativeDetection)

}  // namespace zelk::api
