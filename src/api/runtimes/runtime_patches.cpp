/*
 * Sends the runtime patch requests and follows a migration until its deployment is decided. The
 * request functions share one course: build the path, send through doOrUnsupported, which turns a
 * 404 into ErrNotSupported, then decode the body under a label that names the answer. Apply and
 * pin can return a migration, which the caller may hand to WaitRuntimePatchMigration. No state is
 * kept between calls.
 */
#include "api/runtimes/runtime_patches.hpp"

#include "api/client.hpp"
#include "api/decode.hpp"
#include "api/deployments/deployments.hpp"
#include "api/types.hpp"
#include "api/url.hpp"

namespace zelk::api {

namespace {

// The answers of apply, pin and unpin, read whole: their `data` sits beside other members.
struct ApplyAnswer {
    // Not optional, unlike the migration of a pin: applying is expected to yield one.
    RuntimePatchMigration Data{};
    std::string Message{};
};
ZELK_RECORD(ApplyAnswer, F("data", &ApplyAnswer::Data), F("message", &ApplyAnswer::Message))

struct PinAnswer {
    // Both members are optional because pin and unpin share this record and an answer may carry no
    // state or no migration.
    std::optional<RuntimePatchState> Data{};
    std::optional<RuntimePatchMigration> Migration{};
};
ZELK_RECORD(PinAnswer, F("data", &PinAnswer::Data), F("migration", &PinAnswer::Migration))

std::string patchesPath(const std::string& project, std::string_view below = {}) {
    // The suffix brings its own slash: "/pin" gives ".../runtime-patches/pin", and an empty one
    // the view itself.
    return projectPath(project, "/runtime-patches") + std::string(below);
}

}  // namespace

// The pointer refers into Patches, so it is valid only while this object lives and the list is
// unchanged.
const RuntimePatch* ProjectRuntimePatches::Find(const std::string& ref) const {
    for (const auto& p : Patches)
        if (p.ID == ref || p.Tag == ref) return &p;
    return nullptr;
}

ProjectRuntimePatches GetProjectRuntimePatches(const Client& c, std::stop_token ctx,
                                               const std::string& project) {
    std::string body;
    doOrUnsupported(c, ctx, {.Method = "GET", .Path = patchesPath(project)}, &body);
    // Unlike the answers below, this one is read from its `data` member alone.
    return decodeData<ProjectRuntimePatches>(body, "runtime patches");
}

PatchApplied ApplyRuntimePatch(const Client& c, std::stop_token ctx, const std::string& project) {
    std::string body;
    doOrUnsupported(c, ctx, {.Method = "POST", .Path = patchesPath(project, "/apply")}, &body);
    auto a = decodeObject<ApplyAnswer>(body, "runtime patch migration");
    return {std::move(a.Data), std::move(a.Message)};
}

PatchPinned PinRuntimePatch(const Client& c, std::stop_token ctx, const std::string& project,
                            const std::string& patchID, bool deploy) {
    Json req = Json::object();
    req["patch_id"] = patchID;
    // Sent even when false, so the choice not to deploy is explicit.
    req["deploy"] = deploy;
    std::string body;
    doOrUnsupported(c, ctx, {.Method = "PUT", .Path = patchesPath(project, "/pin"), .Body = std::move(req)},
                    &body);
    auto a = decodeObject<PinAnswer>(body, "runtime patch pin");
    return {std::move(a.Data), std::move(a.Migration)};
}

std::optional<RuntimePatchState> UnpinRuntimePatch(const Client& c, std::stop_token ctx,
                                                   const std::string& project) {
    std::string body;
    doOrUnsupported(c, ctx, {.Method = "DELETE", .Path = patchesPath(project, "/pin")}, &body);
    // The migration member of the shared answer is dropped here.
    return decodeObject<PinAnswer>(body, "runtime patch pin").Data;
}

RuntimePatchList ListRuntimePatches(const Client& c, std::stop_token ctx, const std::string& runtime,
                                    const std::string& version) {
    Request r{.Method = "GET", .Path = "/runtime-patches"};
    // An empty filter is left out rather than sent as an empty value, so with both empty the whole
    // feed is asked for.
    if (!runtime.empty()) r.Query["runtime"] = {runtime};
    if (!version.empty()) r.Query["version"] = {version};
    std::string body;
    doOrUnsupported(c, ctx, r, &body);
    // Decoded whole, since `feed` and `keep` sit beside the patches in `data`.
    return decodeObject<RuntimePatchList>(body, "runtime patches");
}

std::optional<Deployment> WaitRuntimePatchMigration(const Client& c, std::stop_token ctx,
                                                    const std::string& project,
                                                    const RuntimePatchMigration& m,
                                                    const WaitOptions& o) {
    // A deployment already named wins, and the queued deploy is then not looked at.
    std::string deployment = m.DeploymentID;
    if (deployment.empty() && !m.QueuedDeployID.empty()) {
        // A version built into an image is rebuilt on the patch before it is deployed.
        QueuedDeploy q = GetQueuedDeploy(c, ctx, project, m.QueuedDeployID);
        // The wait starts from the state just read and yields the deployment that the queue entry
        // became.
        deployment = WaitQueuedDeploy(c, ctx, project, q, o).DeploymentID;
    }
    // Also reached when the queued deploy ended without naming a deployment.
    if (deployment.empty()) return std::nullopt;
    return WaitDeployment(c, ctx, project, deployment, o);
}

}  // namespace zelk::api
