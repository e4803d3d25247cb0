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
ZELK_RECORD(RuntimeVersion, F("version", &RuntimeVersion::Version),
            F("is_default", &RuntimeVersion::IsDefault),
            F("eol_at", &RuntimeVersion::EOLAt, OmitEmpty),
            F("deprecated_at", &RuntimeVersion::DeprecatedAt, OmitEmpty),
            F("sunset_at", &RuntimeVersion::SunsetAt, OmitEmpty),
            F("ends_at", &RuntimeVersion::EndsAt, OmitEmpty),
            F("lifecycle", &RuntimeVersion::Lifecycle, OmitEmpty),
            F("gpu_required", &RuntimeVersion::GPURequired, OmitEmpty),
            F("image", &RuntimeVersion::Image, OmitEmpty), F("built", &RuntimeVersion::Built))

struct RuntimeHandler {
    std::string File{};
    std::string Function{};
    std::string Filename{};
    std::string Pattern{};
};
ZELK_RECORD(RuntimeHandler, F("file", &RuntimeHandler::File, OmitEmpty),
            F("function", &RuntimeHandler::Function, OmitEmpty),
            F("filename", &RuntimeHandler::Filename, OmitEmpty),
            F("pattern", &RuntimeHandler::Pattern, OmitEmpty))

struct RuntimeLifecycle {
    std::string State{};  // active, deprecated, sunset or orphaned
    std::string DeprecatedAt{};
    std::string SunsetAt{};
    std::string OrphanedAt{};
    std::string Replacement{};
    std::string Notice{};
};
ZELK_RECORD(RuntimeLifecycle, F("state", &RuntimeLifecycle::State),
            F("deprecated_at", &RuntimeLifecycle::DeprecatedAt, OmitEmpty),
            F("sunset_at", &RuntimeLifecycle::SunsetAt, OmitEmpty),
            F("orphaned_at", &RuntimeLifecycle::OrphanedAt, OmitEmpty),
            F("replacement", &RuntimeLifecycle::Replacement, OmitEmpty),
            F("notice", &RuntimeLifecycle::Notice, OmitEmpty))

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
ZELK_RECORD(CatalogRuntime, F("id", &CatalogRuntime::ID), F("name", &CatalogRuntime::Name),
            F("description", &CatalogRuntime::Description, OmitEmpty),
            F("language", &CatalogRuntime::Language, OmitEmpty),
            F("extensions", &CatalogRuntime::Extensions, OmitEmpty),
            F("category", &CatalogRuntime::Category, OmitEmpty),
            F("source", &CatalogRuntime::Source, OmitEmpty),
            F("run_mode", &CatalogRuntime::RunMode, OmitEmpty),
            F("compiled", &CatalogRuntime::Compiled),
            F("triggers", &CatalogRuntime::Triggers, OmitEmpty),
            F("sandbox", &CatalogRuntime::Sandbox, OmitEmpty),
            F("runtime_class", &CatalogRuntime::RuntimeClass, OmitEmpty),
            F("wasm", &CatalogRuntime::Wasm, OmitEmpty),
            F("handler", &CatalogRuntime::Handler, OmitEmpty),
            F("dependency_file", &CatalogRuntime::DependencyFile, OmitEmpty),
            F("versions", &CatalogRuntime::Versions),
            F("regions", &CatalogRuntime::Regions, OmitEmpty),
            F("is_enabled", &CatalogRuntime::IsEnabled),
            F("source_id", &CatalogRuntime::SourceID, OmitEmpty),
            F("source_name", &CatalogRuntime::SourceName, OmitEmpty),
            F("source_path", &CatalogRuntime::SourcePath, OmitEmpty),
            F("managed", &CatalogRuntime::Managed, OmitEmpty),
            F("lifecycle", &CatalogRuntime::Lifecycle, OmitEmpty),
            F("tenant_id", &CatalogRuntime::TenantID, OmitEmpty),
            F("created_by", &CatalogRuntime::CreatedBy, OmitEmpty),
            F("projects_count", &CatalogRuntime::ProjectsCount),
            F("updated_at", &CatalogRuntime::UpdatedAt, OmitEmpty))

struct CatalogAbilities {
    bool Manage = false;
    bool UseCustom = false;
};
ZELK_RECORD(CatalogAbilities, F("manage", &CatalogAbilities::Manage),
            F("use_custom", &CatalogAbilities::UseCustom))

// The answer of the catalog listing.
struct RuntimeCatalog {
    std::vector<CatalogRuntime> Data{};  // empty, never absent, when the platform sent none
    CatalogAbilities Abilities{};
    bool CustomEnabled = false;  // the organisation may register runtimes of its own
};
ZELK_RECORD(RuntimeCatalog, F("data", &RuntimeCatalog::Data),
            F("abilities", &RuntimeCatalog::Abilities),
            F("custom_enabled", &RuntimeCatalog::CustomEnabled))

// ---- manifest ----

struct ManifestGit {
    std::string URL{};
    std::string Ref{};
    std::string Path{};
    std::string Dockerfile{};
};
ZELK_RECORD(ManifestGit, F("url", &ManifestGit::URL), F("ref", &ManifestGit::Ref, OmitEmpty),
            F("path", &ManifestGit::Path, OmitEmpty),
            F("dockerfile", &ManifestGit::Dockerfile, OmitEmpty))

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
ZELK_RECORD(ManifestVersion, F("version", &ManifestVersion::Version),
            F("image", &ManifestVersion::Image, OmitEmpty),
            F("dockerfile", &ManifestVersion::Dockerfile, OmitEmpty),
            F("git", &ManifestVersion::Git, OmitEmpty),
            F("buildArgs", &ManifestVersion::BuildArgs, OmitEmpty),
            F("default", &ManifestVersion::Default), F("eol", &ManifestVersion::EOL, OmitEmpty),
            F("gpu", &ManifestVersion::GPU, OmitEmpty))

struct ManifestHandler {
    std::string File{};
    std::string Function{};
    std::string Pattern{};
};
ZELK_RECORD(ManifestHandler, F("file", &ManifestHandler::File, OmitEmpty),
            F("function", &ManifestHandler::Function, OmitEmpty),
            F("pattern", &ManifestHandler::Pattern, OmitEmpty))

struct ManifestTemplate {
    EnvMap Files{};  // starter files: name -> content
};
ZELK_RECORD(ManifestTemplate, F("files", &ManifestTemplate::Files))

struct ManifestCopy {
    std::string From{};
    std::string To{};
};
ZELK_RECORD(ManifestCopy, F("from", &ManifestCopy::From), F("to", &ManifestCopy::To))

struct ManifestDeps {
    std::string File{};
    std::string Template{};
    std::string Image{};
    std::string Install{};
    std::vector<ManifestCopy> Copy{};
    EnvMap Env{};
};
ZELK_RECORD(ManifestDeps, F("file", &ManifestDeps::File),
            F("template", &ManifestDeps::Template, OmitEmpty),
            F("image", &ManifestDeps::Image, OmitEmpty), F("install", &ManifestDeps::Install),
            F("copy", &ManifestDeps::Copy, OmitEmpty), F("env", &ManifestDeps::Env, OmitEmpty))

struct ManifestRun {
    std::string Mode{};  // "exec" and "persistent" run behind the wrapper
    std::vector<std::string> Command{};
    std::string Schedule{};
    std::string Input{};
    int64_t Workers = 0;
    EnvMap Env{};
};
ZELK_RECORD(ManifestRun, F("mode", &ManifestRun::Mode),
            F("command", &ManifestRun::Command, OmitEmpty),
            F("schedule", &ManifestRun::Schedule, OmitEmpty),
            F("input", &ManifestRun::Input, OmitEmpty),
            F("workers", &ManifestRun::Workers, OmitEmpty), F("env", &ManifestRun::Env, OmitEmpty))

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
ZELK_RECORD_FIELDS(ManifestBuild, F("image", &ManifestBuild::Image, OmitEmpty),
                   F("command", &ManifestBuild::Command),
                   F("runImage", &ManifestBuild::RunImage, OmitEmpty),
                   F("source", &ManifestBuild::Source, OmitEmpty),
                   F("files", &ManifestBuild::Files, OmitEmpty))
// `files` of another shape than an object is left empty.
void from_json(const Json& j, ManifestBuild& b);
inline void to_json(Json& j, const ManifestBuild& b) { rec::write(j, b); }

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
ZELK_RECORD(RuntimeManifest, F("apiVersion", &RuntimeManifest::APIVersion),
            F("kind", &RuntimeManifest::Kind), F("id", &RuntimeManifest::ID),
            F("name", &RuntimeManifest::Name),
            F("description", &RuntimeManifest::Description, OmitEmpty),
            F("language", &RuntimeManifest::Language, OmitEmpty),
            F("extensions", &RuntimeManifest::Extensions),
            F("category", &RuntimeManifest::Category, OmitEmpty),
            F("versions", &RuntimeManifest::Versions, OmitEmpty),
            F("handler", &RuntimeManifest::Handler), F("template", &RuntimeManifest::Template),
            F("dependencies", &RuntimeManifest::Dependencies, OmitEmpty),
            F("build", &RuntimeManifest::Build, OmitEmpty), F("run", &RuntimeManifest::Run),
            F("triggers", &RuntimeManifest::Triggers, OmitEmpty),
            F("sandbox", &RuntimeManifest::Sandbox, OmitEmpty),
            F("resources", &RuntimeManifest::Resources, OmitEmpty),
            F("runtimeClass", &RuntimeManifest::RuntimeClass, OmitEmpty))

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
ZELK_RECORD(RuntimeValidation, F("valid", &RuntimeValidation::Valid),
            F("manifest", &RuntimeValidation::Manifest, OmitEmpty))

struct ManifestProblem {
    std::string Path{};  // "/…" inside the manifest, or a request field name
    std::string Message{};
};
ZELK_RECORD(ManifestProblem, F("path", &ManifestProblem::Path),
            F("message", &ManifestProblem::Message))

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
ZELK_RECORD(RuntimeBuild, F("version", &RuntimeBuild::Version),
            F("knative_region_id", &RuntimeBuild::RegionID),
            F("region_name", &RuntimeBuild::RegionName, OmitEmpty),
            F("status", &RuntimeBuild::Status), F("image", &RuntimeBuild::Image, OmitEmpty),
            F("error", &RuntimeBuild::Error, OmitEmpty),
            F("updated_at", &RuntimeBuild::UpdatedAt, OmitEmpty))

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
