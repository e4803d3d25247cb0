// `zelk runtimes`: the group; alone it lists the runtimes as `ls` does, with its flags.
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/commands.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/runtimes/runtimes.hpp"

namespace zelk::cmd {

std::unique_ptr<cli::Command> newRuntimesCmd(App& app) {
    // One object for the group and for `ls`, so `zelk runtimes --all` and `zelk runtimes ls --all`
    // set the same field.
    auto opts = std::make_shared<RuntimesListOptions>();
    auto group = std::make_unique<cli::Command>();
    group->Use = "runtimes";
    group->Aliases = {"runtime"};
    group->Short = "List, inspect and register runtimes (built-in runtimes and runtime plugins)";
    group->Long =
        "List, inspect and register runtimes (built-in runtimes and runtime plugins).\n"
        "\n"
        "The runtime catalog of the platform holds the built-in runtimes and the runtime plugins\n"
        "registered from a runtime.yaml manifest. Registering, changing and deleting runtimes needs\n"
        "runtimes.manage (platform runtimes) or runtimes.use_custom (custom runtimes of the\n"
        "organization).";
    // The group takes no arguments of its own, so a runtime's name has to follow a subcommand such
    // as `get`.
    group->Args = cli::NoArgs();
    auto ls = runtimesListCmd(app, opts);
    // Must run before ls is moved into the group below, since the pointer is null from then on. It
    // gives the group the flags that fill opts.
    copyFlags(*group, *ls);
    // Calls the same function as the Run of `ls`, so a change to the listing reaches both
    // commands.
    group->Run = [&app, opts](cli::Command& cmd, const std::vector<std::string>&) {
        runRuntimesList(cmd.Context(), app, *opts);
    };
    // The group takes ownership of each subcommand, while app is only referenced by them and must
    // outlive the whole tree.
    group->AddCommand(std::move(ls));
    group->AddCommand(runtimesGetCmd(app));
    group->AddCommand(runtimesRegisterCmd(app));
    group->AddCommand(runtimesUpdateCmd(app));
    group->AddCommand(runtimesRmCmd(app));
    group->AddCommand(runtimesValidateCmd(app));
    group->AddCommand(runtimesTemplateCmd(app));
    group->AddCommand(runtimesBuildsCmd(app));
    group->AddCommand(runtimesBuildCmd(app));
    group->AddCommand(runtimesTestDeployCmd(app));
    group->AddCommand(runtimesPatchesCmd(app));
    group->AddCommand(runtimeSourcesCmd(app));
    group->AddCommand(runtimeCatalogCmd(app));
    return group;
}

}  // namespace zelk::cmd
