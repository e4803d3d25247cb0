// The sandbox runtimes of a region (Kata Containers and gVisor): their state, the Kata
// hypervisors the nodes can run, install, removal, the runtime class of each project type and
// the wait for an install or removal.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "api/object_map.hpp"
#include "api/wait_options.hpp"
#include "util/json_fwd.hpp"

namespace zelk::api {

class Client;

struct SandboxRuntimeStatus {
    std::string Status{};   // not_installed, installing, ready, uninstalling, error, …
    std::string Message{};  // may span lines
    std::vector<std::string> Hypervisors{};  // Kata hypervisors installed
};
ZELK_RECORD_DECLARE(SandboxRuntimeStatus)

// The runtime class of each project type and of image builds: runc, gvisor or kata-<hypervisor>.
struct SandboxMapping {
    std::string XaaS{};
    std::string FaaS{};
    std::string CaaS{};
    std::string Build{};
};
ZELK_RECORD_DECLARE(SandboxMapping)

struct RegionSandboxStatus {
    SandboxRuntimeStatus Kata{};
    SandboxRuntimeStatus GVisor{};
    SandboxMapping Mapping{};
    // Kata for exactly "kata", gVisor for any other name.
    const SandboxRuntimeStatus& Runtime(const std::string& name) const { return name == "kata" ? Kata : GVisor; }
};
ZELK_RECORD_DECLARE(RegionSandboxStatus)

// One Kata hypervisor as the region can run it.
struct KataShim {
    std::string Label{};
    std::string Runtime{};  // the runtime class it provides (kata-clh)
    std::string Category{};
    std::vector<std::string> Arches{};
    bool Available = false;
    std::string Reason{};  // a reason code when not available
    bool Recommended = false;
};
ZELK_RECORD_DECLARE(KataShim)

// The maps of the shims answer. A member absent from the answer stays unset and is written as
// null; null and [] read as an empty map.
template <>
void from_json(const Json& j, ObjectMap<std::string>& v);
template <>
void to_json(Json& j, const ObjectMap<std::string>& v);
template <>
void from_json(const Json& j, ObjectMap<std::optional<bool>>& v);
template <>
void to_json(Json& j, const ObjectMap<std::optional<bool>>& v);
template <>
void from_json(const Json& j, ObjectMap<KataShim>& v);
template <>
void to_json(Json& j, const ObjectMap<KataShim>& v);

// The /dev/kvm probe of the region's nodes.
struct RegionKVM {
    std::string State{};
    std::optional<ObjectMap<std::optional<bool>>> Nodes{};  // per node: present, absent, not checked yet
    std::vector<std::string> KVMNodes{};
    std::optional<ObjectMap<std::string>> Checked{};
    bool Probing = false;  // a background check of the nodes is running
};
void from_json(const Json& j, RegionKVM& v);
void to_json(Json& j, const RegionKVM& v);

struct DevmapperPool {
    int64_t DefaultPoolGB = 0;
    int64_t MinPoolGB = 0;
    int64_t MaxPoolGB = 0;
};
ZELK_RECORD_DECLARE(DevmapperPool)

struct RegionKataShims {
    std::optional<ObjectMap<KataShim>> Shims{};  // by hypervisor name
    RegionKVM KVM{};
    std::string Warning{};
    std::string FCWarning{};
    DevmapperPool Devmapper{};
};
void from_json(const Json& j, RegionKataShims& v);
void to_json(Json& j, const RegionKataShims& v);

// The answer of install and removal.
struct SandboxRuntimeChange {
    std::string Message{};
    std::string Warning{};
};
ZELK_RECORD_DECLARE(SandboxRuntimeChange)

// GET /knative-regions/{id}/sandbox-status.
RegionSandboxStatus GetRegionSandboxStatus(const Client& c, std::stop_token ctx, const std::string& regionID);
// GET /knative-regions/{id}/kata-shims, with refresh=1 to check every node again.
RegionKataShims GetRegionKataShims(const Client& c, std::stop_token ctx, const std::string& regionID, bool refresh);
// POST /knative-regions/{id}/install-sandbox; no hypervisors and a pool of 0 leave their keys out.
SandboxRuntimeChange InstallSandboxRuntime(const Client& c, std::stop_token ctx, const std::string& regionID,
                                           const std::string& runtime, const std::vector<std::string>& hypervisors,
                                           int64_t devmapperPoolGB);
// POST /knative-regions/{id}/uninstall-sandbox.
SandboxRuntimeChange UninstallSandboxRuntime(const Client& c, std::stop_token ctx, const std::string& regionID,
                                             const std::string& runtime);
// PUT /knative-regions/{id}/sandbox-mapping with all four classes.
void SetSandboxMapping(const Client& c, std::stop_token ctx, const std::string& regionID, const SandboxMapping& m);

// Polls one runtime while installing or uninstalling; "error" fails with the message's last
// line. A time-out found during a pause names the last status and, in parentheses, the last
// line of the message read last. `last` as in addonWait.
RegionSandboxStatus WaitSandboxRuntime(const Client& c, std::stop_token ctx, const std::string& regionID,
                                       const std::string& regionName, const std::string& runtime,
                                       const WaitOptions& o, std::optional<RegionSandboxStatus>* last = nullptr);

}  // namespace zelk::api
