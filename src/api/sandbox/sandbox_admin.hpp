// Administration of sandboxes: the network of one sandbox, the sandbox settings of regions,
// warm pools, quotas, daily usage and the current metrics.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "api/client.hpp"
#include "api/sandbox/sandbox_types.hpp"
#include "api/types.hpp"
#include "util/json_fwd.hpp"

namespace zelk::api {

struct SandboxRegionSettings {
    std::optional<Ref> Region{};
    bool Enabled = false;
    std::vector<std::string> InstalledClasses{};
    std::optional<std::vector<std::string>> AllowedClasses{};  // none: every installed class
    std::vector<std::string> EffectiveClasses{};
    std::string DefaultClass{};
    std::string EffectiveDefaultClass{};
    bool AllowRunc = false;
    int64_t DefaultTTLSeconds = 0;
    int64_t MaxTTLSeconds = 0;
    int64_t MaxCPUm = 0;
    int64_t MaxMemoryMB = 0;
    int64_t MaxDiskMB = 0;
    bool CanManage = false;

    // The region's name, else its id; empty without a region.
    std::string RegionName() const {
        if (!Region) return "";
        return Region->Name.empty() ? Region->ID : Region->Name;
    }
};
ZELK_RECORD_DECLARE(SandboxRegionSettings)

// Only the keys being changed; a null value puts the setting back to the platform's.
using SandboxRegionChange = std::map<std::string, Json>;

struct SandboxPool {
    std::string ID{};
    std::optional<Ref> Region{};
    std::string Runtime{};
    std::string RuntimeVersion{};
    std::string SandboxClass{};
    int64_t CPUm = 0;
    int64_t MemoryMB = 0;
    int64_t DiskMB = 0;
    int64_t Size = 0;
    bool IsEnabled = false;
    int64_t Warm = 0;
    int64_t Starting = 0;
    int64_t Hits = 0;
    int64_t Misses = 0;
    std::string LastError{};
    FlexID TenantID{};
    std::string CreatedAt{};

    std::string RegionName() const {
        if (!Region) return "";
        return Region->Name.empty() ? Region->ID : Region->Name;
    }
};
ZELK_RECORD_DECLARE(SandboxPool)

struct CreateSandboxPoolInput {
    std::string Region{};
    std::string Runtime{};
    std::string Version{};
    int64_t Size = 0;
    std::string CPU{};
    std::string Memory{};
    std::string Disk{};
    std::string SandboxClass{};
};
ZELK_RECORD_DECLARE(CreateSandboxPoolInput)

struct UpdateSandboxPoolInput {
    std::optional<int64_t> Size{};
    std::optional<bool> IsEnabled{};
};
ZELK_RECORD_DECLARE(UpdateSandboxPoolInput)

struct SandboxQuotaLimits {
    int64_t MaxConcurrent = 0;
    int64_t MaxCPUm = 0;
    int64_t MaxMemoryMB = 0;
    int64_t MaxSandboxSecondsMonth = 0;
    int64_t MaxPoolSize = 0;
    std::vector<std::string> AllowedClasses{};
};
ZELK_RECORD_DECLARE(SandboxQuotaLimits)

struct SandboxQuotaUsage {
    int64_t Concurrent = 0;
    int64_t CPUm = 0;
    int64_t MemoryMB = 0;
    int64_t SandboxSecondsMonth = 0;
    int64_t PoolSize = 0;
};
ZELK_RECORD_DECLARE(SandboxQuotaUsage)

struct SandboxQuota {
    FlexID TenantID{};
    SandboxQuotaLimits Limits{};
    std::optional<SandboxQuotaUsage> Usage{};
};
ZELK_RECORD_DECLARE(SandboxQuota)

struct SandboxQuotaTenant {
    FlexID ID{};
    std::string Name{};
    std::string Slug{};
};
ZELK_RECORD_DECLARE(SandboxQuotaTenant)

struct SandboxTenantQuota {
    std::optional<SandboxQuotaTenant> Tenant{};  // none: the defaults row
    SandboxQuotaLimits Limits{};
    std::optional<SandboxQuotaUsage> Usage{};
    bool Custom = false;
};
ZELK_RECORD_DECLARE(SandboxTenantQuota)

// Keys of max_concurrent, max_cpu_m, max_memory_mb, max_sandbox_seconds_month, max_pool_size
// and allowed_classes; a null value returns the limit to the default.
using SandboxQuotaChange = std::map<std::string, Json>;

struct SandboxUsageRecord {
    std::string RecordDate{};
    std::string RegionID{};
    int64_t SandboxCount = 0;
    int64_t SandboxSeconds = 0;
    int64_t CPUmcMS = 0;
    int64_t MemoryMiBMS = 0;
};
ZELK_RECORD_DECLARE(SandboxUsageRecord)

struct SandboxStartTimes {
    int64_t Count = 0;
    int64_t SumMS = 0;
    // The mean in whole milliseconds (truncated); 0 without starts.
    int64_t AverageMS() const { return Count == 0 ? 0 : SumMS / Count; }
};
ZELK_RECORD_DECLARE(SandboxStartTimes)

struct SandboxPoolStats {
    int64_t Hits = 0;
    int64_t Misses = 0;
    std::optional<double> HitRate{};
};
ZELK_RECORD_DECLARE(SandboxPoolStats)

struct SandboxStarts {
    int64_t PoolHit = 0;
    int64_t Cold = 0;
};
ZELK_RECORD_DECLARE(SandboxStarts)

struct SandboxStartTime {
    SandboxStartTimes PoolHit{};
    SandboxStartTimes Cold{};
};
ZELK_RECORD_DECLARE(SandboxStartTime)

struct SandboxMetrics {
    std::string Window{};
    int64_t Active = 0;
    int64_t Warm = 0;
    SandboxPoolStats Pool{};
    SandboxStarts Starts{};
    SandboxStartTime StartTime{};
};
ZELK_RECORD_DECLARE(SandboxMetrics)

struct SandboxMetricsOptions {
    std::string Window{};
    std::string Region{};  // a region id
    bool AllTenants = false;
};

// PUT /sandboxes/{id}/network: no destinations take the network away ("none").
Sandbox SetSandboxNetwork(const Client& c, std::stop_token ctx, const std::string& id,
                          const std::vector<std::string>& allow);

std::vector<SandboxRegionSettings> ListSandboxRegions(const Client& c, std::stop_token ctx);
// The first entry whose region id equals ref or whose name equals it in any case; a 404
// APIError "no region %q offers sandboxes" when none does.
SandboxRegionSettings FindSandboxRegion(const Client& c, std::stop_token ctx, const std::string& ref);
SandboxRegionSettings UpdateSandboxRegion(const Client& c, std::stop_token ctx, const std::string& regionID,
                                          const SandboxRegionChange& change);

std::vector<SandboxPool> ListSandboxPools(const Client& c, std::stop_token ctx);
SandboxPool CreateSandboxPool(const Client& c, std::stop_token ctx, const CreateSandboxPoolInput& in);
SandboxPool UpdateSandboxPool(const Client& c, std::stop_token ctx, const std::string& id,
                              const UpdateSandboxPoolInput& in);
void DeleteSandboxPool(const Client& c, std::stop_token ctx, const std::string& id);

SandboxQuota GetSandboxQuota(const Client& c, std::stop_token ctx);
std::vector<SandboxTenantQuota> ListSandboxQuotas(const Client& c, std::stop_token ctx);
// The tenant is an organization id or "default" (the defaults row).
SandboxQuota SetSandboxQuota(const Client& c, std::stop_token ctx, const std::string& tenant,
                             const SandboxQuotaChange& change);
void ResetSandboxQuota(const Client& c, std::stop_token ctx, const std::string& tenant);

// Empty dates are left to the server.
std::vector<SandboxUsageRecord> SandboxUsage(const Client& c, std::stop_token ctx, const std::string& from,
                                             const std::string& to);
SandboxMetrics GetSandboxMetrics(const Client& c, std::stop_token ctx, const SandboxMetricsOptions& o);
// Streams the Prometheus text into w unchanged; an error answer writes nothing.
Download WriteSandboxPrometheus(const Client& c, std::stop_token ctx, std::ostream& w);

}  // namespace zelk::api
