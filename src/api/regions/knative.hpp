// Knative on a region through the API: the Knative check, the component states, install,
// upgrade, uninstall and detection of the operator and Serving, the namespace check and the
// versions the cluster supports.
#pragma once

#include <stop_token>
#include <string>
#include <vector>

#include "api/regions/regions_types.hpp"

namespace zelk::api {

class Client;

// The label of a component in messages: "Knative" (all, or ""), "the Knative operator",
// "Knative Serving".
std::string knativeLabel(const std::string& component);

RegionClusterStatus RegionKnativeStatus(const Client& c, std::stop_token ctx, const std::string& id,
                                        bool force);
RegionComponents GetRegionComponents(const Client& c, std::stop_token ctx, const std::string& id);

// component: "" or "all", "operator", "serving" (exact); anything else throws
// "unknown Knative component \"x\"" and sends nothing.
RegionOperation InstallKnative(const Client& c, std::stop_token ctx, const std::string& id,
                               const std::string& component, const std::string& ns,
                               const std::string& version);
RegionOperation UpgradeKnativeServing(const Client& c, std::stop_token ctx, const std::string& id,
                                      const std::string& version);
RegionOperation UninstallKnative(const Client& c, std::stop_token ctx, const std::string& id,
                                 const std::string& component, bool removeTraefik);
KnativeDetection DetectKnative(const Client& c, std::stop_token ctx, const std::string& id);
bool RegionNamespaceExists(const Client& c, std::stop_token ctx, const std::string& id,
                           const std::string& name);
// Newest first, as the server orders them.
std::vector<std::string> KnativeVersions(const Client& c, std::stop_token ctx, const std::string& id);

}  // namespace zelk::api
