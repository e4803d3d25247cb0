// `zelk bindings attach`: a binding's variables reach a project's own workload or one of its
// environments, with a prefix and a credential mode.
#include <fmt/format.h>

#include "api/bindings/bindings.hpp"
#include "api/client.hpp"
#include "api/lookups/lookups.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/bindings/bindings.hpp"
#include "cmd/scopes/env_scope.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/helpers/helpers.hpp"
#include "output/printer.hpp"
#include "util/gotext.hpp"
#include "util/json.hpp"
#include "util/visible.hpp"

namespace zelk::cmd {

namespace {

// Attaches a binding to a project or one of its environments, or changes the prefix or credentials
// of an attachment that already exists. The flags fill these options; runBindingsAttach checks
// them, resolves project and scope, and reads the bindings there. Whether PickAttachment finds the
// reference among the attachments decides between changing and attaching. Both branches leave the
// resulting attachment in `current`, which is printed at the end.
struct BindingsAttachOptions {
    std::string prefix;  // --env-prefix and its hidden alias --prefix share it
    std::string credentials;
    std::string env;
};

// prefixGiven is passed apart from o.prefix because an empty prefix is a valid wish: --env-prefix
// "" on an attached binding asks for no prefix, while leaving the flag out keeps the present one.
void runBindingsAttach(std::stop_token ctx, App& app, const BindingsAttachOptions& o, bool prefixGiven,
                       const std::string& ref) {
    // Prefix and credentials are checked before the project is resolved, so a usage error in
    // either one is reported before anything is changed.
    checkEnvPrefix(o.prefix);
    if (!o.credentials.empty() && o.credentials != "static" && o.credentials != "dynamic")
        throw usageErrorf("--credentials {}: static or dynamic", util::quote(o.credentials));
    auto [client, project] = app.Project(ctx);
    // The same scope goes into the read below and into a new attachment, so both concern the same
    // environment.
    const std::string scope = environmentScope(ctx, *client, project, o.env);
    api::ProjectBindings pb = api::ProjectEnvironmentBindings(*client, ctx, project.ID, scope);

    api::BindingAttachment current;
    if (auto found = api::PickAttachment(pb.Attachments, ref)) {
        current = std::move(*found);
        // Both changes address the attachment found; a change's answer need not repeat its id.
        const std::string id = current.ID;
        bool changed = false;
        // On an attachment with the prefix ORDERS_, giving ORDERS_ again sends no update, while
        // giving SHOP_ sends one.
        if (prefixGiven && o.prefix != current.EnvPrefix) {
            current = api::UpdateAttachment(*client, ctx, project.ID, id, o.prefix);
            changed = true;
            app.Progress("Changed the prefix of {} on {} to {}.", util::visible(bindingAttachedName(current, ref)),
                         util::visible(bindingAttachmentTarget(current)), util::visible(output::Dash(o.prefix)));
        }
        // An empty value means that no mode was asked for. Prefix and credentials are two separate
        // requests, so if this one throws, a prefix changed just above stays changed. `current`
        // may already be the answer to that first request, which is why the saved id is used.
        if (!o.credentials.empty() && o.credentials != bindingCredentialMode(current)) {
            current = api::SetAttachmentCredentials(*client, ctx, project.ID, id, o.credentials);
            changed = true;
            app.Progress("{} on {} now uses {} credentials.", util::visible(bindingAttachedName(current, ref)),
                         util::visible(bindingAttachmentTarget(current)), o.credentials);
        }
        // Reached without a change when no flag was given or the values given already hold;
        // repeating the same attach is therefore not an error.
        if (!changed)
            app.Progress("{} is already attached to {}.", util::visible(bindingAttachedName(current, ref)),
                         util::visible(bindingAttachmentTarget(current)));
    } else {
        // Among the available bindings first; else the organisation's, a live one before a
        // deleted namesake.
        auto b = api::PickBinding(pb.Available, ref);
        api::Binding binding = b ? std::move(*b) : api::FindBinding(*client, ctx, ref);
        // Only "dynamic" is passed on as a mode. An explicit static and an omitted flag both send
        // an empty string, so the two are the same for a new attachment.
        current = api::AttachBinding(*client, ctx, project.ID,
                                     {.BindingID = binding.ID,
                                      .EnvPrefix = o.prefix,
                                      .Credentials = o.credentials == "dynamic" ? "dynamic" : "",
                                      .Environment = scope});
        // Project "shop" with scope "staging" reads "shop (staging)"; with an empty scope it is
        // just "shop".
        std::string target = project.Name;
        if (!scope.empty()) target += " (" + scope + ")";
        app.Progress("Attached {} to {}; the running service rolls onto the new variables.",
                     util::visible(binding.Name), util::visible(target));
    }
    // Shows the answer to the last change made, or the attachment as it was found when nothing
    // changed.
    app.Printer().Print(current, [&](output::TableWriter& t) { bindingAttachmentDetail(t, current); });
}

}  // namespace

std::unique_ptr<cli::Command> newBindingsAttachCmd(App& app) {
    auto c = std::make_unique<cli::Command>();
    // Shared with the handler, because the flags registered below keep pointers to its fields and
    // are parsed after this function returns.
    auto o = std::make_shared<BindingsAttachOptions>();
    c->Use = "attach BINDING";
    c->Short = "Attach a binding to the project; its variables reach the running functions";
    c->Long =
        "Attach a binding to the project (-p, $ZELK_PROJECT or zelk.yaml). --env-prefix puts a prefix in\n"
        "front of every variable (ORDERS_ → ORDERS_DATABASE_URL), so a project can use two bindings of the\n"
        "same type. --credentials dynamic gives a ready Postgres binding a user of the project's own,\n"
        "issued and renewed by the region's OpenBao (see \"Dynamic credentials\" in the binding docs). On a\n"
        "binding that is already attached, attach changes the prefix or the credentials. The project's\n"
        "service rolls onto the new variables; nothing needs to be redeployed. --env attaches it to one\n"
        "environment of the project instead (zelk environments): only that environment's pods get the\n"
        "variables and reach the binding; the binding must be in the region the environment runs in, and\n"
        "a binding is attached to at most one environment of a project.";
    c->Example =
        "  zelk bindings attach orders-db\n"
        "  zelk bindings attach orders-db-staging --env staging\n"
        "  zelk bindings attach orders-db -p reports --env-prefix ORDERS_\n"
        "  zelk bindings attach orders-db --credentials dynamic\n"
        "  zelk bindings attach orders-db --credentials static";
    c->Args = cli::ExactArgs(1);
    auto& f = c->Flags();
    f.StringVar(&o->prefix, "env-prefix", "", "", "prefix of the project's variables, e.g. ORDERS_ (upper case, ends with _)");
    f.StringVar(&o->prefix, "prefix", "", "", "alias of --env-prefix");
    f.MarkHidden("prefix");
    f.StringVar(&o->credentials, "credentials", "", "",
                "static (the binding's own user) or dynamic (Postgres: a user of the project's own from the region's OpenBao)");
    addEnvFlag(*c, &o->env);
    c->Run = [&app, o](cli::Command& cmd, const std::vector<std::string>& args) {
        // Both prefix flags write the same string, so both names are asked for. Testing only
        // --env-prefix would drop a --prefix given for a binding that is already attached.
        runBindingsAttach(cmd.Context(), app, *o, cmd.Changed("env-prefix") || cmd.Changed("prefix"), args[0]);
    };
    return c;
}

}  // namespace zelk::cmd
