// `zelk env`: list a project's variables and secrets, set and remove them (moving a name
// between plain and secret in one update), make a secret a reference to a secret store, and
// sync those references. A saved change redeploys the live version unless --no-deploy.
// Without a subcommand it lists them.
#include "cmd/env/env.hpp"

#include "cli/command.hpp"

namespace zelk::cmd {

namespace {

const char* kEnvLong =
    "A project has plain variables and secret variables. Plain variables are part of the project\n"
    "config: a change saves a new version. Secret variables (--secret) are written straight into\n"
    "the project's region, listed by name and never shown again, unless you hold\n"
    "secrets.view_values and pass --reveal. A secret can also be a reference to a value in one of\n"
    "the organization's secret stores (`zelk env ref`), a value the platform never sees.\n"
    "\n"
    "Either kind reaches the running function with the next deploy: unless --no-deploy is given,\n"
    "a change redeploys the live version so that it takes effect. A name is plain or secret,\n"
    "never both.";

}  // namespace

std::unique_ptr<cli::Command> newEnvCmd(App& app) {
    auto group = std::make_unique<cli::Command>();
    group->Use = "env";
    group->Short = "List and change environment variables and secrets";
    group->Long = kEnvLong;
    group->Args = cli::NoArgs();

    auto ls = newEnvLsCmd(app);
    group->Run = ls->Run;
    group->AddCommand(std::move(ls));
    group->AddCommand(newEnvSetCmd(app));
    group->AddCommand(newEnvUnsetCmd(app));
    group->AddCommand(newEnvRefCmd(app));
    group->AddCommand(newEnvSyncCmd(app));
    return group;
}

}  // namespace zelk::cmd
