// The scope of commands that act on a project's own workload or, with --env, on one of its
// environments: the client, the project and the environment name the requests send.
#pragma once

#include <memory>
#include <stop_token>
#include <string>

#include "api/projects/projects_types.hpp"

namespace zelk::api {
class Client;
}

namespace zelk::cmd {

struct App;

struct ProjectScope {
    std::shared_ptr<api::Client> client;
    api::Project project;
    std::string env;  // empty: the project's own workload

    // The project's name, followed by " (<environment>)" for an environment.
    std::string label() const { return env.empty() ? project.Name : project.Name + " (" + env + ")"; }
};

// Resolves the command's project, then the --env value through environmentScope.
ProjectScope projectScope(std::stop_token ctx, App& app, const std::string& envFlag);

}  // namespace zelk::cmd
