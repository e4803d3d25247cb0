// The `zelk rollout` commands, the group's persistent flags they all read, and the road that
// finds the rollout they act on.
#pragma once

#include <functional>
#include <memory>
#include <stop_token>
#include <string>

namespace zelk::api {
class Client;
struct Project;
struct Rollout;
}  // namespace zelk::api
namespace zelk::cli {
class Command;
}

namespace zelk::cmd {

struct App;

// The persistent flags of the group, shared by every subcommand.
struct RolloutScope {
    std::shared_ptr<std::string> deploymentID = std::make_shared<std::string>();
    std::shared_ptr<std::string> env = std::make_shared<std::string>();
};

std::unique_ptr<cli::Command> newRolloutStatusCmd(App& app, const RolloutScope& scope);
std::unique_ptr<cli::Command> newRolloutPromoteCmd(App& app, const RolloutScope& scope);
std::unique_ptr<cli::Command> newRolloutAbortCmd(App& app, const RolloutScope& scope);
std::unique_ptr<cli::Command> newRolloutRollbackCmd(App& app, const RolloutScope& scope);

// The project's (or environment's) newest rollout; an error when it has none.
api::Rollout projectRollout(std::stop_token ctx, const api::Client& c, const api::Project& p,
                            const std::string& env);
// Call inside a catch block: a 404 on a deployment's rollout means the deployment opened none.
[[noreturn]] void notRolloutDeployment(const std::exception& e, const std::string& deploymentID);
// Prints the rollout's whole view.
void printRollout(App& app, const api::Project& p, const api::Rollout& r);

using RolloutActionFunc =
    std::function<api::Rollout(const api::Client&, const api::Project&, const std::string& deploymentID)>;

// The shared road of promote, abort and rollback. `message` holds one {} for the label.
void rolloutAction(std::stop_token ctx, App& app, const RolloutScope& scope, const char* message,
                   const RolloutActionFunc& action);

}  // namespace zelk::cmd
