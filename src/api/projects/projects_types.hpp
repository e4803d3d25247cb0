// Records of projects and what they carry: the project with its live configuration, a built
// version, a deployment, a region row, and the bodies that create and change a project.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "api/global/global_types.hpp"
#include "api/regions/regions_types.hpp"
#include "api/runtimes/runtime_patch_types.hpp"
#include "api/time_value.hpp"
#include "api/types.hpp"
#include "projectfile/scale_schedule.hpp"
#include "util/json.hpp"

namespace zelk::api {

using projectfile::ScaleScheduleRow;

// An optional member kept on the heap, for parts of a record that are seldom present: a long
// list of records without them stays small. Reads and prints as std::optional does (null when
// absent).
template <class T>
class Boxed {
public:
    Boxed() = default;
    Boxed(std::nullopt_t) {}
    Boxed(T v) : p_(std::make_unique<T>(std::move(v))) {}
    Boxed(const Boxed& o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
    Boxed(Boxed&&) noexcept = default;
    Boxed& operator=(const Boxed& o) {
        if (this != &o) p_ = o.p_ ? std::make_unique<T>(*o.p_) : nullptr;
        return *this;
    }
    Boxed& operator=(Boxed&&) noexcept = default;
    Boxed& operator=(std::nullopt_t) {
        p_.reset();
        return *this;
    }
    Boxed& operator=(T v) {
        p_ = std::make_unique<T>(std::move(v));
        return *this;
    }

    bool has_value() const { return p_ != nullptr; }
    explicit operator bool() const { return has_value(); }
    T& operator*() { return *p_; }
    const T& operator*() const { return *p_; }
    T* operator->() { return p_.get(); }
    const T* operator->() const { return p_.get(); }
    void reset() { p_.reset(); }

private:
    std::unique_ptr<T> p_;
};

template <class T>
void to_json(Json& j, const Boxed<T>& b) {
    if (b) j = *b;
    else j = nullptr;
}

template <class T>
void from_json(const Json& j, Boxed<T>& b) {
    if (j.is_null()) {
        b.reset();
        return;
    }
    T v{};
    j.get_to(v);
    b = std::move(v);
}

// The warmer that applies to a project now.
struct WarmScale {
    std::optional<int64_t> Applied{};  // containers kept warm
    std::optional<Time> AppliedAt{};
};
// Both members print as null when absent.
ZELK_RECORD(WarmScale, F("applied", &WarmScale::Applied), F("applied_at", &WarmScale::AppliedAt))

// Why and by whom a project was stopped.
struct ProjectStop {
    std::optional<Time> At{};
    std::optional<Ref> By{};
    std::string Reason{};
    std::string Level{};

    bool ByPlatform() const { return Level == "platform"; }
};
ZELK_RECORD(ProjectStop, F("at", &ProjectStop::At, OmitEmpty), F("by", &ProjectStop::By, OmitEmpty),
            F("reason", &ProjectStop::Reason, OmitEmpty), F("level", &ProjectStop::Level, OmitEmpty))

// True when the project is stopped by the platform (false for a running project).
inline bool ByPlatform(const Boxed<ProjectStop>& s) { return s && s->ByPlatform(); }

// The configuration in an answer. Raw keeps the object as received; a record that has it
// prints it unchanged (unknown members too). Requests never send it: they use ConfigInput.
struct ProjectConfig {
    std::string Filename{};
    std::string Handler{};
    std::string Image{};
    std::vector<std::string> Command{};
    std::vector<std::string> Args{};
    FlexInts Ports{};
    EnvMap EnvVars{};
    std::optional<int64_t> MemoryMB{};
    std::string CPU{};
    std::optional<int64_t> TimeoutSeconds{};
    std::string ImagePullPolicy{};
    std::string TriggerType{};
    std::string Schedule{};
    std::string ScheduleTimezone{};
    std::string ScheduleEffectiveTimezone{};
    std::string QueueStream{};
    std::optional<bool> ScaleToZero{};
    std::optional<int64_t> MinScale{};
    std::optional<int64_t> MaxScale{};
    std::vector<ScaleScheduleRow> ScaleSchedule{};
    std::vector<std::string> SecretEnvKeys{};  // names only, never values
    bool EnvVarsHidden = false;              // the server withheld the values
    RawObject Raw{};

    // The trigger type, "http" when none is set.
    std::string Trigger() const { return TriggerType.empty() ? "http" : TriggerType; }
};
ZELK_RECORD_FIELDS(
    ProjectConfig, F("filename", &ProjectConfig::Filename, OmitEmpty),
    F("handler", &ProjectConfig::Handler, OmitEmpty), F("image", &ProjectConfig::Image, OmitEmpty),
    F("command", &ProjectConfig::Command, OmitEmpty), F("args", &ProjectConfig::Args, OmitEmpty),
    F("ports", &ProjectConfig::Ports, OmitEmpty), F("env_vars", &ProjectConfig::EnvVars, OmitEmpty),
    F("memory_mb", &ProjectConfig::MemoryMB, OmitEmpty), F("cpu", &ProjectConfig::CPU, OmitEmpty),
    F("timeout_seconds", &ProjectConfig::TimeoutSeconds, OmitEmpty),
    F("image_pull_policy", &ProjectConfig::ImagePullPolicy, OmitEmpty),
    F("trigger_type", &ProjectConfig::TriggerType, OmitEmpty),
    F("schedule", &ProjectConfig::Schedule, OmitEmpty),
    F("schedule_timezone", &ProjectConfig::ScheduleTimezone, OmitEmpty),
    F("schedule_effective_timezone", &ProjectConfig::ScheduleEffectiveTimezone, OmitEmpty),
    F("queue_stream", &ProjectConfig::QueueStream, OmitEmpty),
    F("scale_to_zero", &ProjectConfig::ScaleToZero, OmitEmpty),
    F("min_scale", &ProjectConfig::MinScale, OmitEmpty),
    F("max_scale", &ProjectConfig::MaxScale, OmitEmpty),
    F("scale_schedule", &ProjectConfig::ScaleSchedule, OmitEmpty),
    F("secret_env_keys", &ProjectConfig::SecretEnvKeys, OmitEmpty),
    F("env_vars_hidden", &ProjectConfig::EnvVarsHidden, OmitEmpty))
// null and [] read as an empty configuration.
void from_json(const Json& j, ProjectConfig& c);
// The raw object when there is one, else the typed fields.
void to_json(Json& j, const ProjectConfig& c);

// The configuration in a request: only what is set is sent; a set empty list or map is sent.
struct ConfigInput {
    std::optional<std::string> Filename{};
    std::optional<std::string> Handler{};
    std::optional<std::string> Image{};
    std::optional<std::vector<std::string>> Command{};
    std::optional<std::vector<std::string>> Args{};
    std::optional<std::vector<int64_t>> Ports{};
    std::optional<std::map<std::string, std::string>> EnvVars{};
    std::optional<int64_t> MemoryMB{};
    std::optional<std::string> CPU{};
    std::optional<int64_t> TimeoutSeconds{};
    std::optional<std::string> ImagePullPolicy{};
    std::optional<std::string> ImagePullSecret{};
    std::optional<std::string> TriggerType{};
    std::optional<std::string> Schedule{};
    std::optional<std::string> ScheduleTimezone{};
    std::optional<std::string> QueueStream{};
    std::optional<bool> ScaleToZero{};
    std::optional<int64_t> MinScale{};
    std::optional<int64_t> MaxScale{};
    std::optional<std::vector<ScaleScheduleRow>> ScaleSchedule{};
    std::optional<std::map<std::string, std::string>> SecretEnvVars{};

    // No field is set.
    bool Empty() const;
    bool operator==(const ConfigInput&) const = default;
};
ZELK_RECORD(ConfigInput, F("filename", &ConfigInput::Filename, OmitEmpty),
            F("handler", &ConfigInput::Handler, OmitEmpty),
            F("image", &ConfigInput::Image, OmitEmpty),
            F("command", &ConfigInput::Command, OmitEmpty),
            F("args", &ConfigInput::Args, OmitEmpty), F("ports", &ConfigInput::Ports, OmitEmpty),
            F("env_vars", &ConfigInput::EnvVars, OmitEmpty),
            F("memory_mb", &ConfigInput::MemoryMB, OmitEmpty),
            F("cpu", &ConfigInput::CPU, OmitEmpty),
            F("timeout_seconds", &ConfigInput::TimeoutSeconds, OmitEmpty),
            F("image_pull_policy", &ConfigInput::ImagePullPolicy, OmitEmpty),
            F("image_pull_secret", &ConfigInput::ImagePullSecret, OmitEmpty),
            F("trigger_type", &ConfigInput::TriggerType, OmitEmpty),
            F("schedule", &ConfigInput::Schedule, OmitEmpty),
            F("schedule_timezone", &ConfigInput::ScheduleTimezone, OmitEmpty),
            F("queue_stream", &ConfigInput::QueueStream, OmitEmpty),
            F("scale_to_zero", &ConfigInput::ScaleToZero, OmitEmpty),
            F("min_scale", &ConfigInput::MinScale, OmitEmpty),
            F("max_scale", &ConfigInput::MaxScale, OmitEmpty),
            F("scale_schedule", &ConfigInput::ScaleSchedule, OmitEmpty),
            F("secret_env_vars", &ConfigInput::SecretEnvVars, OmitEmpty))

inline bool ConfigInput::Empty() const {
    return std::apply([&](const auto&... f) { return (!(this->*(f.member)).has_value() && ...); },
                      zelk_record_fields(static_cast<const ConfigInput*>(nullptr)));
}

// True when the input is absent or sets nothing.
inline bool Empty(const std::optional<ConfigInput>& c) { return !c || c->Empty(); }

// The body of a project creation.
struct CreateProjectInput {
    std::string Name{};
    std::string ServiceType{};
    std::string Runtime{};
    std::string RuntimeVersion{};
    std::string Description{};
    std::string RegionID{};  // sent even when empty
    ConfigInput Config{};    // sent as {} when nothing is set
    std::string EndpointType{};
    std::string Placement{};
    std::string GlobalMode{};
    std::vector<std::string> RegionIDs{};
};
ZELK_RECORD(CreateProjectInput, F("name", &CreateProjectInput::Name),
            F("service_type", &CreateProjectInput::ServiceType),
            F("runtime", &CreateProjectInput::Runtime, OmitEmpty),
            F("runtime_version", &CreateProjectInput::RuntimeVersion, OmitEmpty),
            F("description", &CreateProjectInput::Description, OmitEmpty),
            F("knative_region_id", &CreateProjectInput::RegionID),
            F("config", &CreateProjectInput::Config),
            F("endpoint_type", &CreateProjectInput::EndpointType, OmitEmpty),
            F("placement", &CreateProjectInput::Placement, OmitEmpty),
            F("global_mode", &CreateProjectInput::GlobalMode, OmitEmpty),
            F("region_ids", &CreateProjectInput::RegionIDs, OmitEmpty))

// The body of a project change; each member is sent only when set.
struct UpdateProjectInput {
    std::optional<std::string> Description{};  // a set empty text clears it
    std::optional<std::string> RegionID{};
    std::optional<ConfigInput> Config{};
    std::string ConfigMessage{};
};
ZELK_RECORD(UpdateProjectInput, F("description", &UpdateProjectInput::Description, OmitEmpty),
            F("knative_region_id", &UpdateProjectInput::RegionID, OmitEmpty),
            F("config", &UpdateProjectInput::Config, OmitEmpty),
            F("config_message", &UpdateProjectInput::ConfigMessage, OmitEmpty))

// A built version of a project.
struct Version {
    std::string ID{};
    int64_t Number = 0;
    std::string Label{};  // "v<number>" when the server sends none
    std::string CommitID{};
    std::string CommitMessage{};
    std::vector<std::string> ChangedFiles{};
    std::map<std::string, Json> ConfigSnapshot{};
    std::string BuildStatus{};
    std::string BuildError{};
    std::optional<Ref> CreatedBy{};
    std::optional<Time> CreatedAt{};
};
ZELK_RECORD_FIELDS(Version, F("id", &Version::ID), F("number", &Version::Number),
            F("label", &Version::Label), F("commit_id", &Version::CommitID, OmitEmpty),
            F("commit_message", &Version::CommitMessage, OmitEmpty),
            F("changed_files", &Version::ChangedFiles, OmitEmpty),
            F("config_snapshot", &Version::ConfigSnapshot, OmitEmpty),
            F("build_status", &Version::BuildStatus),
            F("build_error", &Version::BuildError, OmitEmpty),
            F("created_by", &Version::CreatedBy, OmitEmpty),
            F("created_at", &Version::CreatedAt, OmitEmpty))
// A missing label becomes "v<number>"; a snapshot or creator that is not an object is dropped.
void from_json(const Json& j, Version& v);
inline void to_json(Json& j, const Version& v) { rec::write(j, v); }

// One deployment of a version.
struct Deployment {
    std::string ID{};
    std::string Status{};
    std::string K8sJobName{};
    std::string DeployedBy{};
    std::map<std::string, Json> DeployConfig{};
    std::optional<bool> KnativeReady{};
    std::string KnativeMessage{};
    std::optional<Time> ReadyAt{};
    std::optional<Ref> Version{};  // id and, as name, the label of the deployed version
    std::string VersionLabel{};    // not a key of its own
    std::optional<Time> CreatedAt{};
    std::optional<Json> Rollout{};  // the rollout this deployment belongs to, as received
    std::string RolloutRole{};
    std::string Environment{};
    std::string EnvironmentID{};
    std::string ConfigSource{};

    // On its way or serving: active, pending or running.
    bool Live() const { return Status == "active" || Status == "pending" || Status == "running"; }
};
ZELK_RECORD_FIELDS(Deployment, F("id", &Deployment::ID), F("status", &Deployment::Status),
            F("k8s_job_name", &Deployment::K8sJobName, OmitEmpty),
            F("deployed_by", &Deployment::DeployedBy, OmitEmpty),
            F("deploy_config", &Deployment::DeployConfig, OmitEmpty),
            F("knative_ready", &Deployment::KnativeReady, OmitEmpty),
            F("knative_message", &Deployment::KnativeMessage, OmitEmpty),
            F("ready_at", &Deployment::ReadyAt, OmitEmpty),
            F("version", &Deployment::Version, OmitEmpty),
            F("created_at", &Deployment::CreatedAt, OmitEmpty),
            F("rollout", &Deployment::Rollout, OmitEmpty),
            F("rollout_role", &Deployment::RolloutRole, OmitEmpty),
            F("environment", &Deployment::Environment, OmitEmpty),
            F("environment_id", &Deployment::EnvironmentID, OmitEmpty),
            F("config_source", &Deployment::ConfigSource, OmitEmpty))
// `version` is read from and written as an object with `id` and `label`.
void from_json(const Json& j, Deployment& d);
void to_json(Json& j, const Deployment& d);

// The latest deployment as a project record carries it.
struct DeploymentStatus {
    std::string Status{};
    std::optional<api::Version> Version{};
};
ZELK_RECORD(DeploymentStatus, F("status", &DeploymentStatus::Status),
            F("version", &DeploymentStatus::Version, OmitEmpty))

// A deployable function, script or container.
struct Project {
    std::string ID{};  // a ULID
    std::string Name{};
    std::string Slug{};
    std::string ServiceType{};  // faas, xaas or caas
    std::string Runtime{};
    std::string RuntimeVersion{};
    std::string Description{};
    std::string RegionID{};
    std::optional<Ref> Region{};
    ProjectConfig Config{};
    std::string EndpointType{};
    std::string EndpointURL{};
    std::optional<api::Version> LatestVersion{};
    std::optional<DeploymentStatus> LatestDeployment{};
    std::string RuntimeEOL{};
    Boxed<RuntimePatchState> RuntimePatch{};  // seldom present: on the heap
    Boxed<ProjectStop> Stopped{};
    std::optional<api::WarmScale> WarmScale{};
    std::string DeployStrategy{};
    std::string Placement{};
    Boxed<ProjectGlobal> Global{};
    std::optional<Time> CreatedAt{};

    // The region's name when known, else its id.
    std::string RegionName() const {
        if (Region && !Region->Name.empty()) return Region->Name;
        return RegionID;
    }
};
ZELK_RECORD(Project, F("id", &Project::ID), F("name", &Project::Name), F("slug", &Project::Slug),
            F("service_type", &Project::ServiceType),
            F("runtime", &Project::Runtime, OmitEmpty),
            F("runtime_version", &Project::RuntimeVersion, OmitEmpty),
            F("description", &Project::Description, OmitEmpty),
            F("knative_region_id", &Project::RegionID, OmitEmpty),
            F("region", &Project::Region, OmitEmpty), F("config", &Project::Config),
            F("endpoint_type", &Project::EndpointType, OmitEmpty),
            F("endpoint_url", &Project::EndpointURL, OmitEmpty),
            F("latest_version", &Project::LatestVersion, OmitEmpty),
            F("latest_deployment", &Project::LatestDeployment, OmitEmpty),
            F("runtime_eol", &Project::RuntimeEOL, OmitEmpty),
            F("runtime_patch", &Project::RuntimePatch, OmitEmpty),
            F("stopped", &Project::Stopped, OmitEmpty),
            F("warm_scale", &Project::WarmScale, OmitEmpty),
            F("deploy_strategy", &Project::DeployStrategy, OmitEmpty),
            F("placement", &Project::Placement, OmitEmpty),
            F("global", &Project::Global, OmitEmpty),
            F("created_at", &Project::CreatedAt, OmitEmpty))

}  // namespace zelk::api
