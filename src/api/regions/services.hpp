// Smaller region services through the API: the certificate of the function domains, the
// monitoring backends, Skupper and its site, the capacity budgets with their overcommit
// factors, and the demo projects with their wait.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stop_token>
#include <string>

#include "api/regions/regions_types.hpp"
#include "api/wait_options.hpp"
#include "util/json_fwd.hpp"

namespace zelk::api {

class Client;

// mode: console or custom; the PEM texts go only into the body (the trace redacts the key).
RegionOperation SetRegionFunctionTLS(const Client& c, std::stop_token ctx, const std::string& id,
                                     const std::string& mode, const std::string& certificate,
                                     const std::string& privateKey, bool replaceExisting);
RegionOperation RemoveRegionFunctionTLS(const Client& c, std::stop_token ctx, const std::string& id);
// prometheus_url, loki_url, loki_org_id: a text, or null to fall back to the platform's own.
RegionOperation UpdateRegionMonitoring(const Client& c, std::stop_token ctx, const std::string& id,
                                       const std::map<std::string, Json>& monitoring);

struct SkupperSite {
    std::string Name{};
    std::string Status{};
    std::string Message{};
};
ZELK_RECORD_DECLARE(SkupperSite)

// Whether the region's cluster runs Skupper, and the site of its project namespace.
struct RegionSkupper {
    bool Available = false;
    std::string APIVersion{};
    std::string Namespace{};
    std::optional<SkupperSite> Site{};  // written as null when there is none
};
ZELK_RECORD_DECLARE(RegionSkupper)

RegionSkupper GetRegionSkupper(const Client& c, std::stop_token ctx, const std::string& id);
SkupperSite EnsureRegionSkupperSite(const Client& c, std::stop_token ctx, const std::string& id);

// One resource's budgets: always-on workloads against the plain capacity, scale-to-zero ones
// against the capacity times the overcommit factor minus the always-on reservations.
struct CapacityBudget {
    int64_t Capacity = 0;
    int64_t AlwaysOnUsed = 0;
    int64_t AlwaysOnAvailable = 0;
    double FaaSOvercommit = 0;
    int64_t FaaSBudget = 0;
    int64_t FaaSUsed = 0;
    int64_t FaaSAvailable = 0;
    std::optional<double> Utilization{};  // percent, when known
};
ZELK_RECORD_DECLARE(CapacityBudget)

struct RegionCapacityState {
    std::string RegionID{};
    double FaaSCPUOvercommit = 0;
    double FaaSMemoryOvercommit = 0;
    CapacityBudget CPUm{};
    CapacityBudget MemoryMB{};
    std::string Message{};
};
ZELK_RECORD_DECLARE(RegionCapacityState)

RegionCapacityState RegionCapacity(const Client& c, std::stop_token ctx, const std::string& id);
// Sends only the factors given; the state's Message is the answer's top-level message.
RegionCapacityState SetRegionCapacity(const Client& c, std::stop_token ctx, const std::string& id,
                                      std::optional<double> cpu, std::optional<double> memory);

// Start deploying or removing the demo projects; the demo status right after the request.
std::string SeedRegionDemo(const Client& c, std::stop_token ctx, const std::string& id);
std::string RemoveRegionDemo(const Client& c, std::stop_token ctx, const std::string& id);
// Waits while the demo status is seeding or removing; error fails ("demo projects of region
// <name> failed: error"). `last` receives the record the wait ended with, as waitRegion gives it.
RegionDetail WaitRegionDemo(const Client& c, std::stop_token ctx, const std::string& id, const std::string& name,
                            const WaitOptions& o, std::optional<RegionDetail>* last = nullptr);

}  // namespace zelk::api
