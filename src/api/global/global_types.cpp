/*
 * Ties the placement records of a global project to their JSON keys, one definition per struct, so
 * the JSON code can reach each value through a member pointer. The records nest: ProjectGlobal
 * holds lists of GlobalRegion and GlobalBindingData, and the latter holds a list of
 * GlobalBindingRegion. GlobalUpdateInput stands apart as the body of a change. The keys are
 * literals, not derived from member names, so renaming a member leaves the wire format alone,
 * while editing a key changes it.
 */
#include "api/global/global_types.hpp"

#include "util/json.hpp"

namespace zelk::api {

// OmitEmpty marks the keys that are left out when their value is empty. Version, TargetVersion and
// Healthy are optional yet unmarked, so their keys stay even when unset, unlike the optional
// times. In GlobalUpdateInput all four entries are marked, because a key that is present asks for
// a change: setting only Failover to "manual" gives a body with failover alone, and an empty
// RegionIDs leaves the region list as it is instead of clearing it.
ZELK_RECORD_DEFINE(GlobalRegion, F("region_id", &GlobalRegion::RegionID),
                   F("region_name", &GlobalRegion::RegionName), F("role", &GlobalRegion::Role),
                   F("position", &GlobalRegion::Position), F("status", &GlobalRegion::Status),
                   F("status_message", &GlobalRegion::StatusMessage, OmitEmpty),
                   F("version", &GlobalRegion::Version),
                   F("target_version", &GlobalRegion::TargetVersion),
                   F("healthy", &GlobalRegion::Healthy),
                   F("health_checked_at", &GlobalRegion::HealthCheckedAt, OmitEmpty),
                   F("address", &GlobalRegion::Address, OmitEmpty),
                   F("in_dns", &GlobalRegion::InDNS),
                   F("triggers_active", &GlobalRegion::TriggersActive),
                   F("data_status", &GlobalRegion::DataStatus, OmitEmpty),
                   F("data_message", &GlobalRegion::DataMessage, OmitEmpty),
                   F("unhealthy_since", &GlobalRegion::UnhealthySince, OmitEmpty),
                   F("fenced_at", &GlobalRegion::FencedAt, OmitEmpty))
ZELK_RECORD_DEFINE(GlobalBindingRegion, F("region_id", &GlobalBindingRegion::RegionID),
                   F("region_name", &GlobalBindingRegion::RegionName),
                   F("kind", &GlobalBindingRegion::Kind), F("status", &GlobalBindingRegion::Status),
                   F("status_message", &GlobalBindingRegion::StatusMessage, OmitEmpty),
                   F("lag_seconds", &GlobalBindingRegion::LagSeconds),
                   F("checked_at", &GlobalBindingRegion::CheckedAt, OmitEmpty))
ZELK_RECORD_DEFINE(GlobalBindingData, F("binding_id", &GlobalBindingData::BindingID),
                   F("name", &GlobalBindingData::Name), F("type", &GlobalBindingData::Type),
                   F("plan", &GlobalBindingData::Plan, OmitEmpty),
                   F("home_region_id", &GlobalBindingData::HomeRegionID, OmitEmpty),
                   F("home_region_name", &GlobalBindingData::HomeRegionName, OmitEmpty),
                   F("access", &GlobalBindingData::Access),
                   F("regions", &GlobalBindingData::Regions))
ZELK_RECORD_DEFINE(ProjectGlobal, F("mode", &ProjectGlobal::Mode),
                   F("failover", &ProjectGlobal::Failover, OmitEmpty),
                   F("failover_after_seconds", &ProjectGlobal::FailoverAfterSeconds, OmitEmpty),
                   F("moving_to", &ProjectGlobal::MovingTo, OmitEmpty),
                   F("hostname", &ProjectGlobal::Hostname, OmitEmpty),
                   F("primary_region_id", &ProjectGlobal::PrimaryRegionID),
                   F("regions", &ProjectGlobal::Regions),
                   F("bindings", &ProjectGlobal::Bindings, OmitEmpty),
                   F("warnings", &ProjectGlobal::Warnings, OmitEmpty))
ZELK_RECORD_DEFINE(GlobalUpdateInput, F("mode", &GlobalUpdateInput::Mode, OmitEmpty),
                   F("failover", &GlobalUpdateInput::Failover, OmitEmpty),
                   F("primary_region_id", &GlobalUpdateInput::PrimaryRegionID, OmitEmpty),
                   F("region_ids", &GlobalUpdateInput::RegionIDs, OmitEmpty))

}  // namespace zelk::api
