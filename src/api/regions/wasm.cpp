/*
 * Reads, installs and removes a region's WebAssembly support over one path and converts its
 * records to and from JSON. GetRegionWasm decodes the answer into RegionWasm through the from_json
 * below, which is tolerant about nodes alone. Install and uninstall return the region operation
 * without waiting for it; WaitRegionWasm then polls the recorded state until it is neither
 * installing nor uninstalling.
 */
#include "api/regions/wasm.hpp"

#include "api/decode.hpp"
#include "api/regions/addon_wait.hpp"
#include "api/regions/lifecycle.hpp"
#include "util/json.hpp"

namespace zelk::api {

ZELK_RECORD_DEFINE(WasmShim, F("id", &WasmShim::ID), F("name", &WasmShim::Name), F("version", &WasmShim::Version),
                   F("runtime_class", &WasmShim::RuntimeClass), F("handler", &WasmShim::Handler),
                   F("description", &WasmShim::Description, OmitEmpty))

ZELK_RECORD_DEFINE(WasmNode, F("name", &WasmNode::Name), F("arch", &WasmNode::Arch, OmitEmpty),
                   F("flavor", &WasmNode::Flavor, OmitEmpty),
                   F("runtime_version", &WasmNode::RuntimeVersion, OmitEmpty), F("eligible", &WasmNode::Eligible),
                   F("reason", &WasmNode::Reason, OmitEmpty), F("target", &WasmNode::Target),
                   F("shims", &WasmNode::Shims))

ZELK_RECORD_DEFINE(WasmInstaller, F("desired", &WasmInstaller::Desired), F("ready", &WasmInstaller::Ready),
                   F("shims", &WasmInstaller::Shims))

ZELK_RECORD_DEFINE(WasmCluster, F("nodes", &WasmCluster::Nodes),
                   F("runtime_classes", &WasmCluster::RuntimeClasses, OmitEmpty),
                   F("knative_features_to_enable", &WasmCluster::KnativeFeaturesToEnable),
                   F("installer", &WasmCluster::Installer, OmitEmpty))

ZELK_RECORD_FIELDS(RegionWasm, F("status", &RegionWasm::Status), F("message", &RegionWasm::Message, OmitEmpty),
                   F("shims", &RegionWasm::Shims), F("nodes", &RegionWasm::Nodes),
                   F("available_shims", &RegionWasm::AvailableShims),
                   F("spin_runtime", &RegionWasm::SpinRuntime, OmitEmpty),
                   F("warning", &RegionWasm::Warning, OmitEmpty), F("can_manage", &RegionWasm::CanManage),
                   F("cluster", &RegionWasm::Cluster, OmitEmpty),
                   F("cluster_error", &RegionWasm::ClusterError, OmitEmpty))

// The ordinary rules for every field but nodes, which is taken only when it is a list of
// texts; any other shape leaves it absent rather than failing the answer.
void from_json(const Json& j, RegionWasm& v) {
    if (!j.is_object()) {
        rec::read(j, v);  // null stays empty; any other non-object fails
        return;
    }
    // The general read works on a copy without nodes, so an odd value there cannot make it fail
    // for the whole record.
    Json rest = j;
    rest.erase("nodes");
    rec::read(rest, v);
    // Clears what v held before, so a reused record does not keep old nodes when the answer has
    // none.
    v.Nodes.reset();
    auto it = j.find("nodes");
    if (it != j.end() && it->is_array()) {
        // A value such as ["a", 1] passes the array test, but get throws at the 1, the assignment
        // never happens and Nodes stays absent. An empty array is kept as a present, empty list,
        // which is not the same as absent.
        try {
            v.Nodes = it->get<std::vector<std::string>>();
        } catch (const nlohmann::json::exception&) {
        }
    }
}

// Written by hand to pair with the custom from_json; both rely on the field list given by
// ZELK_RECORD_FIELDS.
void to_json(Json& j, const RegionWasm& v) { rec::write(j, v); }

namespace {

struct WasmInstallInput {
    std::vector<std::string> Shims{};
    std::vector<std::string> Nodes{};
};
ZELK_RECORD_DEFINE(WasmInstallInput, F("shims", &WasmInstallInput::Shims),
                   F("nodes", &WasmInstallInput::Nodes, OmitEmpty))

std::string wasmPath(const std::string& regionID) { return regionPath(regionID) + "/wasm"; }

}  // namespace

RegionWasm GetRegionWasm(const Client& c, std::stop_token ctx, const std::string& regionID, bool cluster) {
    Request r{.Method = "GET", .Path = wasmPath(regionID)};
    // The parameter is sent only to switch the cluster part off; with cluster true the query stays
    // empty.
    if (!cluster) r.Query["cluster"] = {"0"};
    return doObject<RegionWasm>(c, ctx, r);
}

RegionOperation InstallRegionWasm(const Client& c, std::stop_token ctx, const std::string& regionID,
                                  const std::vector<std::string>& shims, const std::vector<std::string>& nodes) {
    // The braces fill the members by position, shims first and then nodes. Both have the same
    // type, so reordering the members of WasmInstallInput would still compile and swap the two
    // lists.
    return regionOperation(c, ctx, "POST", wasmPath(regionID), Json(WasmInstallInput{shims, nodes}));
}

RegionOperation UninstallRegionWasm(const Client& c, std::stop_token ctx, const std::string& regionID) {
    return regionOperation(c, ctx, "DELETE", wasmPath(regionID));
}

RegionWasm WaitRegionWasm(const Client& c, std::stop_token ctx, const std::string& regionID,
                          const std::string& regionName, const WaitOptions& o, std::optional<RegionWasm>* last) {
    // Each poll passes false for cluster, so the record returned, like the one left in last, holds
    // the recorded state; a caller that wants the cluster's details must read again with cluster
    // true.
    return addonWait<RegionWasm>(
        ctx, o,
        {.TimeoutWhat = "WebAssembly support of " + regionName,
         .Fetch = [&](std::stop_token t) { return GetRegionWasm(c, t, regionID, false); },
         .Read = [](const RegionWasm& r) { return std::pair(r.Status, r.Message); },
         .Polling = installingOrUninstalling,
         .FailWhat = "WebAssembly support of region",
         .FailRef = regionName},
        last);
}

}  // namespace zelk::api
