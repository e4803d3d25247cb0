/*
 * Reads the GPU support record of a region, sends installs, removals and settings changes, and
 * waits for them to settle. Most of the record follows plain field tables, but the sandbox map and
 * the summary have readers of their own that accept the other shapes a server may send for an
 * empty value. Requests build on gpuPath, and changes come back as a GPUChange. WaitRegionGPU then
 * polls through GetRegionGPU until the status is no longer a running one.
 */
#include "api/regions/gpu.hpp"

#include "api/decode.hpp"
#include "api/regions/addon_wait.hpp"
#include "api/regions/lifecycle.hpp"
#include "util/json.hpp"

namespace zelk::api {

ZELK_RECORD_DEFINE(RegionGPUSettings, F("time_slicing_replicas", &RegionGPUSettings::TimeSlicingReplicas),
                   F("runtime_class", &RegionGPUSettings::RuntimeClass),
                   F("runtime_class_choice", &RegionGPUSettings::RuntimeClassChoice),
                   F("gvisor_nvproxy", &RegionGPUSettings::GVisorNvproxy),
                   F("operator_driver", &RegionGPUSettings::OperatorDriver),
                   F("operator_toolkit", &RegionGPUSettings::OperatorToolkit),
                   F("restrict_to_gpu_nodes", &RegionGPUSettings::RestrictToGPUNodes),
                   F("gpu_nodes", &RegionGPUSettings::GPUNodes))

ZELK_RECORD_DEFINE(GPUProduct, F("product", &GPUProduct::Product), F("memory_mb", &GPUProduct::MemoryMB),
                   F("count", &GPUProduct::Count), F("allocatable", &GPUProduct::Allocatable),
                   F("nodes", &GPUProduct::Nodes))

ZELK_RECORD_DEFINE(GPUSummary, F("gpu_nodes", &GPUSummary::GPUNodes), F("total", &GPUSummary::Total),
                   F("allocatable", &GPUSummary::Allocatable), F("allocated", &GPUSummary::Allocated),
                   F("available", &GPUSummary::Available), F("products", &GPUSummary::Products),
                   F("hardware_without_plugin", &GPUSummary::HardwareWithoutPlugin))

ZELK_RECORD_DEFINE(GPUNode, F("name", &GPUNode::Name), F("ready", &GPUNode::Ready), F("product", &GPUNode::Product),
                   F("memory_mb", &GPUNode::MemoryMB), F("count", &GPUNode::Count),
                   F("capacity", &GPUNode::Capacity), F("allocatable", &GPUNode::Allocatable),
                   F("allocated", &GPUNode::Allocated), F("replicas", &GPUNode::Replicas),
                   F("compute_capability", &GPUNode::ComputeCapability),
                   F("driver_version", &GPUNode::DriverVersion), F("cuda_version", &GPUNode::CUDAVersion),
                   F("has_device_plugin", &GPUNode::HasDevicePlugin),
                   F("hardware_detected", &GPUNode::HardwareDetected), F("taints", &GPUNode::Taints, OmitEmpty))

ZELK_RECORD_DEFINE(GPUAllocation, F("total", &GPUAllocation::Total), F("by_node", &GPUAllocation::ByNode))

ZELK_RECORD_DEFINE(GPUSandboxSupport, F("runtime_class", &GPUSandboxSupport::RuntimeClass),
                   F("gpu", &GPUSandboxSupport::GPU), F("message", &GPUSandboxSupport::Message))

void from_json(const Json& j, ObjectMap<GPUSandboxSupport>& v) {
    // Cleared before anything else, so a reused map keeps no old entries and the early return
    // below leaves it empty.
    v.clear();
    // Only an empty array passes as an empty map. An array with elements has no keys to file them
    // under and goes on to the type error.
    if (j.is_null() || (j.is_array() && j.empty())) return;
    if (!j.is_object())
        throw rec::typeError("object", j);
    // v[k] creates the entry and get_to fills it in place. If one value fails to decode, the
    // exception leaves the earlier entries in the map.
    for (const auto& [k, val] : j.items()) val.get_to(v[k]);
}

// Starting from an object makes an empty map come out as {}; without that line the loop would add
// nothing and j would keep its former value.
void to_json(Json& j, const ObjectMap<GPUSandboxSupport>& v) {
    j = Json::object();
    for (const auto& [k, val] : v) rec::append_member(j, k, val);
}

// Only the field table is set up here, because the reader and writer below are written by hand;
// both still work from this table.
ZELK_RECORD_FIELDS(RegionGPU, F("mode", &RegionGPU::Mode), F("status", &RegionGPU::Status),
                   F("status_message", &RegionGPU::StatusMessage, OmitEmpty), F("settings", &RegionGPU::Settings),
                   F("summary", &RegionGPU::Summary), F("nodes", &RegionGPU::Nodes),
                   F("allocation", &RegionGPU::Allocation), F("sandbox", &RegionGPU::Sandbox),
                   F("detected_at", &RegionGPU::DetectedAt, OmitEmpty))

// The ordinary rules, except that a summary that is no object (older servers send [] when
// there are no GPU nodes) leaves the totals at zero.
void from_json(const Json& j, RegionGPU& v) {
    if (j.is_object()) {
        auto it = j.find("summary");
        // Covers null, [] and any other value that is no object. A missing summary needs no care
        // here and takes the ordinary path.
        if (it != j.end() && !it->is_object()) {
            // j is const, so the key is removed from a copy: {"status":"ready","summary":[]} is
            // then read as {"status":"ready"}. The full copy is made only in this case.
            Json rest = j;
            rest.erase("summary");
            // The return matters: without it the read below would run on the original and meet the
            // unsuitable summary after all.
            return rec::read(rest, v);
        }
    }
    // Also reached when j is no object, so that the ordinary reader decides what happens with it.
    rec::read(j, v);
}

void to_json(Json& j, const RegionGPU& v) { rec::write(j, v); }

// GPU is optional, so a caller has to check it before use; an answer may consist of a message
// alone.
ZELK_RECORD_DEFINE(GPUChange, F("message", &GPUChange::Message), F("gpu", &GPUChange::GPU, OmitEmpty))

namespace {

std::string gpuPath(const std::string& regionID) { return regionPath(regionID) + "/gpu"; }

}  // namespace

RegionGPU GetRegionGPU(const Client& c, std::stop_token ctx, const std::string& regionID, bool refresh) {
    Request r{.Method = "GET", .Path = gpuPath(regionID)};
    // Sent only when asked for; otherwise the key is left out rather than sent as 0.
    if (refresh) r.Query["refresh"] = {"1"};
    return doObject<RegionGPU>(c, ctx, r);
}

// `fields` becomes the request body unchanged and unchecked, so the caller must build a JSON
// object with the keys the server knows.
GPUChange InstallGPUSupport(const Client& c, std::stop_token ctx, const std::string& regionID, const Json& fields) {
    return doObject<GPUChange>(c, ctx, {.Method = "POST", .Path = gpuPath(regionID) + "/install", .Body = fields});
}

// Removal is a POST to an action path of its own, unlike cert-manager and the data services, which
// use DELETE on the resource.
GPUChange UninstallGPUSupport(const Client& c, std::stop_token ctx, const std::string& regionID) {
    return doObject<GPUChange>(c, ctx, {.Method = "POST", .Path = gpuPath(regionID) + "/uninstall"});
}

// Taking loose JSON lets a caller send just the keys it means to change. A whole RegionGPUSettings
// would also carry its defaults, for instance gvisor_nvproxy as false.
GPUChange UpdateGPUSettings(const Client& c, std::stop_token ctx, const std::string& regionID, const Json& fields) {
    return doObject<GPUChange>(c, ctx, {.Method = "PUT", .Path = gpuPath(regionID) + "/settings", .Body = fields});
}

RegionGPU WaitRegionGPU(const Client& c, std::stop_token ctx, const std::string& regionID,
                        const std::string& regionName, const WaitOptions& o, std::optional<RegionGPU>* last) {
    // Passes `refresh` as false so that polling does not make the server read the nodes each time.
    // Read hands addonWait the status it tests and the message it reports, and the references
    // Fetch captures need to last only for this call.
    return addonWait<RegionGPU>(
        ctx, o,
        {.TimeoutWhat = "GPU support of " + regionName,
         .Fetch = [&](std::stop_token t) { return GetRegionGPU(c, t, regionID, false); },
         .Read = [](const RegionGPU& r) { return std::pair(r.Status, r.StatusMessage); },
         .Polling = installingOrUninstalling,
         .FailWhat = "GPU support of region",
         .FailRef = regionName},
        last);
}

}  // namespace zelk::api
