// The subcommands of the `alerts` group, which its root adds in order.
#pragma once

#include <memory>

namespace zelk::cli {
class Command;
}

namespace zelk::cmd {

struct App;

// alerts channels with its subcommands.
std::unique_ptr<cli::Command> newAlertChannelsCmd(App& app);
// alerts rules with its subcommands.
std::unique_ptr<cli::Command> newAlertRulesCmd(App& app);
// alerts events.
std::unique_ptr<cli::Command> newAlertEventsCmd(App& app);
// alerts deliveries with retry.
std::unique_ptr<cli::Command> newAlertDeliveriesCmd(App& app);

}  // namespace zelk::cmd
