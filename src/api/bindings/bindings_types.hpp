// Binding records: a managed data service of the organisation (KV store, object bucket,
// Postgres database or external credentials), where it is attached, its kinds, quota, health
// and daily use, and the bodies of creating, changing and attaching bindings.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/types.hpp"
#include "util/json.hpp"

namespace zelk::api {

// Free-form values (settings, details, defaults, limits): `null` or any list reads as empty.
struct BindingValues : std::map<std::string, Json> {
    using std::map<std::string, Json>::map;
    // The members that are not null as "key=value", in key order, joined by ", ".
    std::string String() const;
};
void from_json(const Json& j, BindingValues& v);
void to_json(Json& j, const BindingValues& v);

// The text of one free-form value: "" for null, integers and floats as plain decimals,
// booleans as true/false, texts as they are, objects and lists as compact JSON.
std::string BindingValueString(const Json& v);

struct Binding;

// The binding a project-side answer embeds in an attachment (absent when not embedded).
struct EmbeddedBinding {
    std::shared_ptr<Binding> value{};
    bool has_value() const { return value != nullptr; }
    const Binding* operator->() const { return value.get(); }
    const Binding& operator*() const { return *value; }
};
void from_json(const Json& j, EmbeddedBinding& v);
void to_json(Json& j, const EmbeddedBinding& v);

struct BindingProjectRef {
    std::string ID{};
    std::string Name{};
    std::string Slug{};
};
ZELK_RECORD(BindingProjectRef, F("id", &BindingProjectRef::ID), F("name", &BindingProjectRef::Name),
            F("slug", &BindingProjectRef::Slug, OmitEmpty))

struct BindingAttachment {
    std::string ID{};
    std::string BindingID{};
    std::string ProjectID{};
    std::optional<BindingProjectRef> Project{};
    std::string EnvPrefix{};
    std::vector<std::string> EnvNames{};
    std::string CredentialMode{};  // "static" (also when empty) or "dynamic"
    std::string EnvironmentID{};   // empty: the project's own workload
    std::string Environment{};
    std::string CreatedAt{};
    EmbeddedBinding Binding{};

    // "production" for the project's own workload, else the environment's name or id.
    std::string EnvironmentName() const {
        if (EnvironmentID.empty()) return "production";
        return Environment.empty() ? EnvironmentID : Environment;
    }
    bool Dynamic() const { return CredentialMode == "dynamic"; }
    std::string ProjectName() const {
        return Project && !Project->Name.empty() ? Project->Name : ProjectID;
    }
};
ZELK_RECORD(BindingAttachment, F("id", &BindingAttachment::ID),
            F("binding_id", &BindingAttachment::BindingID),
            F("project_id", &BindingAttachment::ProjectID),
            F("project", &BindingAttachment::Project, OmitEmpty),
            F("env_prefix", &BindingAttachment::EnvPrefix),
            F("env_names", &BindingAttachment::EnvNames, OmitEmpty),
            F("credential_mode", &BindingAttachment::CredentialMode, OmitEmpty),
            F("environment_id", &BindingAttachment::EnvironmentID, OmitEmpty),
            F("environment", &BindingAttachment::Environment, OmitEmpty),
            F("created_at", &BindingAttachment::CreatedAt, OmitEmpty),
            F("binding", &BindingAttachment::Binding, OmitEmpty))

struct Binding {
    std::string ID{};
    std::string Name{};
    std::string ResourceName{};
    std::string Type{};  // kv, object, postgres or external
    std::string Plan{};  // postgres: shared or dedicated
    std::string KnativeRegionID{};
    std::optional<Ref> Region{};
    std::string Status{};
    std::string StatusMessage{};
    BindingValues Settings{};
    std::vector<std::string> EnvKeys{};
    BindingValues Details{};
    int64_t UsageBytes = 0;
    std::string UsageMeasuredAt{};
    std::string RotatedAt{};
    std::string DeleteRequestedAt{};
    std::string PurgeAt{};
    FlexID CreatedBy{};
    std::string CreatedAt{};
    std::string UpdatedAt{};
    std::vector<BindingAttachment> Attachments{};

    // The region's name, else the region id; empty for external bindings.
    std::string RegionName() const {
        return Region && !Region->Name.empty() ? Region->Name : KnativeRegionID;
    }
    bool Deleted() const { return Status == "deleting" || Status == "purging"; }
};
ZELK_RECORD(Binding, F("id", &Binding::ID), F("name", &Binding::Name),
            F("resource_name", &Binding::ResourceName, OmitEmpty), F("type", &Binding::Type),
            F("plan", &Binding::Plan, OmitEmpty),
            F("knative_region_id", &Binding::KnativeRegionID, OmitEmpty),
            F("region", &Binding::Region, OmitEmpty), F("status", &Binding::Status),
            F("status_message", &Binding::StatusMessage, OmitEmpty),
            F("settings", &Binding::Settings, OmitEmpty), F("env_keys", &Binding::EnvKeys, OmitEmpty),
            F("details", &Binding::Details, OmitEmpty), F("usage_bytes", &Binding::UsageBytes),
            F("usage_measured_at", &Binding::UsageMeasuredAt, OmitEmpty),
            F("rotated_at", &Binding::RotatedAt, OmitEmpty),
            F("delete_requested_at", &Binding::DeleteRequestedAt, OmitEmpty),
            F("purge_at", &Binding::PurgeAt, OmitEmpty),
            F("created_by", &Binding::CreatedBy, OmitEmpty),
            F("created_at", &Binding::CreatedAt, OmitEmpty),
            F("updated_at", &Binding::UpdatedAt, OmitEmpty),
            F("attachments", &Binding::Attachments, OmitEmpty))

struct BindingTypeInfo {
    std::vector<std::string> EnvKeys{};
    std::vector<std::string> Plans{};
    BindingValues Defaults{};
    BindingValues Max{};
};
ZELK_RECORD(BindingTypeInfo, F("env_keys", &BindingTypeInfo::EnvKeys),
            F("plans", &BindingTypeInfo::Plans), F("defaults", &BindingTypeInfo::Defaults),
            F("max", &BindingTypeInfo::Max))

struct BindingTypesInfo {
    std::map<std::string, BindingTypeInfo> Types{};
    int64_t RetentionDays = 0;
};
ZELK_RECORD(BindingTypesInfo, F("types", &BindingTypesInfo::Types),
            F("retention_days", &BindingTypesInfo::RetentionDays))

// The organisation's own quota; a limit of 0 is no limit.
struct BindingQuota {
    BindingValues Limits{};
    BindingValues Used{};
    BindingValues MeasuredBytes{};
};
ZELK_RECORD(BindingQuota, F("limits", &BindingQuota::Limits), F("used", &BindingQuota::Used),
            F("measured_bytes", &BindingQuota::MeasuredBytes))

struct BindingHealth {
    std::string State{};
    std::string Message{};
    std::optional<Json> Details{};  // passed through as the server sent it
};
ZELK_RECORD(BindingHealth, F("state", &BindingHealth::State),
            F("message", &BindingHealth::Message, OmitEmpty),
            F("details", &BindingHealth::Details, OmitEmpty))

struct BindingUsageRecord {
    std::string RecordDate{};
    double StorageGBHours = 0;
    double InstanceHours = 0;
    int64_t PeakBytes = 0;
};
ZELK_RECORD(BindingUsageRecord, F("record_date", &BindingUsageRecord::RecordDate),
            F("storage_gb_hours", &BindingUsageRecord::StorageGBHours),
            F("instance_hours", &BindingUsageRecord::InstanceHours),
            F("peak_bytes", &BindingUsageRecord::PeakBytes))

// Empty fields do not filter.
struct BindingFilter {
    std::string Type{};
    std::string RegionID{};
};

struct CreateBindingInput {
    std::string Name{};
    std::string Type{};
    std::string Plan{};
    std::string KnativeRegionID{};
    std::map<std::string, Json> Settings{};
    std::map<std::string, std::string> Values{};
};
ZELK_RECORD(CreateBindingInput, F("name", &CreateBindingInput::Name),
            F("type", &CreateBindingInput::Type), F("plan", &CreateBindingInput::Plan, OmitEmpty),
            F("knative_region_id", &CreateBindingInput::KnativeRegionID, OmitEmpty),
            F("settings", &CreateBindingInput::Settings, OmitEmpty),
            F("values", &CreateBindingInput::Values, OmitEmpty))

struct UpdateBindingInput {
    std::map<std::string, Json> Settings{};
    std::map<std::string, std::string> Values{};
};
ZELK_RECORD(UpdateBindingInput, F("settings", &UpdateBindingInput::Settings, OmitEmpty),
            F("values", &UpdateBindingInput::Values, OmitEmpty))

struct AttachBindingInput {
    std::string BindingID{};
    std::optional<CreateBindingInput> Binding{};
    std::string EnvPrefix{};
    std::string Credentials{};  // dynamic or static
    std::string Environment{};
};
ZELK_RECORD(AttachBindingInput, F("binding_id", &AttachBindingInput::BindingID, OmitEmpty),
            F("binding", &AttachBindingInput::Binding, OmitEmpty),
            F("env_prefix", &AttachBindingInput::EnvPrefix, OmitEmpty),
            F("credentials", &AttachBindingInput::Credentials, OmitEmpty),
            F("environment", &AttachBindingInput::Environment, OmitEmpty))

// A project's attachments and the bindings it can still attach; both lists always present.
struct ProjectBindings {
    std::vector<BindingAttachment> Attachments{};
    std::vector<Binding> Available{};
    std::string Secret{};
};
ZELK_RECORD(ProjectBindings, F("attachments", &ProjectBindings::Attachments),
            F("available", &ProjectBindings::Available),
            F("secret", &ProjectBindings::Secret, OmitEmpty))

}  // namespace zelk::api
