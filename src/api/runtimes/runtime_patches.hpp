// Runtime patches: a project's patch view (its state, the patches it can be pinned to, its
// migrations), apply, pin and unpin, the platform's patch feed, and the wait that follows a
// patch migration through its queued deploy and its deployment. A 404 from any of these
// endpoints is ErrNotSupported.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "api/projects/projects_types.hpp"
#include "api/runtimes/runtime_patch.hpp"
#include "api/runtimes/runtime_patch_types.hpp"
#include "api/wait_options.hpp"
#include "util/json.hpp"

namespace zelk::api {

class Client;

// One move of a project onto a patch.
struct RuntimePatchMigration {
    std::string ID{};
    std::string PatchID{};
    std::string Trigger{};  // what started it
    std::string Status{};
    std::string DeploymentID{};
    std::string QueuedDeployID{};  // the queued deploy that first rebuilds the version on the patch
    std::string PreviousPatchID{};
    std::string Message{};
    std::string CreatedAt{};
    std::string FinishedAt{};
};
ZELK_RECORD(RuntimePatchMigration, F("id", &RuntimePatchMigration::ID),
            F("patch_id", &RuntimePatchMigration::PatchID, OmitEmpty),
            F("trigger", &RuntimePatchMigration::Trigger),
            F("status", &RuntimePatchMigration::Status),
            F("deployment_id", &RuntimePatchMigration::DeploymentID, OmitEmpty),
            F("queued_deploy_id", &RuntimePatchMigration::QueuedDeployID, OmitEmpty),
            F("previous_patch_id", &RuntimePatchMigration::PreviousPatchID, OmitEmpty),
            F("message", &RuntimePatchMigration::Message, OmitEmpty),
            F("created_at", &RuntimePatchMigration::CreatedAt, OmitEmpty),
            F("finished_at", &RuntimePatchMigration::FinishedAt, OmitEmpty))

// The patch view of one project.
struct ProjectRuntimePatches {
    std::optional<RuntimePatchState> State{};  // none: no runtime patch concerns the project
    std::vector<RuntimePatch> Patches{};       // the newest patches: those it can be pinned to
    int64_t Keep = 0;                          // carried to machine output only
    bool AutoMigrate = false;
    std::vector<RuntimePatchMigration> Migrations{};

    // The first patch, in list order, whose id or tag is exactly ref; null when none is.
    const RuntimePatch* Find(const std::string& ref) const;
};
ZELK_RECORD(ProjectRuntimePatches, F("state", &ProjectRuntimePatches::State),
            F("patches", &ProjectRuntimePatches::Patches),
            F("keep", &ProjectRuntimePatches::Keep),
            F("auto_migrate", &ProjectRuntimePatches::AutoMigrate),
            F("migrations", &ProjectRuntimePatches::Migrations))

struct PatchFeedStatus {
    bool Enabled = false;  // the platform has a patch feed
    std::string Status{};  // the last check: "ok" or empty when fine
    std::string FetchedAt{};
};
ZELK_RECORD(PatchFeedStatus, F("enabled", &PatchFeedStatus::Enabled),
            F("status", &PatchFeedStatus::Status),
            F("fetched_at", &PatchFeedStatus::FetchedAt, OmitEmpty))

// The patch feed's listing.
struct RuntimePatchList {
    std::vector<RuntimePatch> Patches{};
    PatchFeedStatus Feed{};
    int64_t Keep = 0;  // carried to machine output only
};
ZELK_RECORD(RuntimePatchList, F("data", &RuntimePatchList::Patches),
            F("feed", &RuntimePatchList::Feed), F("keep", &RuntimePatchList::Keep))

struct PatchApplied {
    RuntimePatchMigration Migration{};
    std::string Message{};
};

struct PatchPinned {
    std::optional<RuntimePatchState> State{};
    std::optional<RuntimePatchMigration> Migration{};  // present when the server redeploys
};

// GET /projects/{project}/runtime-patches.
ProjectRuntimePatches GetProjectRuntimePatches(const Client& c, std::stop_token ctx,
                                               const std::string& project);
// POST /projects/{project}/runtime-patches/apply.
PatchApplied ApplyRuntimePatch(const Client& c, std::stop_token ctx, const std::string& project);
// PUT /projects/{project}/runtime-patches/pin with patch_id and deploy.
PatchPinned PinRuntimePatch(const Client& c, std::stop_token ctx, const std::string& project,
                            const std::string& patchID, bool deploy);
// DELETE /projects/{project}/runtime-patches/pin; the state, when the server sends one.
std::optional<RuntimePatchState> UnpinRuntimePatch(const Client& c, std::stop_token ctx,
                                                   const std::string& project);
// GET /runtime-patches; runtime and version are sent only when set.
RuntimePatchList ListRuntimePatches(const Client& c, std::stop_token ctx, const std::string& runtime,
                                    const std::string& version);

// Follows a migration: its queued deploy first when it names one and no deployment, then the
// deployment. Each stage gets the whole WaitOptions, so each has the full limit. None when the
// migration names neither. Throws the errors of WaitQueuedDeploy and WaitDeployment.
std::optional<Deployment> WaitRuntimePatchMigration(const Client& c, std::stop_token ctx,
                                                    const std::string& project,
                                                    const RuntimePatchMigration& m,
                                                    const WaitOptions& o);

}  // namespace zelk::api
