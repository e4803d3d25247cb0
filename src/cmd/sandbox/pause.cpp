// `zelk sandbox pause`: freezing every process of a running sandbox.
#include "api/sandbox/sandbox_ops.hpp"
#include "cli/command.hpp"
#include "cmd/sandbox/sandbox.hpp"

namespace zelk::cmd {

// Builds the pause command with the shared sandboxActionCmd, which gets api::PauseSandbox as the
// operation to run, then replaces the long help text and hands the finished command to the caller.
std::unique_ptr<cli::Command> newSandboxPauseCmd(App& app) {
    auto pause = sandboxActionCmd(app, "pause", "Pause a running sandbox (its processes are frozen)",
                                  api::PauseSandbox, "paused");
    pause->Long =
        "Freeze every process of a running sandbox. A paused sandbox runs no commands and keeps its\n"
        "files and memory; its TTL keeps counting. `zelk sandbox resume` lets it run again.";
    return pause;
}

}  // namespace zelk::cmd
