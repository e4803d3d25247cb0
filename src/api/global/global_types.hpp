// A project's multi-region placement: its regions, their roles and health, the data bindings
// copied between them, and the body that changes the placement.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/time_value.hpp"
#include "util/json_fwd.hpp"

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
ZELK_RECORD_DECLARE(GlobalRegion)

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
ZELK_RECORD_DECLARE(GlobalBindingRegion)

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
ZELK_RECORD_DECLARE(GlobalBindingData)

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

    // The first region that is the primary by id or by role; none when no region is.
    const GlobalRegion* Primary() const {
        for (const auto& r : Regions)
            if (r.RegionID == PrimaryRegionID || r.Role == "primary") return &r;
        return nullptr;
    }
};
ZELK_RECORD_DECLARE(ProjectGlobal)

// The body of a placement change; only the members given are changed.
struct GlobalUpdateInput {
    std::optional<std::string> Mode{};
    std::optional<std::string> Failover{};
    std::optional<std::string> PrimaryRegionID{};
    std::vector<std::string> RegionIDs{};  // the complete new list, primary included
};
ZELK_RECORD_DECLARE(GlobalUpdateInput)

}  // namespace zelk::api
