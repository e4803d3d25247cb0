// `zelk sandbox keepalive`: resetting the idle timer of a sandbox.
#include "api/sandbox/sandbox_ops.hpp"
#include "cli/command.hpp"
#include "cmd/sandbox/sandbox.hpp"

namespace zelk::cmd {

std::unique_ptr<cli::Command> newSandboxKeepaliveCmd(App& app) {
    return sandboxActionCmd(app, "keepalive", "Reset the idle timer of a sandbox", api::KeepaliveSandbox,
                            "kept alive");
}

}  // namespace zelk::cmd
