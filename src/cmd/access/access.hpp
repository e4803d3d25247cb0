// `zelk access`: roles on the command's project. The subcommand constructors and what they share.
#pragma once

#include <memory>
#include <stop_token>

namespace zelk::cli {
class Command;
}

namespace zelk::cmd {

struct App;

std::unique_ptr<cli::Command> newAccessCmd(App& app);
std::unique_ptr<cli::Command> newAccessLsCmd(App& app);
std::unique_ptr<cli::Command> newAccessGrantCmd(App& app);
std::unique_ptr<cli::Command> newAccessRevokeCmd(App& app);

// Lists the grants on the command's project: the group run alone and ls.
void runAccessLs(std::stop_token ctx, App& app);

}  // namespace zelk::cmd
