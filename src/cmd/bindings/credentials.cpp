// `zelk bindings credentials`: revealing a binding's values as environment variables.
#include <map>

#include <fmt/format.h>

#include "api/bindings/bindings.hpp"
#include "api/client.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/bindings/bindings.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"
#include "util/visible.hpp"

namespace zelk::cmd {

namespace {

// Resolves the reference to a binding first, because the values are fetched by its id and the
// output names the binding as the server knows it, not as the user typed it.
void runBindingsCredentials(std::stop_token ctx, App& app, const std::string& prefix, const std::string& ref) {
    auto client = app.Client();
    api::Binding b = api::FindBinding(*client, ctx, ref);
    std::map<std::string, std::string> env;
    // The prefix is joined to each name as it is: ORDERS_ and PGUSER give ORDERS_PGUSER, and an
    // empty prefix changes nothing. The std::map also puts the rows in name order.
    for (auto& [k, v] : api::BindingCredentials(*client, ctx, b.ID)) env[prefix + k] = std::move(v);
    // Said every time, also under --quiet: the values that follow are secret.
    app.writeErr(fmt::format("The values of {} are secret; keep them out of logs and shells' history.\n",
                             util::visible(b.Name)));
    // The notice above goes through writeErr and stays out of this output, so a script can parse
    // what is printed here.
    app.Printer().Print(Json{{"binding", b.Name}, {"env", env}}, [&](output::TableWriter& t) {
        t.Header("NAME", "VALUE");
        for (const auto& [k, v] : env) t.Row(k, v);
    });
}

}  // namespace

std::unique_ptr<cli::Command> newBindingsCredentialsCmd(App& app) {
    auto c = std::make_unique<cli::Command>();
    // Shared with the Run lambda, since the flag writes through the raw pointer after this
    // function has returned.
    auto prefix = std::make_shared<std::string>();
    c->Use = "credentials BINDING";
    c->Aliases = {"creds"};
    c->Short = "Print a binding's connection values (needs bindings.view_credentials; audited)";
    c->Long =
        "Print the variables of a binding with their values — what attached projects get, without an\n"
        "attachment's prefix (--env-prefix adds one). The values are secret: every reveal is recorded in\n"
        "the audit log. Needs the permission bindings.view_credentials.";
    c->Args = cli::ExactArgs(1);
    c->Flags().StringVar(prefix.get(), "env-prefix", "", "", "put this prefix in front of the names, like an attachment does");
    c->Run = [&app, prefix](cli::Command& cmd, const std::vector<std::string>& args) {
        runBindingsCredentials(cmd.Context(), app, *prefix, args[0]);
    };
    return c;
}

}  // namespace zelk::cmd
