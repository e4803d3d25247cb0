// `zelk bindings`: the group of data bindings (it lists them when run alone).
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/bindings/bindings.hpp"
#include "cmd/root/commands.hpp"

namespace zelk::cmd {

// Assembles the group: run alone it lists the bindings through runBindingsLs, and its subcommands
// come from their own builders. The group's handler holds app by reference and the builders
// receive the same one, so app must outlive the whole command tree.
std::unique_ptr<cli::Command> newBindingsCmd(App& app) {
    auto c = std::make_unique<cli::Command>();
    c->Use = "bindings";
    c->Aliases = {"binding"};
    c->Short = "Manage data bindings: KV, object storage, Postgres and external credentials";
    c->Long =
        "A binding is a managed data service of the organization — a KV store on Redis, an object\n"
        "storage bucket, a Postgres database — or external credentials. Attached to a project, its\n"
        "connection details reach the functions as environment variables (with an optional prefix);\n"
        "attaching, detaching and rotating roll the running service, nothing needs a redeploy.";
    c->Args = cli::NoArgs();
    c->Run = [&app](cli::Command& cmd, const std::vector<std::string>&) {
        // The empty braces make a BindingsLsOptions with no type, no region and deleted false, so
        // the bare group lists the live bindings unfiltered.
        runBindingsLs(cmd.Context(), app, {});
    };
    // Each builder returns a unique_ptr that is handed straight to the group, so nothing here can
    // reach a subcommand afterwards.
    c->AddCommand(newBindingsLsCmd(app));
    c->AddCommand(newBindingsTypesCmd(app));
    c->AddCommand(newBindingsQuotaCmd(app));
    c->AddCommand(newBindingsGetCmd(app));
    c->AddCommand(newBindingsCreateCmd(app));
    c->AddCommand(newBindingsUpdateCmd(app));
    c->AddCommand(newBindingsAttachCmd(app));
    c->AddCommand(newBindingsDetachCmd(app));
    c->AddCommand(newBindingsAttachmentsCmd(app));
    c->AddCommand(newBindingsRotateCmd(app));
    c->AddCommand(newBindingsRmCmd(app));
    c->AddCommand(newBindingsRestoreCmd(app));
    c->AddCommand(newBindingsCredentialsCmd(app));
    return c;
}

}  // namespace zelk::cmd
