// A region's lifecycle through the API: the full record, creating, changing and removing a
// region, its settings, kubeconfig, nodes and workers, the checks run against a kubeconfig
// before a region exists, and the common sender of region actions.
#pragma once

#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "api/client.hpp"
#include "api/regions/regions_types.hpp"
#include "api/types.hpp"

namespace zelk::api {

// "/knative-regions/" and the id escaped as one path segment.
std::string regionPath(const std::string& id);

RegionDetail GetRegionDetail(const Client& c, std::stop_token ctx, const std::string& id);
RegionDetail CreateRegion(const Client& c, std::stop_token ctx, const RegionCreateInput& in);
RegionDetail UpdateRegion(const Client& c, std::stop_token ctx, const std::string& id,
                          const RegionUpdateInput& in);
RegionSettingsAnswer UpdateRegionSettings(const Client& c, std::stop_token ctx, const std::string& id,
                                          const std::map<std::string, Json>& settings);
void DeleteRegion(const Client& c, std::stop_token ctx, const std::string& id);
// The kubeconfig document as the server sends it (YAML or JSON); empty for a blank answer.
std::string RegionKubeconfig(const Client& c, std::stop_token ctx, const std::string& id);

KubeconfigCheck ValidateKubeconfig(const Client& c, std::stop_token ctx, const std::string& kubeconfig);
std::vector<RegionNode> PreviewNodes(const Client& c, std::stop_token ctx, const std::string& kubeconfig);
std::vector<StorageClass> PreviewStorageClasses(const Client& c, std::stop_token ctx,
                                                const std::string& kubeconfig);
bool CheckNamespacePreview(const Client& c, std::stop_token ctx, const std::string& kubeconfig,
                           const std::string& name);

std::vector<RegionNode> RegionNodes(const Client& c, std::stop_token ctx, const std::string& id);
RegionWorkers SetRegionWorkers(const Client& c, std::stop_token ctx, const std::string& id,
                               const std::vector<std::string>& nodes);

// Sends a region action (the caller gives the full path, its ids escaped) and returns the
// server's answer; a blank answer gives an empty operation.
RegionOperation regionOperation(const Client& c, std::stop_token ctx, const std::string& method,
                                const std::string& path, JsonBody body = {});

// The answer of the namespace checks.
struct ExistsAnswer {
    bool Exists = false;
};
ZELK_RECORD_DECLARE(ExistsAnswer)

}  // namespace zelk::api
