// A project's multi-region placement: its regions, their roles and health, the data bindings
// copied between them, and the body that changes the placement.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/time_value.hpp"
#include "util/json.hpp"

namespace zelk::api {

// One region of a global project.
struct GlobalRegion {
    std::string RegionID{};
    std::string RegionName{};
    std::string Role{};  // "primary" for the primary
    int64_t Position = 0;
    std::string Status{};
    std::string StatusMessage{};
    std::optional<int64_t> Version{};
    std::optional<int64_t> TargetVersion{};
    std::optional<bool> Healthy{};  // none: not checked yet
    std::optional<Time> HealthCheckedAt{};
    std::string Address{};
    bool InDNS = false;  // the global DNS zone answers with this region now
    bool TriggersActive = false;
    std::string DataStatus{};
    std::string DataMessage{};
    std::optional<Time> UnhealthySince{};
    std::optional<Time> FencedAt{};
};
ZELK_RECORD(GlobalRegion, F("region_id", &GlobalRegion::RegionID),
            F("region_name", &GlobalRegion::RegionName), F("role", &GlobalRegion::Role),
            F("position", &GlobalRegion::Position), F("status", &GlobalRegion::Status),
            F("status_message", &GlobalRegion::StatusMessage, OmitEmpty),
            F("version", &GlobalRegion::Version),
            F("target_version", &GlobalRegion::TargetVersion),
            F("healthy", &GlobalRegion::Healthy),
            F("health_checked_at", &GlobalRegion::HealthCheckedAt, OmitEmpty),
            F("address", &GlobalRegion::Address, OmitEmpty), F("in_dns", &GlobalRegion::InDNS),
            F("triggers_active", &GlobalRegion::TriggersActive),
            F("data_status", &GlobalRegion::DataStatus, OmitEmpty),
            F("data_message", &GlobalRegion::DataMessage, OmitEmpty),
            F("unhealthy_since", &GlobalRegion::UnhealthySince, OmitEmpty),
            F("fenced_at", &GlobalRegion::FencedAt, OmitEmpty))

// A data binding's copy in one region.
struct GlobalBindingRegion {
    std::string RegionID{};
    std::string RegionName{};
    std::string Kind{};    // "home" for the main copy
    std::string Status{};  // "ready" when in order
    std::string StatusMessage{};
    std::optional<int64_t> LagSeconds{};
    std::optional<Time> CheckedAt{};
};
ZELK_RECORD(GlobalBindingRegion, F("region_id", &GlobalBindingRegion::RegionID),
            F("region_name", &GlobalBindingRegion::RegionName),
            F("kind", &GlobalBindingRegion::Kind), F("status", &GlobalBindingRegion::Status),
            F("status_message", &GlobalBindingRegion::StatusMessage, OmitEmpty),
            F("lag_seconds", &GlobalBindingRegion::LagSeconds),
            F("checked_at", &GlobalBindingRegion::CheckedAt, OmitEmpty))

// One data binding of a global project.
struct GlobalBindingData {
    std::string BindingID{};
    std::string Name{};
    std::string Type{};
    std::string Plan{};
    std::string HomeRegionID{};
    std::string HomeRegionName{};
    std::string Access{};
    std::vector<GlobalBindingRegion> Regions{};
};
ZELK_RECORD(GlobalBindingData, F("binding_id", &GlobalBindingData::BindingID),
            F("name", &GlobalBindingData::Name), F("type", &GlobalBindingData::Type),
            F("plan", &GlobalBindingData::Plan, OmitEmpty),
            F("home_region_id", &GlobalBindingData::HomeRegionID, OmitEmpty),
            F("home_region_name", &GlobalBindingData::HomeRegionName, OmitEmpty),
            F("access", &GlobalBindingData::Access), F("regions", &GlobalBindingData::Regions))

// A project's global placement.
struct ProjectGlobal {
    std::string Mode{};      // "ha" or "proximity"
    std::string Failover{};  // "automatic" or "manual"
    int64_t FailoverAfterSeconds = 0;
    std::string MovingTo{};  // region the primary is moving to
    std::string Hostname{};
    std::string PrimaryRegionID{};
    std::vector<GlobalRegion> Regions{};
    std::vector<GlobalBindingData> Bindings{};
    std::vector<std::string> Warnings{};
};
ZELK_RECORD(ProjectGlobal, F("mode", &ProjectGlobal::Mode),
            F("failover", &ProjectGlobal::Failover, OmitEmpty),
            F("failover_after_seconds", &ProjectGlobal::FailoverAfterSeconds, OmitEmpty),
            F("moving_to", &ProjectGlobal::MovingTo, OmitEmpty),
            F("hostname", &ProjectGlobal::Hostname, OmitEmpty),
            F("primary_region_id", &ProjectGlobal::PrimaryRegionID),
            F("regions", &ProjectGlobal::Regions),
            F("bindings", &ProjectGlobal::Bindings, OmitEmpty),
            F("warnings", &ProjectGlobal::Warnings, OmitEmpty))

// The body of a placement change; only the members given are changed.
struct GlobalUpdateInput {
    std::optional<std::string> Mode{};
    std::optional<std::string> Failover{};
    std::optional<std::string> PrimaryRegionID{};
    std::vector<std::string> RegionIDs{};  // the complete new list, primary included
};
ZELK_RECORD(GlobalUpdateInput, F("mode", &GlobalUpdateInput::Mode, OmitEmpty),
            F("failover", &GlobalUpdateInput::Failover, OmitEmpty),
            F("primary_region_id", &GlobalUpdateInput::PrimaryRegionID, OmitEmpty),
            F("region_ids", &GlobalUpdateInput::RegionIDs, OmitEmpty))

}  // namespace zelk::api
