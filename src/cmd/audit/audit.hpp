// The subcommands of the `audit` group, which its root adds in order.
#pragma once

#include <memory>

namespace zelk::cli {
class Command;
}

namespace zelk::cmd {

struct App;

std::unique_ptr<cli::Command> newAuditLsCmd(App& app);
std::unique_ptr<cli::Command> newAuditGetCmd(App& app);
std::unique_ptr<cli::Command> newAuditExportCmd(App& app);
// audit settings with its set.
std::unique_ptr<cli::Command> newAuditSettingsCmd(App& app);

}  // namespace zelk::cmd
