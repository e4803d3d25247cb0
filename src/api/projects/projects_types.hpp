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
#include "api/projects/scale_schedule_row.hpp"
#include "util/json.hpp"

namespace zelk::api {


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
ZELK_RECORD_DECLARE(WarmScale)

// Why and by whom a project was stopped.
struct ProjectStop {
    std::optional<Time> At{};
    std::optional<Ref> By{};
    std::string Reason{};
    std::string Level{};

    bool ByPlatform() const { return Level == "platform"; }
};
ZELK_RECORD_DECLARE(ProjectStop)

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
ZELK_RECORD_DECLARE(ConfigInput)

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
ZELK_RECORD_DECLARE(CreateProjectInput)

// The body of a project change; each member is sent only when set.
struct UpdateProjectInput {
    std::optional<std::string> Description{};  // a set empty text clears it
    std::optional<std::string> RegionID{};
    std::optional<ConfigInput> Config{};
    std::string ConfigMessage{};
};
ZELK_RECORD_DECLARE(UpdateProjectInput)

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
// A missing label becomes "v<number>"; a snapshot or creator that is not an object is dropped.
void from_json(const Json& j, Version& v);
void to_json(Json& j, const Version& v);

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
// `version` is read from and written as an object with `id` and `label`.
void from_json(const Json& j, Deployment& d);
void to_json(Json& j, const Deployment& d);

// The latest deployment as a project record carries it.
struct DeploymentStatus {
    std::string Status{};
    std::optional<api::Version> Version{};
};
ZELK_RECORD_DECLARE(DeploymentStatus)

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

    // A project placed in several regions: its placement says so, or it carries one.
    bool IsGlobal() const { return Placement == "global" || Global.has_value(); }

    // The region's name when known, else its id.
    std::string RegionName() const {
        if (Region && !Region->Name.empty()) return Region->Name;
        return RegionID;
    }
};
ZELK_RECORD_DECLARE(Project)
// Reads a project as from_json does, in one pass over the answer's members and taking its
// texts over instead of copying them (for long lists).
void readProject(Json&& j, Project& v);

}  // namespace zelk::api
