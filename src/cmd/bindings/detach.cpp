// `zelk bindings detach`: a binding's variables leave a project's workload or environment.
#include "api/bindings/bindings.hpp"
#include "api/client.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/bindings/bindings.hpp"
#include "cmd/scopes/env_scope.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"
#include "util/visible.hpp"

namespace zelk::cmd {

namespace {

// Resolves the project, then the scope, then the attachment, each step needing the one before. The
// same binding can be attached in several scopes, and only the attachment in the chosen one is
// removed.
void runBindingsDetach(std::stop_token ctx, App& app, const std::string& env, const std::string& ref) {
    auto [client, project] = app.Project(ctx);
    const std::string scope = environmentScope(ctx, *client, project, env);
    api::BindingAttachment a = api::FindEnvironmentAttachment(*client, ctx, project.ID, scope, ref);
    // Takes the id of the attachment, not of the binding, because the binding itself stays.
    api::DetachBinding(*client, ctx, project.ID, a.ID);
    // The attachment was fetched before the removal, so this local copy can still name the binding
    // and its target afterwards.
    const std::string name = bindingAttachedName(a, ref);
    app.Progress("Detached {} from {}; its variables leave the running service.", util::visible(name),
                 util::visible(bindingAttachmentTarget(a)));
    // Progress has already told a person what happened; the record is printed only when the output
    // is meant for a machine.
    if (!app.Printer().Machine()) return;
    app.Printer().Print(Json{{"detached", true},
                             {"binding", name},
                             {"project", project.Name},
                             {"environment", a.EnvironmentName()}});
}

}  // namespace

std::unique_ptr<cli::Command> newBindingsDetachCmd(App& app) {
    auto c = std::make_unique<cli::Command>();
    // Lives as long as the Run lambda that copies the pointer; addEnvFlag keeps only the raw
    // address.
    auto env = std::make_shared<std::string>();
    c->Use = "detach BINDING";
    c->Short = "Detach a binding from the project or one of its environments (the binding and its data stay)";
    c->Example =
        "  zelk bindings detach orders-db\n"
        "  zelk bindings detach orders-db-staging --env staging";
    c->Args = cli::ExactArgs(1);
    addEnvFlag(*c, env.get());
    c->Run = [&app, env](cli::Command& cmd, const std::vector<std::string>& args) {
        runBindingsDetach(cmd.Context(), app, *env, args[0]);
    };
    return c;
}

}  // namespace zelk::cmd
