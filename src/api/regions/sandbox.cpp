/*
 * Reads the sandbox runtimes of a region, lists its Kata shims, installs or uninstalls a runtime
 * and sets the runtime mapping, with every request under /knative-regions/. Install and uninstall
 * return a message and perhaps a warning; WaitSandboxRuntime then polls the same status that
 * GetRegionSandboxStatus reads. Much of the rest is JSON decoding, where null and [] count as
 * empty maps. The KVM and shim records read their maps a second time, so that a map sent as null
 * differs from one that was not sent.
 */
#include "api/regions/sandbox.hpp"

#include "api/decode.hpp"
#include "api/errors.hpp"
#include "api/regions/addon_wait.hpp"
#include "api/url.hpp"
#include "util/text.hpp"

namespace zelk::api {

// The member Hypervisors is read from the singular key hypervisor, while an install request sends
// hypervisors. The mapping keys are short here, such as xaas, and differ from the ones
// SetSandboxMapping writes.
ZELK_RECORD_DEFINE(SandboxRuntimeStatus, F("status", &SandboxRuntimeStatus::Status),
                   F("message", &SandboxRuntimeStatus::Message, OmitEmpty),
                   F("hypervisor", &SandboxRuntimeStatus::Hypervisors, OmitEmpty))
ZELK_RECORD_DEFINE(SandboxMapping, F("xaas", &SandboxMapping::XaaS), F("faas", &SandboxMapping::FaaS),
                   F("caas", &SandboxMapping::CaaS), F("build", &SandboxMapping::Build))
ZELK_RECORD_DEFINE(RegionSandboxStatus, F("kata", &RegionSandboxStatus::Kata),
                   F("gvisor", &RegionSandboxStatus::GVisor), F("mapping", &RegionSandboxStatus::Mapping))
ZELK_RECORD_DEFINE(KataShim, F("label", &KataShim::Label), F("runtime", &KataShim::Runtime),
                   F("category", &KataShim::Category, OmitEmpty), F("arches", &KataShim::Arches, OmitEmpty),
                   F("available", &KataShim::Available), F("reason", &KataShim::Reason, OmitEmpty),
                   F("recommended", &KataShim::Recommended))
ZELK_RECORD_DEFINE(DevmapperPool, F("default_pool_gb", &DevmapperPool::DefaultPoolGB),
                   F("min_pool_gb", &DevmapperPool::MinPoolGB), F("max_pool_gb", &DevmapperPool::MaxPoolGB))
ZELK_RECORD_DEFINE(SandboxRuntimeChange, F("message", &SandboxRuntimeChange::Message),
                   F("warning", &SandboxRuntimeChange::Warning, OmitEmpty))

namespace {

// null and [] read as an empty map; anything else must be an object of values that read as V.
template <class V>
void readObjectMap(const Json& j, ObjectMap<V>& v) {
    // Entries are collected aside and moved into v at the end, so a bad entry that throws leaves v
    // as it was.
    ObjectMap<V> out;
    if (!j.is_null() && !(j.is_array() && j.empty())) {
        // An empty list has already been let through as an empty map, but a list with entries,
        // such as [1], is a type error.
        if (!j.is_object())
            throw rec::typeError("object", j);
        for (const auto& [k, val] : j.items()) {
            V item{};
            // A null entry keeps its key with a default value: {"a": null, "b": true} read as
            // optional booleans gives a unset and b true.
            if (!val.is_null()) rec::read_value(val, item);
            out.emplace(k, std::move(item));
        }
    }
    v = std::move(out);
}

template <class V>
void writeObjectMap(Json& j, const ObjectMap<V>& v) {
    // Starting from an object makes an empty map come out as {} and not as null.
    j = Json::object();
    for (const auto& [k, val] : v) rec::append_member(j, k, val);
}

// A map member that stands in the answer is set even when it is null: only an absent member
// stays unset.
template <class V>
void readPresentMap(const Json& j, const char* key, std::optional<ObjectMap<V>>& m) {
    // Anything but an object is passed over without an error, leaving m untouched; judging the
    // outer value is left to the rec::read that runs before.
    if (!j.is_object()) return;
    auto it = j.find(key);
    if (it == j.end()) return;
    try {
        // Reaching this point means the key is present, so m ends up set: null or [] gives an
        // empty map, not an unset one.
        ObjectMap<V> v;
        readObjectMap(*it, v);
        m = std::move(v);
    } catch (const nlohmann::json::exception& e) {
        // The key is put in front of the message, as in "field nodes: ...", because the inner
        // error does not know which member it was reading.
        throw rec::ReadError(599, std::string("field ") + key + ": " + rec::jsonMessage(e));
    }
}

// Region 7 with leaf kata-shims gives /knative-regions/7/kata-shims. Only the id goes through
// segment; the leaf is a literal from this code.
std::string sandboxPath(const std::string& regionID, const char* leaf) {
    return "/knative-regions/" + segment(regionID) + "/" + leaf;
}

}  // namespace

// This and the next five specializations forward to the two helpers above and differ only in the
// value type.
template <>
void from_json(const Json& j, ObjectMap<std::string>& v) {
    readObjectMap(j, v);
}
template <>
void to_json(Json& j, const ObjectMap<std::string>& v) {
    writeObjectMap(j, v);
}
// The optional value keeps three states apart: true, false and an entry sent as null.
template <>
void from_json(const Json& j, ObjectMap<std::optional<bool>>& v) {
    readObjectMap(j, v);
}
template <>
void to_json(Json& j, const ObjectMap<std::optional<bool>>& v) {
    writeObjectMap(j, v);
}
template <>
void from_json(const Json& j, ObjectMap<KataShim>& v) {
    readObjectMap(j, v);
}
template <>
void to_json(Json& j, const ObjectMap<KataShim>& v) {
    writeObjectMap(j, v);
}

// Only the field table is defined here; the conversions are written out below because reading
// needs an extra step.
ZELK_RECORD_FIELDS(RegionKVM, F("state", &RegionKVM::State), F("nodes", &RegionKVM::Nodes),
                   F("kvm_nodes", &RegionKVM::KVMNodes), F("checked", &RegionKVM::Checked),
                   F("probing", &RegionKVM::Probing))

void from_json(const Json& j, RegionKVM& v) {
    // The general read comes first and the two maps after it, since both steps handle the same
    // keys and the later result must stand. With {"nodes": null}, Nodes ends as a set, empty map.
    rec::read(j, v);
    readPresentMap(j, "nodes", v.Nodes);
    readPresentMap(j, "checked", v.Checked);
}
void to_json(Json& j, const RegionKVM& v) { rec::write(j, v); }

ZELK_RECORD_FIELDS(RegionKataShims, F("shims", &RegionKataShims::Shims), F("kvm", &RegionKataShims::KVM),
                   F("warning", &RegionKataShims::Warning, OmitEmpty),
                   F("fc_warning", &RegionKataShims::FCWarning, OmitEmpty),
                   F("devmapper", &RegionKataShims::Devmapper))

void from_json(const Json& j, RegionKataShims& v) {
    // Same order as for RegionKVM, but shims is the one map at this level.
    rec::read(j, v);
    readPresentMap(j, "shims", v.Shims);
}
void to_json(Json& j, const RegionKataShims& v) { rec::write(j, v); }

RegionSandboxStatus GetRegionSandboxStatus(const Client& c, std::stop_token ctx, const std::string& regionID) {
    return doObject<RegionSandboxStatus>(c, ctx, {.Method = "GET", .Path = sandboxPath(regionID, "sandbox-status")});
}

RegionKataShims GetRegionKataShims(const Client& c, std::stop_token ctx, const std::string& regionID, bool refresh) {
    Request r{.Method = "GET", .Path = sandboxPath(regionID, "kata-shims")};
    // Without refresh the request carries no query at all, rather than refresh=0.
    if (refresh) r.Query["refresh"] = {"1"};
    return doObject<RegionKataShims>(c, ctx, r);
}

SandboxRuntimeChange InstallSandboxRuntime(const Client& c, std::stop_token ctx, const std::string& regionID,
                                           const std::string& runtime, const std::vector<std::string>& hypervisors,
                                           int64_t devmapperPoolGB) {
    Json body{{"runtime", runtime}};
    // An empty list and a pool of 0 both mean "not given" and are left out, so a call with neither
    // sends just the runtime. A negative pool size is not caught here.
    if (!hypervisors.empty()) body["hypervisors"] = hypervisors;
    if (devmapperPoolGB != 0) body["devmapper_pool_gb"] = devmapperPoolGB;
    return doObject<SandboxRuntimeChange>(
        c, ctx, {.Method = "POST", .Path = sandboxPath(regionID, "install-sandbox"), .Body = std::move(body)});
}

SandboxRuntimeChange UninstallSandboxRuntime(const Client& c, std::stop_token ctx, const std::string& regionID,
                                             const std::string& runtime) {
    // The inner braces form one key and value pair, which makes the body an object such as
    // {"runtime": "gvisor"}; a further member needs its own pair of braces.
    return doObject<SandboxRuntimeChange>(c, ctx,
                                          {.Method = "POST",
                                           .Path = sandboxPath(regionID, "uninstall-sandbox"),
                                           .Body = Json{{"runtime", runtime}}});
}

void SetSandboxMapping(const Client& c, std::stop_token ctx, const std::string& regionID, const SandboxMapping& m) {
    // All four members are sent each time, so a caller that changes one should fill the others
    // from the Mapping of GetRegionSandboxStatus. No answer body is asked for.
    c.do_(ctx,
          {.Method = "PUT",
           .Path = sandboxPath(regionID, "sandbox-mapping"),
           .Body = Json{{"sandbox_xaas_runtime", m.XaaS},
                        {"sandbox_faas_runtime", m.FaaS},
                        {"sandbox_caas_runtime", m.CaaS},
                        {"sandbox_build_runtime", m.Build}}});
}

RegionSandboxStatus WaitSandboxRuntime(const Client& c, std::stop_token ctx, const std::string& regionID,
                                       const std::string& regionName, const std::string& runtime,
                                       const WaitOptions& o, std::optional<RegionSandboxStatus>* last) {
    std::optional<RegionSandboxStatus> own;
    // The last record goes to the caller's optional or, without one, to the local. Both live
    // outside the try block because the handler below reads the record.
    std::optional<RegionSandboxStatus>& kept = last ? *last : own;
    const std::string what = runtime + " on " + regionName;
    try {
        return addonWait<RegionSandboxStatus>(
            ctx, o,
            {.TimeoutWhat = what,
             .Fetch = [&](std::stop_token t) { return GetRegionSandboxStatus(c, t, regionID); },
             .Read = [&runtime](const RegionSandboxStatus& r) {
                 // One status answer covers both runtimes, so the named one is picked out. The
                 // pair holds copies of its strings and does not depend on s.
                 const auto& s = r.Runtime(runtime);
                 return std::pair(s.Status, s.Message);
             },
             .Polling = installingOrUninstalling,
             .FailWhat = "sandbox runtime " + runtime + " of region",
             .FailRef = regionName},
            &kept);
    } catch (const TimeoutError& e) {
        // Run out during a pause: the record read last is kept, and its message tells where the
        // work stood.
        if (!kept) throw;
        // With a last state of "installing" and a message whose last line is "waiting for node",
        // the new error ends in "installing (waiting for node)". What was waited for and the time
        // limit are carried over unchanged, and errors of other types are not caught.
        throw TimeoutError(e.What, e.Timeout, e.Last + " (" + LastLine(kept->Runtime(runtime).Message) + ")");
    }
}

}  // namespace zelk::api
