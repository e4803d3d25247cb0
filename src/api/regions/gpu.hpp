// GPU support of a region: its record (mode, status, settings, GPU nodes, allocation and what
// the sandbox runtimes allow), reading, install, removal, settings changes and the wait.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "api/object_map.hpp"
#include "api/raw_json.hpp"
#include "api/wait_options.hpp"
#include "util/json_fwd.hpp"

namespace zelk::api {

class Client;

struct RegionGPUSettings {
    std::optional<int64_t> TimeSlicingReplicas{};  // absent: no sharing
    std::optional<std::string> RuntimeClass{};
    std::string RuntimeClassChoice{};  // auto, nvidia or none
    bool GVisorNvproxy = false;
    bool OperatorDriver = false;
    bool OperatorToolkit = false;
    bool RestrictToGPUNodes = false;
    std::vector<std::string> GPUNodes{};  // empty: detected automatically
};
ZELK_RECORD_DECLARE(RegionGPUSettings)

struct GPUProduct {
    std::optional<std::string> Product{};
    std::optional<int64_t> MemoryMB{};
    int64_t Count = 0;
    int64_t Allocatable = 0;
    int64_t Nodes = 0;
};
ZELK_RECORD_DECLARE(GPUProduct)

struct GPUSummary {
    int64_t GPUNodes = 0;
    int64_t Total = 0;
    int64_t Allocatable = 0;
    int64_t Allocated = 0;
    int64_t Available = 0;
    std::vector<GPUProduct> Products{};
    std::vector<std::string> HardwareWithoutPlugin{};
};
ZELK_RECORD_DECLARE(GPUSummary)

struct GPUNode {
    std::string Name{};
    bool Ready = false;
    std::optional<std::string> Product{};
    std::optional<int64_t> MemoryMB{};
    int64_t Count = 0;
    int64_t Capacity = 0;
    int64_t Allocatable = 0;
    int64_t Allocated = 0;
    std::optional<int64_t> Replicas{};
    std::optional<std::string> ComputeCapability{};
    std::optional<std::string> DriverVersion{};
    std::optional<std::string> CUDAVersion{};
    bool HasDevicePlugin = false;
    bool HardwareDetected = false;
    RawJSON Taints{};
};
ZELK_RECORD_DECLARE(GPUNode)

struct GPUAllocation {
    int64_t Total = 0;
    ObjectMap<int64_t> ByNode{};
};
ZELK_RECORD_DECLARE(GPUAllocation)

// Whether GPU projects of one type get GPUs under their sandbox runtime.
struct GPUSandboxSupport {
    std::optional<std::string> RuntimeClass{};
    std::string GPU{};  // "ok", or why not
    std::optional<std::string> Message{};
};
ZELK_RECORD_DECLARE(GPUSandboxSupport)
// Read as ObjectMap reads its integer maps: null and [] are empty.
void from_json(const Json& j, ObjectMap<GPUSandboxSupport>& v);
void to_json(Json& j, const ObjectMap<GPUSandboxSupport>& v);

struct RegionGPU {
    std::string Mode{};  // device-plugin or operator
    std::string Status{};
    std::string StatusMessage{};
    RegionGPUSettings Settings{};
    GPUSummary Summary{};  // taken only from an object; anything else leaves it empty
    std::vector<GPUNode> Nodes{};
    GPUAllocation Allocation{};
    ObjectMap<GPUSandboxSupport> Sandbox{};  // by project type
    std::string DetectedAt{};
};
ZELK_RECORD_DECLARE(RegionGPU)

// The answer to an install, removal or settings change.
struct GPUChange {
    std::string Message{};
    std::optional<RegionGPU> GPU{};
};
ZELK_RECORD_DECLARE(GPUChange)

// GET /knative-regions/{id}/gpu (refresh=1 reads the nodes from the cluster now).
RegionGPU GetRegionGPU(const Client& c, std::stop_token ctx, const std::string& regionID, bool refresh);
// POST …/gpu/install with the fields as a JSON object.
GPUChange InstallGPUSupport(const Client& c, std::stop_token ctx, const std::string& regionID, const Json& fields);
// POST …/gpu/uninstall without a body.
GPUChange UninstallGPUSupport(const Client& c, std::stop_token ctx, const std::string& regionID);
// PUT …/gpu/settings with the fields as a JSON object.
GPUChange UpdateGPUSettings(const Client& c, std::stop_token ctx, const std::string& regionID, const Json& fields);

// Polls (without refresh) while installing or uninstalling; "error" fails with the message's
// last line. `last` as in addonWait.
RegionGPU WaitRegionGPU(const Client& c, std::stop_token ctx, const std::string& regionID,
                        const std::string& regionName, const WaitOptions& o, std::optional<RegionGPU>* last = nullptr);

}  // namespace zelk::api
