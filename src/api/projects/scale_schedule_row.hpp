// A row of the timed warmer as projects and environments carry it: "<cron>=<count>" keeps
// <count> containers warm while the five-field cron expression applies.
#pragma once

#include <cstdint>
#include <string>

#include "util/json_fwd.hpp"

namespace zelk::api {

struct ScaleScheduleRow {
    std::string Cron;
    int64_t MinScale = 0;

    // "<cron>=<count>"
    std::string String() const;
    bool operator==(const ScaleScheduleRow&) const = default;
};
ZELK_RECORD_DECLARE(ScaleScheduleRow)

}  // namespace zelk::api
