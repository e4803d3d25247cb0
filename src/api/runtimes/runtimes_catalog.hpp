// The platform's runtime catalog: catalog runtimes with their versions and lifecycle, a
// runtime plugin's manifest (runtime.yaml) as the platform parsed it, per-region image builds,
// and the client operations on /runtimes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "api/client.hpp"
#include "api/projects/projects_types.hpp"
#include "api/types.hpp"
#include "api/wait_options.hpp"
#include "util/json.hpp"

namespace zelk::api {

// ---- catalog ----

struct RuntimeVersion {
    std::string Version{};
    bool IsDefault = false;
    std::string EOLAt{};
    std::string DeprecatedAt{};
    std::string SunsetAt{};
    std::string EndsAt{};
    std::string Lifecycle{};
    bool GPURequired = false;
    std::string Image{};
    bool Built = false;  // the platform builds this version's image
};
ZELK_RECORD_DECLARE(RuntimeVersion)

struct RuntimeHandler {
    std::string File{};
    std::string Function{};
    std::string Filename{};
    std::string Pattern{};
};
ZELK_RECORD_DECLARE(RuntimeHandler)

struct RuntimeLifecycle {
    std::string State{};  // active, deprecated, sunset or orphaned
    std::string DeprecatedAt{};
    std::string SunsetAt{};
    std::string OrphanedAt{};
    std::string Replacement{};
    std::string Notice{};
};
ZELK_RECORD_DECLARE(RuntimeLifecycle)

// One runtime of the catalog.
struct CatalogRuntime {
    std::string ID{};
    std::string Name{};
    std::string Description{};
    std::string Language{};
    std::vector<std::string> Extensions{};
    std::string Category{};
    std::string Source{};  // "platform" and "custom" mark plugins
    std::string RunMode{};
    bool Compiled = false;
    std::vector<std::string> Triggers{};
    std::vector<std::string> Sandbox{};
    std::string RuntimeClass{};
    std::string Wasm{};  // the WebAssembly shim, for WebAssembly runtimes only
    std::optional<RuntimeHandler> Handler{};
    std::string DependencyFile{};
    std::vector<RuntimeVersion> Versions{};
    std::vector<std::string> Regions{};
    bool IsEnabled = false;
    std::string SourceID{};
    std::string SourceName{};
    std::string SourcePath{};
    bool Managed = false;
    std::optional<RuntimeLifecycle> Lifecycle{};
    std::string TenantID{};
    FlexID CreatedBy{};
    int64_t ProjectsCount = 0;
    std::string UpdatedAt{};

    // "wasm", "plugin" or "built-in".
    std::string Kind() const;
    // The lifecycle state of one of its versions (or of the runtime when v is null).
    std::string State(const RuntimeVersion* v) const;
    // The first default version, else the last one, else null.
    const RuntimeVersion* DefaultVersion() const;
    // The version named exactly; an empty text gives DefaultVersion.
    const RuntimeVersion* FindVersion(const std::string& version) const;
};
ZELK_RECORD_DECLARE(CatalogRuntime)

struct CatalogAbilities {
    bool Manage = false;
    bool UseCustom = false;
};
ZELK_RECORD_DECLARE(CatalogAbilities)

// The answer of the catalog listing.
struct RuntimeCatalog {
    std::vector<CatalogRuntime> Data{};  // empty, never absent, when the platform sent none
    CatalogAbilities Abilities{};
    bool CustomEnabled = false;  // the organisation may register runtimes of its own
};
ZELK_RECORD_DECLARE(RuntimeCatalog)

// ---- manifest ----

struct ManifestGit {
    std::string URL{};
    std::string Ref{};
    std::string Path{};
    std::string Dockerfile{};
};
ZELK_RECORD_DECLARE(ManifestGit)

struct ManifestVersion {
    std::string Version{};
    std::string Image{};
    std::string Dockerfile{};
    std::optional<ManifestGit> Git{};
    EnvMap BuildArgs{};
    bool Default = false;
    std::string EOL{};
    bool GPU = false;
};
ZELK_RECORD_DECLARE(ManifestVersion)

struct ManifestHandler {
    std::string File{};
    std::string Function{};
    std::string Pattern{};
};
ZELK_RECORD_DECLARE(ManifestHandler)

struct ManifestTemplate {
    EnvMap Files{};  // starter files: name -> content
};
ZELK_RECORD_DECLARE(ManifestTemplate)

struct ManifestCopy {
    std::string From{};
    std::string To{};
};
ZELK_RECORD_DECLARE(ManifestCopy)

struct ManifestDeps {
    std::string File{};
    std::string Template{};
    std::string Image{};
    std::string Install{};
    std::vector<ManifestCopy> Copy{};
    EnvMap Env{};
};
ZELK_RECORD_DECLARE(ManifestDeps)

struct ManifestRun {
    std::string Mode{};  // "exec" and "persistent" run behind the wrapper
    std::vector<std::string> Command{};
    std::string Schedule{};
    std::string Input{};
    int64_t Workers = 0;
    EnvMap Env{};
};
ZELK_RECORD_DECLARE(ManifestRun)

// A file the build writes: one text for every trigger mode, or one per mode.
struct ManifestBuildFile {
    std::string Content{};
    std::string HTTP{};
    std::string Schedule{};
    bool PerMode = false;

    // The text for a trigger mode.
    const std::string& For(const std::string& mode) const {
        if (!PerMode) return Content;
        return mode == "schedule" ? Schedule : HTTP;
    }
};
void from_json(const Json& j, ManifestBuildFile& f);
void to_json(Json& j, const ManifestBuildFile& f);

struct ManifestBuild {
    std::string Image{};
    std::string Command{};
    std::string RunImage{};
    std::optional<bool> Source{};
    std::map<std::string, ManifestBuildFile> Files{};

    // Whether the project's source is copied into the build; true when unset.
    bool CopiesSource() const { return Source.value_or(true); }
};
// `files` of another shape than an object is left empty.
void from_json(const Json& j, ManifestBuild& b);
void to_json(Json& j, const ManifestBuild& b);

// A runtime plugin's manifest as the platform parsed it.
struct RuntimeManifest {
    std::string APIVersion{};
    std::string Kind{};
    std::string ID{};
    std::string Name{};
    std::string Description{};
    std::string Language{};
    std::vector<std::string> Extensions{};  // the first is the default
    std::string Category{};
    std::vector<ManifestVersion> Versions{};
    ManifestHandler Handler{};
    ManifestTemplate Template{};
    std::optional<ManifestDeps> Dependencies{};
    std::optional<ManifestBuild> Build{};
    ManifestRun Run{};
    std::vector<std::string> Triggers{};
    std::vector<std::string> Sandbox{};
    std::optional<Json> Resources{};  // passed through unchanged
    std::string RuntimeClass{};

    std::string Extension() const { return Extensions.empty() ? "" : Extensions.front(); }
    // "<handler file or main>.<first extension>"
    std::string DefaultFilename() const;
    std::string HandlerFunction() const { return Handler.Function.empty() ? "handler" : Handler.Function; }
    // The version named exactly; an empty text gives the first default, else the last one.
    const ManifestVersion* Version(const std::string& version) const;
    // Whether a function of this trigger mode runs behind the wrapper.
    bool NeedsWrapper(const std::string& mode) const;
    // NeedsWrapper for any of its triggers (http, schedule and queue when it lists none).
    bool UsesWrapper() const;
};
ZELK_RECORD_DECLARE(RuntimeManifest)

// A catalog runtime with its manifest, the manifest text as submitted and its files.
struct RuntimeDetail {
    CatalogRuntime Runtime{};
    std::optional<RuntimeManifest> Manifest{};
    std::string ManifestSource{};
    EnvMap Files{};
};
void from_json(const Json& j, RuntimeDetail& d);
void to_json(Json& j, const RuntimeDetail& d);

// What registration and change send.
struct RuntimeInput {
    std::optional<std::string> Manifest{};
    std::optional<std::map<std::string, std::string>> Files{};
    std::optional<std::vector<std::string>> Regions{};
    bool AllRegions = false;  // sent as regions: null
    std::optional<bool> IsEnabled{};
};

struct RuntimeValidation {
    bool Valid = false;
    std::optional<RuntimeManifest> Manifest{};
};
ZELK_RECORD_DECLARE(RuntimeValidation)

struct ManifestProblem {
    std::string Path{};  // "/…" inside the manifest, or a request field name
    std::string Message{};
};
ZELK_RECORD_DECLARE(ManifestProblem)

// The manifest problems a 422 answer carries; empty for any other error.
std::vector<ManifestProblem> ManifestProblems(const std::exception& e);

// One image build of a runtime version in a region.
struct RuntimeBuild {
    std::string Version{};
    std::string RegionID{};
    std::string RegionName{};
    std::string Status{};  // pending, building, failed, …
    std::string Image{};
    std::string Error{};
    std::string UpdatedAt{};
};
ZELK_RECORD_DECLARE(RuntimeBuild)

// ---- operations ----

// GET /runtimes (all=1, region=<id>); a 404 is ErrNotSupported.
RuntimeCatalog RuntimeCatalogFiltered(const Client& c, std::stop_token ctx, bool all,
                                      const std::string& regionID);
std::vector<CatalogRuntime> ListRuntimes(const Client& c, std::stop_token ctx);
// GET /runtimes/{runtime}; a 404 is the NotFoundError of kind "runtime".
RuntimeDetail GetRuntime(const Client& c, std::stop_token ctx, const std::string& id);
// Starter files: file name -> content.
std::map<std::string, std::string> RuntimeTemplate(const Client& c, std::stop_token ctx,
                                                   const std::string& id,
                                                   const std::string& serviceType,
                                                   const std::string& handler);
std::map<std::string, std::string> RuntimeVersionTemplate(const Client& c, std::stop_token ctx,
                                                          const std::string& id,
                                                          const std::string& version,
                                                          const std::string& serviceType,
                                                          const std::string& handler);
RuntimeValidation ValidateRuntime(const Client& c, std::stop_token ctx, const std::string& manifest,
                                  const std::optional<std::map<std::string, std::string>>& files);
RuntimeDetail RegisterRuntime(const Client& c, std::stop_token ctx, const RuntimeInput& in);
RuntimeDetail UpdateRuntime(const Client& c, std::stop_token ctx, const std::string& id,
                            const RuntimeInput& in);
void DeleteRuntime(const Client& c, std::stop_token ctx, const std::string& id);
std::vector<RuntimeBuild> RuntimeBuilds(const Client& c, std::stop_token ctx, const std::string& id);
// Starts the builds of a version (all versions when empty) in a region.
std::vector<RuntimeBuild> BuildRuntime(const Client& c, std::stop_token ctx, const std::string& id,
                                       const std::string& regionID, const std::string& version);
// Polls the builds of a runtime (limited to a region and a version when given) until none is
// pending or building. Throws the FailedError of the first failed build, a TimeoutError or the
// error of a poll; `last`, when given, receives the builds of the last poll (none when a poll
// failed with an error of its own), also when the wait fails.
std::vector<RuntimeBuild> WaitRuntimeBuilds(const Client& c, std::stop_token ctx,
                                            const std::string& id, const std::string& regionID,
                                            const std::string& version, const WaitOptions& o,
                                            std::optional<std::vector<RuntimeBuild>>* last = nullptr);
// Deploys the runtime's starter template as a test project.
Project TestDeployRuntime(const Client& c, std::stop_token ctx, const std::string& id,
                          const std::string& regionID, const std::string& version);

// The body of a registration or change.
Json runtimeInputBody(const RuntimeInput& in);

}  // namespace zelk::api
