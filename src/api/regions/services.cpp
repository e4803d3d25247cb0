/*
 * Sends the smaller region requests, each to a path below regionPath(id), and decodes the answers
 * into records. Certificate and monitoring changes go through regionOperation, while the Skupper
 * and capacity calls go through underData, which unwraps a `data` member. The demo calls instead
 * read one status text from the top level of the answer. That text only tells how the work stood
 * right after the request; WaitRegionDemo follows it to its end through waitRegion. No state is
 * kept between calls, so the caller supplies client, stop token and region id each time.
 */
#include "api/regions/services.hpp"

#include "api/decode.hpp"
#include "api/regions/lifecycle.hpp"
#include "api/regions/wait.hpp"
#include "util/json.hpp"

namespace zelk::api {

// The quoted keys are the JSON names on the wire, so renaming a C++ member is free but changing a
// key is not.
ZELK_RECORD_DEFINE(SkupperSite, F("name", &SkupperSite::Name), F("status", &SkupperSite::Status),
                   F("message", &SkupperSite::Message, OmitEmpty))
ZELK_RECORD_DEFINE(RegionSkupper, F("available", &RegionSkupper::Available),
                   F("api_version", &RegionSkupper::APIVersion, OmitEmpty),
                   F("namespace", &RegionSkupper::Namespace, OmitEmpty), F("site", &RegionSkupper::Site))
ZELK_RECORD_DEFINE(CapacityBudget, F("capacity", &CapacityBudget::Capacity),
                   F("always_on_used", &CapacityBudget::AlwaysOnUsed),
                   F("always_on_available", &CapacityBudget::AlwaysOnAvailable),
                   F("faas_overcommit", &CapacityBudget::FaaSOvercommit),
                   F("faas_budget", &CapacityBudget::FaaSBudget), F("faas_used", &CapacityBudget::FaaSUsed),
                   F("faas_available", &CapacityBudget::FaaSAvailable),
                   F("utilization", &CapacityBudget::Utilization))
ZELK_RECORD_DEFINE(RegionCapacityState, F("region_id", &RegionCapacityState::RegionID),
                   F("faas_cpu_overcommit", &RegionCapacityState::FaaSCPUOvercommit),
                   F("faas_memory_overcommit", &RegionCapacityState::FaaSMemoryOvercommit),
                   F("cpu_m", &RegionCapacityState::CPUm), F("memory_mb", &RegionCapacityState::MemoryMB),
                   F("message", &RegionCapacityState::Message, OmitEmpty))

namespace {

struct FunctionTLSInput {
    std::string Mode;
    std::string Certificate;
    std::string PrivateKey;
    bool ReplaceExisting = false;
};
// The keys mix camel case (privateKey) with snake case (replace_existing); making them uniform
// would change the request body.
ZELK_RECORD_DEFINE(FunctionTLSInput, F("mode", &FunctionTLSInput::Mode),
                   F("certificate", &FunctionTLSInput::Certificate, OmitEmpty),
                   F("privateKey", &FunctionTLSInput::PrivateKey, OmitEmpty),
                   F("replace_existing", &FunctionTLSInput::ReplaceExisting, OmitEmpty))

struct DemoAnswer {
    std::string Status;
};
// The status stands at the top level here, not under `data`, which is why the demo calls use
// doObject directly instead of underData.
ZELK_RECORD_DEFINE(DemoAnswer, F("region_demo_status", &DemoAnswer::Status))

// An answer whose record stands under `data` (absent: an empty record), with the top-level
// message beside it.
template <class T>
T underData(const Client& c, std::stop_token ctx, const Request& r, std::string* message = nullptr) {
    // Decoded as plain JSON first, because the record and the message sit side by side and a
    // single record type would reach only one of them.
    Json doc = doObject<Json>(c, ctx, r);
    T out{};
    // An answer that is not an object yields the default record, and *message keeps what the
    // caller put there.
    if (!doc.is_object()) return out;
    try {
        // A `data` of null or of another type counts as absent; only an object is decoded into the
        // record.
        if (auto d = doc.find("data"); d != doc.end() && d->is_object()) d->get_to(out);
        // The pointer is tested before it is written, as callers without interest in the message
        // pass none. A message that is not a string is ignored.
        if (auto m = doc.find("message"); message && m != doc.end() && m->is_string()) *message = m->get<std::string>();
    } catch (const std::exception&) {
        // Must be called inside the handler, while the exception is current. The label joins
        // method and path, such as "GET " and the capacity path, so the error names its request.
        rethrowDecode(r.Method + " " + r.Path);
    }
    return out;
}

}  // namespace

RegionOperation SetRegionFunctionTLS(const Client& c, std::stop_token ctx, const std::string& id,
                                     const std::string& mode, const std::string& certificate,
                                     const std::string& privateKey, bool replaceExisting) {
    FunctionTLSInput in{.Mode = mode, .Certificate = certificate, .PrivateKey = privateKey,
                        .ReplaceExisting = replaceExisting};
    return regionOperation(c, ctx, "PUT", regionPath(id) + "/function-tls", Json(in));
}

RegionOperation RemoveRegionFunctionTLS(const Client& c, std::stop_token ctx, const std::string& id) {
    return regionOperation(c, ctx, "DELETE", regionPath(id) + "/function-tls");
}

RegionOperation UpdateRegionMonitoring(const Client& c, std::stop_token ctx, const std::string& id,
                                       const std::map<std::string, Json>& monitoring) {
    // Starts as an object so that an empty map is sent as {} and not as null. A null value in the
    // map still becomes a member, which differs from leaving its key out.
    Json body = Json::object();
    for (const auto& [k, v] : monitoring) body[k] = v;
    return regionOperation(c, ctx, "PUT", regionPath(id) + "/monitoring", body);
}

RegionSkupper GetRegionSkupper(const Client& c, std::stop_token ctx, const std::string& id) {
    return underData<RegionSkupper>(c, ctx, {.Method = "GET", .Path = regionPath(id) + "/skupper"});
}

SkupperSite EnsureRegionSkupperSite(const Client& c, std::stop_token ctx, const std::string& id) {
    return underData<SkupperSite>(c, ctx, {.Method = "POST", .Path = regionPath(id) + "/skupper/site"});
}

RegionCapacityState RegionCapacity(const Client& c, std::stop_token ctx, const std::string& id) {
    return underData<RegionCapacityState>(c, ctx, {.Method = "GET", .Path = regionPath(id) + "/capacity"});
}

RegionCapacityState SetRegionCapacity(const Client& c, std::stop_token ctx, const std::string& id,
                                      std::optional<double> cpu, std::optional<double> memory) {
    Json body = Json::object();
    // Tests presence, not value, so a factor of 0 is sent too. With cpu 1.5 and no memory the body
    // is {"faas_cpu_overcommit":1.5}; with neither it is {}.
    if (cpu) body["faas_cpu_overcommit"] = *cpu;
    if (memory) body["faas_memory_overcommit"] = *memory;
    std::string message;
    RegionCapacityState s = underData<RegionCapacityState>(
        c, ctx, {.Method = "PUT", .Path = regionPath(id) + "/capacity", .Body = body}, &message);
    // Replaces whatever message the record under `data` carried, and leaves it empty when the
    // answer has no top-level message.
    s.Message = message;
    return s;
}

std::string SeedRegionDemo(const Client& c, std::stop_token ctx, const std::string& id) {
    return doObject<DemoAnswer>(c, ctx, {.Method = "POST", .Path = regionPath(id) + "/demo-projects"}).Status;
}

std::string RemoveRegionDemo(const Client& c, std::stop_token ctx, const std::string& id) {
    return doObject<DemoAnswer>(c, ctx, {.Method = "DELETE", .Path = regionPath(id) + "/demo-projects"}).Status;
}

RegionDetail WaitRegionDemo(const Client& c, std::stop_token ctx, const std::string& id, const std::string& name,
                            const WaitOptions& o, std::optional<RegionDetail>* last) {
    // Reduces the region record to the status to watch and an empty message, so no further detail
    // about the demo projects reaches waitRegion.
    RegionSelector select = [](const RegionDetail& d) { return std::make_pair(d.DemoStatus, std::string()); };
    return waitRegion(c, ctx, id, name, "demo projects", o, select, {"seeding", "removing"}, last);
}

}  // namespace zelk::api
