// Moving a region to another cluster through the API: the migration state, its start,
// completion and rollback, the completion of a move to a new base domain, and the wait for the
// migration's DNS step.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "api/regions/regions_types.hpp"
#include "api/wait_options.hpp"
#include "util/json_fwd.hpp"

namespace zelk::api {

class Client;

// What happened to one project (or environment) when it was deployed on the new cluster.
struct MigrationProject {
    std::string Organization{};
    std::string ProjectID{};
    std::string Project{};
    std::string Environment{};
    std::string Outcome{};
    int64_t Version = 0;
    std::string DeploymentStatus{};
    std::string Message{};
};
ZELK_RECORD_DECLARE(MigrationProject)

struct RegionMigration {
    std::string Status{};  // empty without a migration; pending, in_progress, dns_check, failed
    std::string StartedAt{};
    std::string OldIP{};
    std::string CurrentIP{};  // where the region's DNS must point
    bool IsMigrating = false;
    std::vector<MigrationProject> Projects{};
};
ZELK_RECORD_DECLARE(RegionMigration)

// The answer of start, complete and rollback.
struct MigrationAnswer {
    std::string Message{};
    std::string Status{};
};
ZELK_RECORD_DECLARE(MigrationAnswer)

RegionMigration RegionMigrationState(const Client& c, std::stop_token ctx, const std::string& id);
MigrationAnswer StartRegionMigration(const Client& c, std::stop_token ctx, const std::string& id,
                                     const std::string& kubeconfig, const std::string& dataLocation);
MigrationAnswer CompleteRegionMigration(const Client& c, std::stop_token ctx, const std::string& id);
MigrationAnswer RollbackRegionMigration(const Client& c, std::stop_token ctx, const std::string& id);
RegionOperation CompleteRegionDomainMigration(const Client& c, std::stop_token ctx, const std::string& id);
// Polls while the migration is pending or in_progress; failed is a FailedError ("migration of
// region <name> failed: failed"), the limit (10 minutes unless given) a TimeoutError, Ctrl+C
// the cancellation; any other status ends it. `last` receives the last state read (none when
// a status request failed).
RegionMigration WaitRegionMigration(const Client& c, std::stop_token ctx, const std::string& id,
                                    const std::string& name, const WaitOptions& o,
                                    std::optional<RegionMigration>* last = nullptr);

}  // namespace zelk::api
