/*
 * Maps the administrative records to JSON and sends the requests that read or change them. Most
 * calls follow one path: build a Request, pass it to send, and decode the returned text with
 * decodeData or decodeList, whose last argument names what was being decoded. Partial changes to
 * regions and quotas go through changeBody, while pool inputs are converted by the field tables.
 * FindSandboxRegion works on the result of ListSandboxRegions, and supplies the id that
 * UpdateSandboxRegion puts in its path. The Prometheus export takes a separate route, since its
 * answer is streamed rather than decoded.
 */
#include "api/sandbox/sandbox_admin.hpp"

#include "api/answer_id.hpp"
#include "api/decode.hpp"
#include "api/errors.hpp"
#include "api/lookups/lookups.hpp"
#include "api/url.hpp"
#include "util/gotext.hpp"

namespace zelk::api {

// Each table ties a JSON key to a struct member, so a key changed here changes what is sent or
// read without any compile error. The keys of a pool differ between request and answer: the input
// sends "version", "cpu", "memory" and "disk", the last three as strings, while the answer carries
// "runtime_version" and the numbers "cpu_m", "memory_mb" and "disk_mb". The region is a plain
// string in the input and a reference record in the answer. The members of UpdateSandboxPoolInput
// are optionals, which lets a size of 0 or a false differ from a value that was not set.
ZELK_RECORD_DEFINE(SandboxRegionSettings, F("region", &SandboxRegionSettings::Region, OmitEmpty),
                   F("enabled", &SandboxRegionSettings::Enabled),
                   F("installed_classes", &SandboxRegionSettings::InstalledClasses),
                   F("allowed_classes", &SandboxRegionSettings::AllowedClasses),
                   F("effective_classes", &SandboxRegionSettings::EffectiveClasses),
                   F("default_class", &SandboxRegionSettings::DefaultClass, OmitEmpty),
                   F("effective_default_class", &SandboxRegionSettings::EffectiveDefaultClass, OmitEmpty),
                   F("allow_runc", &SandboxRegionSettings::AllowRunc),
                   F("default_ttl_seconds", &SandboxRegionSettings::DefaultTTLSeconds),
                   F("max_ttl_seconds", &SandboxRegionSettings::MaxTTLSeconds),
                   F("max_cpu_m", &SandboxRegionSettings::MaxCPUm),
                   F("max_memory_mb", &SandboxRegionSettings::MaxMemoryMB),
                   F("max_disk_mb", &SandboxRegionSettings::MaxDiskMB),
                   F("can_manage", &SandboxRegionSettings::CanManage))
ZELK_RECORD_DEFINE(SandboxPool, F("id", &SandboxPool::ID), F("region", &SandboxPool::Region, OmitEmpty),
                   F("runtime", &SandboxPool::Runtime),
                   F("runtime_version", &SandboxPool::RuntimeVersion, OmitEmpty),
                   F("sandbox_class", &SandboxPool::SandboxClass, OmitEmpty), F("cpu_m", &SandboxPool::CPUm),
                   F("memory_mb", &SandboxPool::MemoryMB), F("disk_mb", &SandboxPool::DiskMB),
                   F("size", &SandboxPool::Size), F("is_enabled", &SandboxPool::IsEnabled),
                   F("warm", &SandboxPool::Warm), F("starting", &SandboxPool::Starting),
                   F("hits", &SandboxPool::Hits), F("misses", &SandboxPool::Misses),
                   F("last_error", &SandboxPool::LastError, OmitEmpty),
                   F("tenant_id", &SandboxPool::TenantID, OmitEmpty),
                   F("created_at", &SandboxPool::CreatedAt, OmitEmpty))
ZELK_RECORD_DEFINE(CreateSandboxPoolInput, F("region", &CreateSandboxPoolInput::Region),
                   F("runtime", &CreateSandboxPoolInput::Runtime),
                   F("version", &CreateSandboxPoolInput::Version, OmitEmpty),
                   F("size", &CreateSandboxPoolInput::Size), F("cpu", &CreateSandboxPoolInput::CPU, OmitEmpty),
                   F("memory", &CreateSandboxPoolInput::Memory, OmitEmpty),
                   F("disk", &CreateSandboxPoolInput::Disk, OmitEmpty),
                   F("sandbox_class", &CreateSandboxPoolInput::SandboxClass, OmitEmpty))
ZELK_RECORD_DEFINE(UpdateSandboxPoolInput, F("size", &UpdateSandboxPoolInput::Size, OmitEmpty),
                   F("is_enabled", &UpdateSandboxPoolInput::IsEnabled, OmitEmpty))
ZELK_RECORD_DEFINE(SandboxQuotaLimits, F("max_concurrent", &SandboxQuotaLimits::MaxConcurrent),
                   F("max_cpu_m", &SandboxQuotaLimits::MaxCPUm),
                   F("max_memory_mb", &SandboxQuotaLimits::MaxMemoryMB),
                   F("max_sandbox_seconds_month", &SandboxQuotaLimits::MaxSandboxSecondsMonth),
                   F("max_pool_size", &SandboxQuotaLimits::MaxPoolSize),
                   F("allowed_classes", &SandboxQuotaLimits::AllowedClasses))
ZELK_RECORD_DEFINE(SandboxQuotaUsage, F("concurrent", &SandboxQuotaUsage::Concurrent),
                   F("cpu_m", &SandboxQuotaUsage::CPUm), F("memory_mb", &SandboxQuotaUsage::MemoryMB),
                   F("sandbox_seconds_month", &SandboxQuotaUsage::SandboxSecondsMonth),
                   F("pool_size", &SandboxQuotaUsage::PoolSize))
ZELK_RECORD_DEFINE(SandboxQuota, F("tenant_id", &SandboxQuota::TenantID, OmitEmpty),
                   F("limits", &SandboxQuota::Limits), F("usage", &SandboxQuota::Usage))
ZELK_RECORD_DEFINE(SandboxQuotaTenant, F("id", &SandboxQuotaTenant::ID), F("name", &SandboxQuotaTenant::Name),
                   F("slug", &SandboxQuotaTenant::Slug))
ZELK_RECORD_DEFINE(SandboxTenantQuota, F("tenant", &SandboxTenantQuota::Tenant),
                   F("limits", &SandboxTenantQuota::Limits), F("usage", &SandboxTenantQuota::Usage),
                   F("custom", &SandboxTenantQuota::Custom))
ZELK_RECORD_DEFINE(SandboxUsageRecord, F("record_date", &SandboxUsageRecord::RecordDate),
                   F("region_id", &SandboxUsageRecord::RegionID, OmitEmpty),
                   F("sandbox_count", &SandboxUsageRecord::SandboxCount),
                   F("sandbox_seconds", &SandboxUsageRecord::SandboxSeconds),
                   F("cpu_mc_ms", &SandboxUsageRecord::CPUmcMS),
                   F("memory_mib_ms", &SandboxUsageRecord::MemoryMiBMS))
ZELK_RECORD_DEFINE(SandboxStartTimes, F("count", &SandboxStartTimes::Count), F("sum_ms", &SandboxStartTimes::SumMS))
ZELK_RECORD_DEFINE(SandboxPoolStats, F("hits", &SandboxPoolStats::Hits), F("misses", &SandboxPoolStats::Misses),
                   F("hit_rate", &SandboxPoolStats::HitRate))
ZELK_RECORD_DEFINE(SandboxStarts, F("pool_hit", &SandboxStarts::PoolHit), F("cold", &SandboxStarts::Cold))
ZELK_RECORD_DEFINE(SandboxStartTime, F("pool_hit", &SandboxStartTime::PoolHit), F("cold", &SandboxStartTime::Cold))
ZELK_RECORD_DEFINE(SandboxMetrics, F("window", &SandboxMetrics::Window), F("active", &SandboxMetrics::Active),
                   F("warm", &SandboxMetrics::Warm), F("pool", &SandboxMetrics::Pool),
                   F("starts", &SandboxMetrics::Starts), F("start_time", &SandboxMetrics::StartTime))

namespace {

// Returns the answer's raw text and leaves decoding to the caller. Failures of the request leave
// as exceptions from do_, so a returned string belongs to a request that succeeded.
std::string send(const Client& c, std::stop_token ctx, const Request& r) {
    std::string body;
    c.do_(ctx, r, &body);
    return body;
}

// Copies null values along with the rest, because a null is how a caller puts a setting back to
// its default; dropping them would turn a reset into no change. For example, {"max_pool_size":
// null} is sent exactly so.
Json changeBody(const std::map<std::string, Json>& change) {
    // Starts as an object so that an empty change is sent as {} and not as null.
    Json j = Json::object();
    for (const auto& [k, v] : change) j[k] = v;
    return j;
}

// Shared by create and update, so both name the record the same way when decoding fails.
SandboxPool decodePool(const std::string& body) { return decodeData<SandboxPool>(body, "the pool"); }

}  // namespace

Sandbox SetSandboxNetwork(const Client& c, std::stop_token ctx, const std::string& id,
                          const std::vector<std::string>& allow) {
    // The field has two shapes: the string "none" for an empty list, and an object otherwise.
    // Allowing one destination "a" sends {"network": {"egress_allow": ["a"]}}. The caller's list
    // goes out whole, so a caller adding one destination has to pass the existing ones as well.
    Json network = allow.empty() ? Json("none") : Json{{"egress_allow", allow}};
    auto body = send(c, ctx, {.Method = "PUT", .Path = "/sandboxes/" + segment(id) + "/network",
                              .Body = Json{{"network", network}}});
    return decodeData<Sandbox>(body, "the sandbox");
}

// Fetches the regions in one request with no filter or page, in the order of the answer, which
// decides ties in FindSandboxRegion.
std::vector<SandboxRegionSettings> ListSandboxRegions(const Client& c, std::stop_token ctx) {
    return decodeList<SandboxRegionSettings>(send(c, ctx, {.Method = "GET", .Path = "/sandbox-regions"}),
                                             "the sandbox regions");
}

// Costs one list request per call, as nothing is cached. The id must match exactly, while the name
// is compared without regard to case. Both tests run on each entry in turn, so an earlier entry
// matching by name wins over a later one matching by id. Entries without a region are passed over.
SandboxRegionSettings FindSandboxRegion(const Client& c, std::stop_token ctx, const std::string& ref) {
    for (auto& s : ListSandboxRegions(c, ctx))
        if (s.Region && (s.Region->ID == ref || EqualFold(s.Region->Name, ref))) {
            // A match by name says nothing about the id, which may still be empty; checking here
            // stops the caller from building a settings path without one.
            requireID(*s.Region, "sandbox region");  // its settings are changed by the region's id
            return s;
        }
    // This 404 is made here, after the list request itself succeeded, so callers can handle an
    // unknown region like any other API error.
    throw APIError(404, "GET", "/sandbox-regions", "no region " + util::quote(ref) + " offers sandboxes");
}

// Takes the region's id and not its name; FindSandboxRegion turns a name into the record that
// holds it. Keys absent from the change are not sent, and the result is decoded from the answer
// rather than merged locally.
SandboxRegionSettings UpdateSandboxRegion(const Client& c, std::stop_token ctx, const std::string& regionID,
                                          const SandboxRegionChange& change) {
    auto body = send(c, ctx, {.Method = "PUT", .Path = "/sandbox-regions/" + segment(regionID),
                              .Body = changeBody(change)});
    return decodeData<SandboxRegionSettings>(body, "the sandbox region");
}

std::vector<SandboxPool> ListSandboxPools(const Client& c, std::stop_token ctx) {
    return decodeList<SandboxPool>(send(c, ctx, {.Method = "GET", .Path = "/sandbox-pools"}), "the pools");
}

// The returned record comes from the answer, so the pool's id and its resolved numbers are read
// there, not from the input.
SandboxPool CreateSandboxPool(const Client& c, std::stop_token ctx, const CreateSandboxPoolInput& in) {
    return decodePool(send(c, ctx, {.Method = "POST", .Path = "/sandbox-pools", .Body = Json(in)}));
}

// The pool is addressed by id in the path; the body has just the size and the enabled flag to
// offer, so other properties of a pool cannot be changed through this call.
SandboxPool UpdateSandboxPool(const Client& c, std::stop_token ctx, const std::string& id,
                              const UpdateSandboxPoolInput& in) {
    return decodePool(send(c, ctx, {.Method = "PUT", .Path = "/sandbox-pools/" + segment(id), .Body = Json(in)}));
}

// The answer's text is dropped, so success is simply the absence of an exception.
void DeleteSandboxPool(const Client& c, std::stop_token ctx, const std::string& id) {
    send(c, ctx, {.Method = "DELETE", .Path = "/sandbox-pools/" + segment(id)});
}

// Takes no tenant: whose quota is returned is left to the server. Usage is optional in the record,
// so check it before reading.
SandboxQuota GetSandboxQuota(const Client& c, std::stop_token ctx) {
    return decodeData<SandboxQuota>(send(c, ctx, {.Method = "GET", .Path = "/sandbox-quotas"}), "the quota");
}

// Each row has its own limits, and a row without a tenant holds the defaults, so test Tenant
// before using its name or id.
std::vector<SandboxTenantQuota> ListSandboxQuotas(const Client& c, std::stop_token ctx) {
    return decodeList<SandboxTenantQuota>(send(c, ctx, {.Method = "GET", .Path = "/sandbox-quotas/tenants"}),
                                          "the quotas");
}

// The tenant goes into the path as one segment, and "default" takes the same route as an id.
// Limits missing from the change are left out of the body.
SandboxQuota SetSandboxQuota(const Client& c, std::stop_token ctx, const std::string& tenant,
                             const SandboxQuotaChange& change) {
    auto body = send(c, ctx, {.Method = "PUT", .Path = "/sandbox-quotas/" + segment(tenant),
                              .Body = changeBody(change)});
    return decodeData<SandboxQuota>(body, "the quota");
}

// Uses the same path as SetSandboxQuota with DELETE, and removes the tenant's setting as a whole;
// to return a single limit to the default, send a null for it through SetSandboxQuota. The
// answer's text is ignored.
void ResetSandboxQuota(const Client& c, std::stop_token ctx, const std::string& tenant) {
    send(c, ctx, {.Method = "DELETE", .Path = "/sandbox-quotas/" + segment(tenant)});
}

std::vector<SandboxUsageRecord> SandboxUsage(const Client& c, std::stop_token ctx, const std::string& from,
                                             const std::string& to) {
    Request r{.Method = "GET", .Path = "/sandbox-usage"};
    // Each bound is added on its own, so a range may be open at either end. The dates are passed
    // on as written, and their format is the server's to judge.
    if (!from.empty()) r.Query["from"] = {from};
    if (!to.empty()) r.Query["to"] = {to};
    return decodeList<SandboxUsageRecord>(send(c, ctx, r), "the usage");
}

SandboxMetrics GetSandboxMetrics(const Client& c, std::stop_token ctx, const SandboxMetricsOptions& o) {
    Request r{.Method = "GET", .Path = "/sandbox-metrics"};
    if (!o.Window.empty()) r.Query["window"] = {o.Window};
    if (!o.Region.empty()) r.Query["region"] = {o.Region};
    // Sent only when true; otherwise the key is left out altogether instead of being sent as "0".
    if (o.AllTenants) r.Query["all_tenants"] = {"1"};
    return decodeData<SandboxMetrics>(send(c, ctx, r), "the metrics");
}

// The text goes straight to `w` as the answer is read, so its size is not held in memory as a
// string. The Download keeps a pointer to `w`, also in the returned copy, so the stream must
// outlive any use of that pointer.
Download WriteSandboxPrometheus(const Client& c, std::stop_token ctx, std::ostream& w) {
    Download d{.W = &w};
    // A client without the timeout is used for this one request, since a slow reader or a long
    // text would otherwise run into it; `ctx` is still passed for stopping. The accepted type is
    // given because this answer is plain text, not JSON.
    c.WithoutTimeout().do_(ctx, {.Method = "GET", .Path = "/sandbox-metrics/prometheus", .Accept = "text/plain"}, &d);
    return d;
}

}  // namespace zelk::api
