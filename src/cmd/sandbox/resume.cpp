// `zelk sandbox resume`: letting a paused sandbox run again.
#include "api/sandbox/sandbox_ops.hpp"
#include "cli/command.hpp"
#include "cmd/sandbox/sandbox.hpp"

namespace zelk::cmd {

std::unique_ptr<cli::Command> newSandboxResumeCmd(App& app) {
    return sandboxActionCmd(app, "resume", "Resume a paused sandbox", api::ResumeSandbox, "resumed");
}

}  // namespace zelk::cmd
