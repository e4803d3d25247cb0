// The model services a project binds (their variables reach it on the next deploy), the lookup
// of a binding by reference, and the organization's GPU quota on a region.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "api/models/services.hpp"

namespace zelk::api {

class Client;

struct BindModelInput {
    std::string ServiceID{};
    std::string Alias{};
    std::optional<bool> MountWeights{};
};
ZELK_RECORD_DECLARE(BindModelInput)

// The project's bindings and the services of its region it may bind.
std::pair<std::vector<ModelBinding>, std::vector<ModelServiceRef>> ProjectModels(const Client& c, std::stop_token ctx,
                                                                               const std::string& projectID);
ModelBinding BindModel(const Client& c, std::stop_token ctx, const std::string& projectID,
                       const std::string& serviceID, const std::string& alias, std::optional<bool> mountWeights);
ModelBinding UpdateModelBinding(const Client& c, std::stop_token ctx, const std::string& projectID,
                                const std::string& bindingID, const std::optional<std::string>& alias,
                                std::optional<bool> mountWeights);
void UnbindModel(const Client& c, std::stop_token ctx, const std::string& projectID, const std::string& bindingID);

// The first binding, in list order, whose id is the reference, whose alias is it in any case,
// or whose service (its id, the embedded name or id) is it; else a NotFoundError of kind
// "model binding". The reference is not trimmed.
ModelBinding FindModelBinding(const std::vector<ModelBinding>& list, const std::string& ref);

// The caller's organization's GPUs on a region; a null quota or remainder means no limit.
struct GPUQuotaInfo {
    std::string RegionID{};
    std::optional<int64_t> Quota{};
    int64_t Used = 0;
    std::optional<int64_t> Remaining{};
};
ZELK_RECORD_DECLARE(GPUQuotaInfo)

struct TenantGPUQuota {
    std::string TenantID{};
    std::string RegionID{};
    std::optional<int64_t> GPUQuota{};
};
ZELK_RECORD_DECLARE(TenantGPUQuota)

// The answer's region is always the one asked about.
GPUQuotaInfo GPUQuota(const Client& c, std::stop_token ctx, const std::string& regionID);
// No quota: no limit (sent as null); 0 allows no GPUs.
TenantGPUQuota SetTenantGPUQuota(const Client& c, std::stop_token ctx, const std::string& tenantID,
                                 const std::string& regionID, std::optional<int64_t> quota);

}  // namespace zelk::api
