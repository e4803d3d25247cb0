// `zelk bindings attachments`: the bindings attached to a project or environment, and the ones that can be.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "api/bindings/bindings.hpp"
#include "api/client.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/bindings/bindings.hpp"
#include "cmd/scopes/env_scope.hpp"
#include "cmd/helpers/helpers.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"
#include "util/visible.hpp"

namespace zelk::cmd {

namespace {

// Prints the bindings attached to a project or environment as a table, followed by notes on those
// that can be attached and on the Secret with the variables. The command keeps --env in a shared
// string, which this function resolves to a scope. One ProjectEnvironmentBindings call supplies
// the table and the notes, so they describe the same state.
void runBindingsAttachments(std::stop_token ctx, App& app, const std::string& env) {
    auto [client, project] = app.Project(ctx);
    const std::string scope = environmentScope(ctx, *client, project, env);
    api::ProjectBindings pb = api::ProjectEnvironmentBindings(*client, ctx, project.ID, scope);
    app.Printer().Print(pb, [&](output::TableWriter& t) {
        t.Header("BINDING", "ENVIRONMENT", "TYPE", "STATUS", "PREFIX", "CREDENTIALS", "VARIABLES");
        for (const auto& a : pb.Attachments) {
            // An attachment may come without its binding. Type and status then show "-" instead of
            // reading an empty optional, and the name falls back to the binding's id.
            const bool embedded = a.Binding.has_value();
            t.Row(bindingAttachedName(a, a.BindingID), a.EnvironmentName(),
                  embedded ? bindingTypeLabel(*a.Binding) : "-", embedded ? a.Binding->Status : "-",
                  output::Dash(a.EnvPrefix), bindingCredentialMode(a), joinOrDash(a.EnvNames));
        }
        // Available bindings "orders-db" and "cache" give "Can be attached: orders-db, cache";
        // with none, the note is left out.
        if (!pb.Available.empty()) {
            std::vector<std::string> names;
            for (const auto& b : pb.Available) names.push_back(b.Name);
            t.Note("Can be attached: {} (zelk bindings attach NAME).", fmt::join(names, ", "));
        }
        // A Secret's name alone isn't enough: with nothing attached there are no binding variables
        // for the note to point to.
        if (!pb.Secret.empty() && !pb.Attachments.empty())
            t.Note("The variables are in the Secret {} of the project's namespace.", pb.Secret);
    });
}

}  // namespace

std::unique_ptr<cli::Command> newBindingsAttachmentsCmd(App& app) {
    auto c = std::make_unique<cli::Command>();
    auto env = std::make_shared<std::string>();
    c->Use = "attachments";
    c->Aliases = {"attached"};
    c->Short = "List the bindings attached to the project (each with its environment) and those that can be attached";
    c->Example =
        "  zelk bindings attachments\n"
        "  zelk bindings attachments --env staging";
    c->Args = cli::NoArgs();
    // The flag gets a raw pointer; the handler's copy of env keeps the string alive until the
    // command runs.
    addEnvFlag(*c, env.get());
    c->Run = [&app, env](cli::Command& cmd, const std::vector<std::string>&) {
        runBindingsAttachments(cmd.Context(), app, *env);
    };
    return c;
}

}  // namespace zelk::cmd
