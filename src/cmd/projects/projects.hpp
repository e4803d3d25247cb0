// The `zelk projects` group: the constructors of its subcommands and what several of them share.
#pragma once

#include <memory>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace zelk::api {
class Client;
struct Project;
}  // namespace zelk::api
namespace zelk::cli {
class Command;
}

namespace zelk::cmd {

struct App;

std::unique_ptr<cli::Command> newProjectsLsCmd(App& app);
std::unique_ptr<cli::Command> newProjectsGetCmd(App& app);
std::unique_ptr<cli::Command> newProjectsDeleteCmd(App& app);
std::unique_ptr<cli::Command> newProjectsPatchesCmd(App& app);
// The `patch` group: apply, pin and unpin.
std::unique_ptr<cli::Command> newProjectsPatchCmd(App& app);
// The `rightsizing` and `global` groups (rightsizing.cpp, global.cpp) are declared with the
// top-level commands: newRightsizingCmd and newProjectGlobalCmd.

// The project a command with an optional PROJECT argument acts on: the argument stands in for
// --project for this run.
std::pair<std::shared_ptr<api::Client>, api::Project> patchProject(std::stop_token ctx, App& app,
                                                                   const std::vector<std::string>& args);

}  // namespace zelk::cmd
