// Rows of the timed warmer: "<cron>=<count>" keeps <count> containers warm while the five-field
// cron expression applies. Shared by the project file, `scale` and environments.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "api/projects/scale_schedule_row.hpp"

namespace zelk::projectfile {

inline constexpr int kMaxScheduleRows = 10;
inline constexpr int64_t kMaxWarmCount = 10;

// The row is the API's record; the project file reads and checks it.
using api::ScaleScheduleRow;

// The cron with its fields separated by single blanks.
std::string NormalizeCron(const std::string& cron);

// Throws zelk::Error for the first problem; maxScale <= 0 means no maximum is known.
void ValidateScaleSchedule(const std::vector<ScaleScheduleRow>& rows, int64_t maxScale);

// Reads "<cron>=<count>" (split at the last "="): the normalised cron and the count.
std::pair<std::string, int64_t> ParseScaleScheduleRow(const std::string& text);

// Same length and, position by position, equal normalised crons and counts.
bool EqualScaleSchedules(const std::vector<ScaleScheduleRow>& a,
                         const std::vector<ScaleScheduleRow>& b);

// "<cron> → <count>, ..." for tables; empty for no rows.
std::string ScaleScheduleLabel(const std::vector<ScaleScheduleRow>& rows);

}  // namespace zelk::projectfile
