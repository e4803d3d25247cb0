// What the project file means to the API: the configuration and trigger list of a request,
// the code file and function of the handler, the queue stream, and the settings that differ
// from a live project.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "api/projects/projects_types.hpp"
#include "api/triggers/triggers_types.hpp"
#include "projectfile/file.hpp"

namespace zelk::projectfile {

// The file's settings as a request configuration; only what the file gives is set.
api::ConfigInput Config(const File& f);

// The `triggers:` list as request records; none when the file has no `triggers` key.
std::optional<std::vector<api::TriggerSpec>> TriggerSpecs(const File& f);

// The stream of the older trigger section, else of the first enabled queue trigger.
std::string QueueStream(const File& f);

// The name of the code file that holds the handler ("app.py").
std::string MainFile(const File& f);

// The function the platform calls.
std::string HandlerName(const File& f);

// The warmer rows with their crons normalised.
std::vector<api::ScaleScheduleRow> scheduleRows(const std::vector<ScheduleRow>& rows);

// The members of `want` that differ from the project's configuration, and their names in a
// fixed order ("env (hidden)" when the project withholds its variables).
struct ConfigDiff {
    api::ConfigInput Changed;
    std::vector<std::string> Names;
};
ConfigDiff Diff(const api::ConfigInput& want, const api::ProjectConfig& have);

}  // namespace zelk::projectfile
