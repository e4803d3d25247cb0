// The subcommands of the `traces` group, which its root adds in order.
#pragma once

#include <memory>

namespace zelk::cli {
class Command;
}

namespace zelk::cmd {

struct App;
struct obsTraceFlags;

// traces ls, with the search flags the group shares.
std::unique_ptr<cli::Command> newTracesLsCmd(App& app, std::shared_ptr<obsTraceFlags> flags);
// traces get.
std::unique_ptr<cli::Command> newTracesGetCmd(App& app);
// traces status, enable and disable.
std::unique_ptr<cli::Command> newTracesStatusCmd(App& app);
std::unique_ptr<cli::Command> newTracesEnableCmd(App& app);
std::unique_ptr<cli::Command> newTracesDisableCmd(App& app);
// traces replay with its subcommands.
std::unique_ptr<cli::Command> newTracesReplayCmd(App& app);

}  // namespace zelk::cmd
