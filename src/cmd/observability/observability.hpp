// The pieces of the `traces`, `uptime` and `alerts` command groups that their files hand each other.
#pragma once

#include <memory>

namespace zelk::cli {
class Command;
}

namespace zelk::cmd {

struct App;

// traces status, enable and disable.
std::unique_ptr<cli::Command> newTracesStatusCmd(App& app);
std::unique_ptr<cli::Command> newTracesEnableCmd(App& app);
std::unique_ptr<cli::Command> newTracesDisableCmd(App& app);

// traces replay enable and disable.
std::unique_ptr<cli::Command> newReplayEnableCmd(App& app);
std::unique_ptr<cli::Command> newReplayDisableCmd(App& app);

// The traces replay group with its subcommands.
std::unique_ptr<cli::Command> newReplayCmd(App& app);

// uptime incidents (with update), uptime results and uptime run.
std::unique_ptr<cli::Command> newUptimeIncidentsCmd(App& app);
std::unique_ptr<cli::Command> newUptimeResultsCmd(App& app);
std::unique_ptr<cli::Command> newUptimeRunCmd(App& app);

// alerts rules (with its subcommands), alerts events and alerts deliveries (with retry).
std::unique_ptr<cli::Command> newAlertRulesCmd(App& app);
std::unique_ptr<cli::Command> newAlertEventsCmd(App& app);
std::unique_ptr<cli::Command> newAlertDeliveriesCmd(App& app);

}  // namespace zelk::cmd
