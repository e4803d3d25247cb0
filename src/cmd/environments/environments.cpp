// `zelk environments`: list, show, create, change and delete a project's environments, and
// manage each environment's own secret variables.
#include "cmd/environments/environments.hpp"

#include <memory>
#include <vector>

#include "cli/command.hpp"

namespace zelk::cmd {

namespace {

// Builds the command group for environments and attaches its subcommands, each made by its own
// factory function. Run without a subcommand, the group lists the project's environments through
// runEnvironmentsLs. The group does no other work itself.
const char* kEnvironmentsLong =
    "An environment runs the project's versions as a workload of its own \u2014 <slug>-<name>, its\n"
    "default URL <slug>-<name>.<function domain> \u2014 with the project's config and its own\n"
    "overrides (scale, resources, env vars), its own secret variables, bindings and custom\n"
    "domains, in the project's region or another one. \"production\" is the project's own\n"
    "workload, last in the pipeline: `zelk promote` moves a version to the next environment.\n"
    "How many environments a project may have is decided by the region capacity and the\n"
    "organization quota: each one reserves its size from its creation on.\n"
    "\n"
    "Environment variables of the project itself are `zelk env`.";

}  // namespace

std::unique_ptr<cli::Command> newEnvironmentsCmd(App& app) {
    auto group = std::make_unique<cli::Command>();
    group->Use = "environments";
    group->Aliases = {"envs", "environment"};
    group->Short = "Manage a project's environments (dev, staging, \u2026) and their secrets";
    group->Long = kEnvironmentsLong;
    // Keeps a stray word after the group's name from being accepted as a request for the list.
    group->Args = cli::NoArgs();
    // `app` is captured by reference here and in subcommands such as create and delete, so App has
    // to outlive the returned group.
    group->Run = [&app](cli::Command& c, const std::vector<std::string>&) { runEnvironmentsLs(c.Context(), app); };

    group->AddCommand(newEnvironmentsLsCmd(app));
    group->AddCommand(newEnvironmentsShowCmd(app));
    group->AddCommand(newEnvironmentsCreateCmd(app));
    group->AddCommand(newEnvironmentsUpdateCmd(app));
    group->AddCommand(newEnvironmentsDeleteCmd(app));
    group->AddCommand(newEnvironmentsSecretsCmd(app));
    return group;
}

}  // namespace zelk::cmd
