// WebAssembly support of a region: its record with the nodes and shims the cluster reports,
// reading, install (which also changes the shims or nodes of an install) and removal, and the
// wait for either.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "api/raw_json.hpp"
#include "api/regions/regions_types.hpp"
#include "api/wait_options.hpp"
#include "util/json_fwd.hpp"

namespace zelk::api {

class Client;

struct WasmShim {
    std::string ID{};
    std::string Name{};
    std::string Version{};
    std::string RuntimeClass{};
    std::string Handler{};
    std::string Description{};
};
ZELK_RECORD_DECLARE(WasmShim)

struct WasmNode {
    std::string Name{};
    std::string Arch{};
    std::string Flavor{};  // container runtime flavour
    std::string RuntimeVersion{};
    bool Eligible = false;
    std::string Reason{};  // a reason code when not eligible
    bool Target = false;   // selected for the install
    std::vector<std::string> Shims{};
};
ZELK_RECORD_DECLARE(WasmNode)

struct WasmInstaller {
    int64_t Desired = 0;
    int64_t Ready = 0;
    std::vector<std::string> Shims{};
};
ZELK_RECORD_DECLARE(WasmInstaller)

struct WasmCluster {
    std::vector<WasmNode> Nodes{};
    RawJSON RuntimeClasses{};  // stored as it came
    std::vector<std::string> KnativeFeaturesToEnable{};
    std::optional<WasmInstaller> Installer{};
};
ZELK_RECORD_DECLARE(WasmCluster)

struct RegionWasm {
    std::string Status{};
    std::string Message{};
    std::vector<std::string> Shims{};  // installed shims; written as [] when none
    // The selected nodes; absent means every eligible node. Only a list is taken: any other
    // value the server sends reads as absent.
    std::optional<std::vector<std::string>> Nodes{};
    std::vector<WasmShim> AvailableShims{};
    std::string SpinRuntime{};
    std::string Warning{};
    bool CanManage = false;
    std::optional<WasmCluster> Cluster{};
    std::string ClusterError{};
};
ZELK_RECORD_DECLARE(RegionWasm)

// GET /knative-regions/{id}/wasm; without cluster the recorded state alone (cluster=0).
RegionWasm GetRegionWasm(const Client& c, std::stop_token ctx, const std::string& regionID, bool cluster);
// POST with the shims (always sent) and the nodes (left out when none).
RegionOperation InstallRegionWasm(const Client& c, std::stop_token ctx, const std::string& regionID,
                                  const std::vector<std::string>& shims, const std::vector<std::string>& nodes);
// DELETE without a body.
RegionOperation UninstallRegionWasm(const Client& c, std::stop_token ctx, const std::string& regionID);

// Polls the recorded state while installing or uninstalling; "error" fails with the message's
// last line. `last` as in addonWait.
RegionWasm WaitRegionWasm(const Client& c, std::stop_token ctx, const std::string& regionID,
                          const std::string& regionName, const WaitOptions& o,
                          std::optional<RegionWasm>* last = nullptr);

}  // namespace zelk::api
