// The subcommands of the `uptime` group, which its root adds in order.
#pragma once

#include <memory>

namespace zelk::cli {
class Command;
}

namespace zelk::cmd {

struct App;

std::unique_ptr<cli::Command> newUptimeLsCmd(App& app);
std::unique_ptr<cli::Command> newUptimeCreateCmd(App& app);
std::unique_ptr<cli::Command> newUptimeUpdateCmd(App& app);
std::unique_ptr<cli::Command> newUptimeRmCmd(App& app);
// uptime incidents with its update.
std::unique_ptr<cli::Command> newUptimeIncidentsCmd(App& app);
std::unique_ptr<cli::Command> newUptimeResultsCmd(App& app);
std::unique_ptr<cli::Command> newUptimeRunCmd(App& app);

}  // namespace zelk::cmd
