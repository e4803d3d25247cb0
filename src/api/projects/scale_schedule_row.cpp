#include "api/projects/scale_schedule_row.hpp"

#include "util/json.hpp"

namespace zelk::api {

ZELK_RECORD_DEFINE(ScaleScheduleRow, F("cron", &ScaleScheduleRow::Cron),
                   F("min_scale", &ScaleScheduleRow::MinScale))

std::string ScaleScheduleRow::String() const { return Cron + "=" + std::to_string(MinScale); }

}  // namespace zelk::api
