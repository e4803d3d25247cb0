/*
 * Drives the move of a region to another cluster: one request starts it, others complete it or
 * roll it back, and a status request reports how far it is. WaitRegionMigration repeats that
 * status request through the shared Wait and decides from the status text whether to go on, return
 * or throw. Waiting changes nothing on the server, so completing or rolling back remains a
 * separate call by the caller.
 */
#include "api/regions/migration.hpp"

#include "api/decode.hpp"
#include "api/errors.hpp"
#include "api/regions/lifecycle.hpp"
#include "api/wait.hpp"
#include "util/json.hpp"

namespace zelk::api {

ZELK_RECORD_DEFINE(MigrationProject, F("organization", &MigrationProject::Organization, OmitEmpty),
                   F("project_id", &MigrationProject::ProjectID), F("project", &MigrationProject::Project),
                   F("environment", &MigrationProject::Environment, OmitEmpty),
                   F("outcome", &MigrationProject::Outcome),
                   F("version", &MigrationProject::Version, OmitEmpty),
                   F("deployment_status", &MigrationProject::DeploymentStatus, OmitEmpty),
                   F("message", &MigrationProject::Message, OmitEmpty))
ZELK_RECORD_DEFINE(RegionMigration, F("migration_status", &RegionMigration::Status, OmitEmpty),
                   F("migration_started_at", &RegionMigration::StartedAt, OmitEmpty),
                   F("migration_old_ip", &RegionMigration::OldIP, OmitEmpty),
                   F("current_ip", &RegionMigration::CurrentIP, OmitEmpty),
                   F("is_migrating", &RegionMigration::IsMigrating),
                   F("projects", &RegionMigration::Projects, OmitEmpty))
ZELK_RECORD_DEFINE(MigrationAnswer, F("message", &MigrationAnswer::Message),
                   F("status", &MigrationAnswer::Status, OmitEmpty))

RegionMigration RegionMigrationState(const Client& c, std::stop_token ctx, const std::string& id) {
    return doObject<RegionMigration>(c, ctx, {.Method = "GET", .Path = regionPath(id) + "/migration-status"});
}

MigrationAnswer StartRegionMigration(const Client& c, std::stop_token ctx, const std::string& id,
                                     const std::string& kubeconfig, const std::string& dataLocation) {
    Json body{{"kubeconfig", kubeconfig}};
    // Without a location the key is left out altogether, so the server sees no value instead of an
    // empty one.
    if (!dataLocation.empty()) body["data_location"] = dataLocation;
    return doObject<MigrationAnswer>(c, ctx, {.Method = "POST", .Path = regionPath(id) + "/migrate", .Body = body});
}

MigrationAnswer CompleteRegionMigration(const Client& c, std::stop_token ctx, const std::string& id) {
    return doObject<MigrationAnswer>(c, ctx, {.Method = "POST", .Path = regionPath(id) + "/complete-migration"});
}

MigrationAnswer RollbackRegionMigration(const Client& c, std::stop_token ctx, const std::string& id) {
    return doObject<MigrationAnswer>(c, ctx, {.Method = "POST", .Path = regionPath(id) + "/rollback-migration"});
}

RegionOperation CompleteRegionDomainMigration(const Client& c, std::stop_token ctx, const std::string& id) {
    // Sent through regionOperation because this answer is a RegionOperation, unlike the
    // MigrationAnswer of the cluster move.
    return regionOperation(c, ctx, "POST", regionPath(id) + "/complete-domain-migration");
}

RegionMigration WaitRegionMigration(const Client& c, std::stop_token ctx, const std::string& id,
                                    const std::string& name, const WaitOptions& o,
                                    std::optional<RegionMigration>* last) {
    // The fetch uses the token Wait hands it, not ctx, so a running status request follows Wait's
    // own stop signal. keepingLast records each state in `last`, which is null by default.
    return Wait<RegionMigration>(
        ctx, o, {.What = "the migration of " + name},
        keepingLast<RegionMigration>(last, [&](std::stop_token t) { return RegionMigrationState(c, t, id); }),
        [&](const RegionMigration& m, std::string& progress) {
            // This test must come before the next one: "failed" is neither pending nor
            // in_progress, so it would otherwise be returned as a normal end. The last argument is
            // empty because RegionMigration has no message field to quote.
            if (m.Status == "failed") throw FailedError("migration of region", name, "failed", "");
            // Every other status ends the wait, including the empty one of a region without a
            // migration. For example, "pending" polls again with "pending" as the progress text,
            // while "dns_check" returns the record at once.
            if (m.Status != "pending" && m.Status != "in_progress") return true;
            progress = m.Status;
            return false;
        });
}

}  // namespace zelk::api
