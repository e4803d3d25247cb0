// The `zelk versions` group: the constructor of its subcommand and the listing it shares with
// the group's own action.
#pragma once

#include <memory>
#include <stop_token>

namespace zelk::cli {
class Command;
}

namespace zelk::cmd {

struct App;

// Lists the project's versions, newest first, the deployed one marked.
void runVersionsLs(std::stop_token ctx, App& app);
std::unique_ptr<cli::Command> newVersionsLsCmd(App& app);

}  // namespace zelk::cmd
