// One-line texts for the parts of a project record, and the key/value view of one project.
// Shared by the project, status, scale, runtime and runtime-patch commands.
#pragma once

#include <string>

#include "api/projects/projects_types.hpp"
#include "api/runtimes/runtimes_catalog.hpp"
#include "output/printer.hpp"

namespace zelk::cmd {

// Appends the key/value lines of the project view.
void projectDetail(output::TableWriter& t, const api::Project& p);

std::string runtimeLabel(const api::Project& p);
std::string regionLabel(const api::Project& p);
std::string globalLabel(const api::Project& p);
std::string stopLabel(const api::ProjectStop& s);
std::string triggerLabel(const api::ProjectConfig& c);
std::string resourcesLabel(const api::ProjectConfig& c);
std::string scaleLabel(const api::ProjectConfig& c);
std::string warmLabel(const api::Project& p);
// "off", or the warmer rows followed by " (organization time zone)".
std::string warmRowsLabel(const std::vector<api::ScaleScheduleRow>& rows);
// "; 3 kept warm now (set 5m ago)" when the warmer applied a number; empty otherwise.
std::string warmNowLabel(const std::optional<api::WarmScale>& w);
std::string patchStateLabel(const api::RuntimePatchState& s);
// "2026-10-01 14:05" in local time; other texts unchanged.
std::string patchTime(const std::string& stamp);
// Empty for no lifecycle.
std::string lifecycleLabel(const api::RuntimeLifecycle* l);

}  // namespace zelk::cmd
