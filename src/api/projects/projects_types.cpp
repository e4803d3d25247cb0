#include "api/projects/projects_types.hpp"

#include <exception>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <cstdint>
#include "util/json.hpp"

namespace zelk::api {

ZELK_RECORD_DEFINE(WarmScale, F("applied", &WarmScale::Applied),
                   F("applied_at", &WarmScale::AppliedAt))
ZELK_RECORD_DEFINE(ProjectStop, F("at", &ProjectStop::At, OmitEmpty),
                   F("by", &ProjectStop::By, OmitEmpty),
                   F("reason", &ProjectStop::Reason, OmitEmpty),
                   F("level", &ProjectStop::Level, OmitEmpty))
ZELK_RECORD_FIELDS(ProjectConfig, F("filename", &ProjectConfig::Filename, OmitEmpty),
                   F("handler", &ProjectConfig::Handler, OmitEmpty),
                   F("image", &ProjectConfig::Image, OmitEmpty),
                   F("command", &ProjectConfig::Command, OmitEmpty),
                   F("args", &ProjectConfig::Args, OmitEmpty),
                   F("ports", &ProjectConfig::Ports, OmitEmpty),
                   F("env_vars", &ProjectConfig::EnvVars, OmitEmpty),
                   F("memory_mb", &ProjectConfig::MemoryMB, OmitEmpty),
                   F("cpu", &ProjectConfig::CPU, OmitEmpty),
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

ZELK_RECORD_DEFINE(ConfigInput, F("filename", &ConfigInput::Filename, OmitEmpty),
                   F("handler", &ConfigInput::Handler, OmitEmpty),
                   F("image", &ConfigInput::Image, OmitEmpty),
                   F("command", &ConfigInput::Command, OmitEmpty),
                   F("args", &ConfigInput::Args, OmitEmpty),
                   F("ports", &ConfigInput::Ports, OmitEmpty),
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
ZELK_RECORD_DEFINE(CreateProjectInput, F("name", &CreateProjectInput::Name),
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
ZELK_RECORD_DEFINE(UpdateProjectInput,
                   F("description", &UpdateProjectInput::Description, OmitEmpty),
                   F("knative_region_id", &UpdateProjectInput::RegionID, OmitEmpty),
                   F("config", &UpdateProjectInput::Config, OmitEmpty),
                   F("config_message", &UpdateProjectInput::ConfigMessage, OmitEmpty))
ZELK_RECORD_FIELDS(Version, F("id", &Version::ID), F("number", &Version::Number),
                   F("label", &Version::Label), F("commit_id", &Version::CommitID, OmitEmpty),
                   F("commit_message", &Version::CommitMessage, OmitEmpty),
                   F("changed_files", &Version::ChangedFiles, OmitEmpty),
                   F("config_snapshot", &Version::ConfigSnapshot, OmitEmpty),
                   F("build_status", &Version::BuildStatus),
                   F("build_error", &Version::BuildError, OmitEmpty),
                   F("created_by", &Version::CreatedBy, OmitEmpty),
                   F("created_at", &Version::CreatedAt, OmitEmpty))

void to_json(Json& j, const Version& v) { rec::write(j, v); }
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

ZELK_RECORD_DEFINE(DeploymentStatus, F("status", &DeploymentStatus::Status),
                   F("version", &DeploymentStatus::Version, OmitEmpty))
ZELK_RECORD_FIELDS(Project, F("id", &Project::ID), F("name", &Project::Name),
                   F("slug", &Project::Slug), F("service_type", &Project::ServiceType),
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

namespace {

// The shape a deployment's version has on the wire.
struct DeployedVersion {
    std::string ID;
    std::string Label;
};
ZELK_RECORD_DEFINE(DeployedVersion, F("id", &DeployedVersion::ID),
                   F("label", &DeployedVersion::Label))

// Reads the record's declared fields from the object j except those under the given keys,
// which the caller reads its own way; the object is not copied.
template <class T>
void readOthers(const Json& j, T& v, std::initializer_list<std::string_view> keys) {
    std::apply(
        [&](const auto&... f) {
            auto one = [&](const auto& field) {
                for (auto k : keys)
                    if (k == field.key) return;
                rec::read_field(j, v, field);
            };
            (one(f), ...);
        },
        zelk_record_fields(static_cast<const T*>(nullptr)));
}

const Json* member(const Json& j, const char* key) {
    auto it = j.find(key);
    return it == j.end() ? nullptr : &*it;
}

}  // namespace

bool ConfigInput::Empty() const {
    return std::apply([&](const auto&... f) { return (!(this->*(f.member)).has_value() && ...); },
                      zelk_record_fields(static_cast<const ConfigInput*>(nullptr)));
}

void from_json(const Json& j, ProjectConfig& c) {
    c = ProjectConfig{};
    if (j.is_null() || (j.is_array() && j.empty())) return;
    rec::read(j, c);
    try {
        j.get_to(c.Raw);
    } catch (const std::exception&) {
        c.Raw.clear();
    }
}

void to_json(Json& j, const ProjectConfig& c) {
    if (!c.Raw.empty()) {
        to_json(j, c.Raw);
        return;
    }
    rec::write(j, c);
}

void from_json(const Json& j, Version& v) {
    if (!j.is_object()) {
        rec::read(j, v);  // null leaves the record, anything else fails as for any record
        return;
    }
    readOthers(j, v, {"config_snapshot", "created_by"});
    if (v.Label.empty() && v.Number > 0) v.Label = "v" + std::to_string(v.Number);
    if (const Json* snap = member(j, "config_snapshot"); snap && snap->is_object()) {
        v.ConfigSnapshot.clear();
        for (const auto& [k, val] : snap->items()) v.ConfigSnapshot[k] = val;
    }
    if (const Json* by = member(j, "created_by"); by && by->is_object()) {
        try {
            FlexID id;
            if (auto it = by->find("id"); it != by->end()) it->get_to(id);
            std::string name;
            if (auto it = by->find("name"); it != by->end() && !it->is_null()) it->get_to(name);
            v.CreatedBy = Ref{id.String(), name};
        } catch (const std::exception&) {
            // a creator of an unknown shape is left out
        }
    }
}

void from_json(const Json& j, Deployment& d) {
    if (!j.is_object()) {
        rec::read(j, d);
        return;
    }
    readOthers(j, d, {"deploy_config", "version"});
    if (const Json* ver = member(j, "version"); ver && !ver->is_null()) {
        DeployedVersion dv;
        try {
            ver->get_to(dv);
        } catch (const nlohmann::json::exception& e) {
            throw rec::ReadError(599, std::string("field version: ") + rec::jsonMessage(e));
        }
        d.Version = Ref{dv.ID, dv.Label};
        d.VersionLabel = dv.Label;
    }
    if (const Json* cfg = member(j, "deploy_config"); cfg && cfg->is_object()) {
        d.DeployConfig.clear();
        for (const auto& [k, val] : cfg->items()) d.DeployConfig[k] = val;
    }
}

void to_json(Json& j, const Deployment& d) {
    rec::write(j, d);
    if (d.Version) j["version"] = DeployedVersion{d.Version->ID, d.Version->Name};
}

namespace {

void readConfig(Json&& j, ProjectConfig& c);

// Reads a record as its field list does (absent and null members leave a field as it is, the
// first failing field in declared order is the error), in one pass over the answer's members
// instead of one search per field. With `take`, texts are taken over instead of copied and the
// configuration is read as readConfig reads it: a long list is read at the cost of its text.
template <bool take = true, class T>
void readRecord(Json&& j, T& v) {
    if (!j.is_object()) return rec::read(j, v);  // null leaves the record; the rest fails as usual
    static const auto fields = zelk_record_fields(static_cast<const T*>(nullptr));
    static const std::unordered_map<std::string_view, size_t> index = [] {
        std::unordered_map<std::string_view, size_t> m;
        size_t i = 0;
        std::apply([&](const auto&... f) { (m.emplace(f.key, i++), ...); }, fields);
        return m;
    }();
    size_t failedAt = SIZE_MAX;
    std::exception_ptr failure;
    for (auto& [key, value] : j.template get_ref<Json::object_t&>()) {
        auto at = index.find(key);
        if (at == index.end() || value.is_null() || at->second > failedAt) continue;
        size_t i = 0;
        auto one = [&](const auto& f) {
            if (i++ != at->second) return;
            using M = std::remove_cvref_t<decltype(v.*(f.member))>;
            try {
                if constexpr (take && std::is_same_v<M, std::string>) {
                    if (value.is_string()) {
                        v.*(f.member) = std::move(value.template get_ref<std::string&>());
                        return;
                    }
                } else if constexpr (take && std::is_same_v<M, ProjectConfig>) {
                    return readConfig(std::move(value), v.*(f.member));
                }
                rec::read_value(value, v.*(f.member));
            } catch (const nlohmann::json::exception& e) {
                failedAt = at->second;
                failure = std::make_exception_ptr(
                    rec::ReadError(599, std::string("field ") + f.key + ": " + rec::jsonMessage(e)));
            } catch (...) {
                failedAt = at->second;
                failure = std::current_exception();
            }
        };
        std::apply([&](const auto&... f) { (one(f), ...); }, fields);
    }
    if (failure) std::rethrow_exception(failure);
}

// Reads a configuration as from_json does, its typed fields in one pass and its members then
// taken over as the raw object instead of copied.
void readConfig(Json&& j, ProjectConfig& c) {
    c = ProjectConfig{};
    if (j.is_null() || (j.is_array() && j.empty())) return;
    readRecord<false>(std::move(j), c);
    for (auto& [k, val] : j.get_ref<Json::object_t&>()) c.Raw.emplace(k, std::move(val));
}

}  // namespace

void readProject(Json&& j, Project& v) { readRecord(std::move(j), v); }

void from_json(const Json& j, Project& v) { rec::read(j, v); }

// A project is written for every row of a long listing: its object has room for all its fields
// from the start instead of growing member by member.
void to_json(Json& j, const Project& v) {
    const auto& fields = zelk_record_fields(static_cast<const Project*>(nullptr));
    j = Json::object();
    j.get_ref<Json::object_t&>().reserve(std::tuple_size_v<std::remove_cvref_t<decltype(fields)>>);
    std::apply([&](const auto&... f) { (rec::write_field(j, v, f), ...); }, fields);
}

}  // namespace zelk::api
