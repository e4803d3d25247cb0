// Constructors of the access-control commands: members, roles, groups and project access.
#pragma once

#include <memory>

namespace zelk::cli {
class Command;
}

namespace zelk::cmd {

struct App;

std::unique_ptr<cli::Command> newMembersCmd(App& app);
std::unique_ptr<cli::Command> newRolesCmd(App& app);
std::unique_ptr<cli::Command> newGroupsCmd(App& app);
std::unique_ptr<cli::Command> newAccessCmd(App& app);

}  // namespace zelk::cmd
