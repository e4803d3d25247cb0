// What the switches of `traces` and `traces replay` share: the project's observability
// settings as a table, storing a change, and the redeploy a change may need.
#pragma once

#include <optional>
#include <stop_token>

#include "util/gotext.hpp"

namespace zelk::cli {
class Command;
}
namespace zelk::api {
struct Project;
struct ProjectObservability;
struct ReplaySettings;
}
namespace zelk::output {
class TableWriter;
}

namespace zelk::cmd {

struct App;

struct SwitchOptions {
    bool noDeploy = false;
    Duration timeout{};
};

// --no-deploy and --timeout.
void addSwitchFlags(cli::Command& cmd, SwitchOptions& o);

// The settings as `traces status` shows them.
void obsSettingsTable(output::TableWriter& t, const api::Project& p, const api::ProjectObservability& s);

// Switches tracing on or off (with the sample ratio when given), then redeploys or shows the settings.
void obsSetTracing(std::stop_token ctx, App& app, bool enabled, std::optional<double> ratio, const SwitchOptions& o);

// Stores the replay settings, then redeploys or shows the settings.
void obsSetReplay(std::stop_token ctx, App& app, const api::ReplaySettings& body, const SwitchOptions& o);

}  // namespace zelk::cmd
