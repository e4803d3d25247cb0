// The pieces of the `traces` command group that its files hand each other.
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

}  // namespace zelk::cmd
