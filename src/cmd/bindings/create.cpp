// `zelk bindings create`: creating a binding, optionally attached to a project and awaited.
#include <fmt/format.h>

#include "api/bindings/bindings.hpp"
#include "api/client.hpp"
#include "api/lookups/lookups.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/bindings/bindings.hpp"
#include "cmd/env/env.hpp"
#include "cmd/scopes/env_scope.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/helpers/helpers.hpp"
#include "output/printer.hpp"
#include "util/gotext.hpp"
#include "util/json.hpp"
#include "util/visible.hpp"

namespace zelk::cmd {

namespace {

// Flag values for one command. newBindingsCreateCmd holds them in a shared_ptr that the Run lambda
// copies, which keeps the addresses handed to the flags valid until parsing and running are done.
struct BindingsCreateOptions {
    bindingSettingsFlags settings;
    std::string type, plan, region, envPrefix, env;
    bool attach = false, wait = false;
    Duration timeout = std::chrono::minutes(10);
};

// The record that create prints. Attachment is set only on the --attach path, and OmitEmpty leaves
// the key out otherwise.
struct CreateResult {
    api::Binding Binding;
    std::optional<api::BindingAttachment> Attachment;
};
ZELK_RECORD(CreateResult, F("binding", &CreateResult::Binding),
            F("attachment", &CreateResult::Attachment, OmitEmpty))

void runBindingsCreate(std::stop_token ctx, App& app, const BindingsCreateOptions& o,
                       const std::string& name) {
    // The checks from here to the request input come before this function asks for a client or
    // project, so a mistake they catch creates nothing. The type is resolved first because later
    // checks compare with the canonical kind: --type pg --plan dedicated is accepted.
    const std::string kind = bindingType(o.type);
    checkEnvPrefix(o.envPrefix);
    if (!o.envPrefix.empty() && !o.attach)
        throw usageError("--env-prefix needs --attach (or set it later with `zelk bindings attach`)");
    if (!o.env.empty() && !o.attach)
        throw usageError("--env needs --attach (or attach it later with `zelk bindings attach --env`)");
    if (!o.plan.empty() && o.plan != "shared" && o.plan != "dedicated")
        throw usageError("--plan must be shared or dedicated");
    if (o.plan == "dedicated" && kind != "postgres")
        throw usageError("only postgres bindings have a dedicated plan");
    // Both are read before the two checks below, which need to know whether any variable came out.
    // An empty dotenv file without --value yields nullopt, so an external binding is then refused.
    auto settings = o.settings.settings(app);
    auto values = o.settings.valuesOf(app);
    if (kind == "external" && !values)
        throw usageError("an external binding needs its variables: --value KEY=VALUE or --from-file FILE");
    if (kind != "external" && values)
        throw usageError("--value and --from-file are for external bindings; use --set for settings");

    api::CreateBindingInput in{.Name = name, .Type = kind, .Plan = o.plan};
    if (settings) in.Settings = std::move(*settings);
    if (values) in.Values = std::move(*values);

    // Declared ahead of the branches because the wait further down needs the client, whichever
    // branch obtained it.
    std::shared_ptr<api::Client> client;
    CreateResult res;
    if (o.attach) {
        auto [c, project] = app.Project(ctx);
        client = c;
        // Comes after the project is resolved but before AttachBinding, so nothing exists yet when
        // it throws.
        if (!o.region.empty())
            throw usageError("--attach creates the binding in the region of the project (or of --env); drop --region");
        const std::string scope = environmentScope(ctx, *client, project, o.env);
        // One request carries the complete create input plus the attachment, so there is no
        // separate create call on this path. The region is left unset in the input.
        api::BindingAttachment a = api::AttachBinding(
            *client, ctx, project.ID,
            {.Binding = in, .EnvPrefix = o.envPrefix, .Environment = scope});
        // The reply may lack the embedded binding, in which case it is looked up by name. This
        // must run before the next line moves the attachment away, since it reads from it.
        res.Binding = a.Binding.has_value() ? *a.Binding : api::FindBinding(*client, ctx, name);
        res.Attachment = std::move(a);
        // An empty scope leaves the project's name alone in the message; with a scope it reads
        // like shop (staging).
        std::string target = project.Name;
        if (!scope.empty()) target += " (" + scope + ")";
        app.Progress("Created binding {} and attached it to {}.", util::visible(res.Binding.Name),
                     util::visible(target));
    } else {
        client = app.Client();
        // An external binding skips the region lookup and refuses --region. For the other kinds
        // FindRegion is called even when the flag is empty, and settles the default.
        if (kind != "external") {
            in.KnativeRegionID = api::FindRegion(*client, ctx, o.region).ID;
        } else if (!o.region.empty()) {
            throw usageError("external bindings have no region; drop --region");
        }
        res.Binding = api::CreateBinding(*client, ctx, in);
        app.Progress("Created binding {} ({}).", util::visible(res.Binding.Name),
                     util::visible(res.Binding.Status));
    }

    // A binding that is already ready skips the wait. The awaited binding replaces the earlier
    // one, so the output below shows its newer status, while the attachment stays as the attach
    // call returned it.
    if (o.wait && res.Binding.Status != "ready")
        res.Binding = api::WaitBinding(*client, ctx, res.Binding,
                                       app.waitOptions(o.timeout, "binding " + util::visible(res.Binding.Name)));

    app.Printer().Print(res, [&](output::TableWriter& t) {
        bindingDetail(t, res.Binding);
        if (res.Attachment) t.KV("Project variables", joinOrDash(res.Attachment->EnvNames));
        // Tests the status after a possible wait, so the note appears only if the last known
        // status is still provisioning.
        if (res.Binding.Status == "provisioning")
            t.Note("Provisioning runs in the background; {} shows when it is ready.",
                   shellJoinQuoted({"zelk", "bindings", "get", outside(res.Binding.Name)}));
        // The name goes through outside() and shellJoinQuoted because the user is expected to copy
        // the command into a shell.
        if (!o.attach)
            t.Note("Attach it to a project with {}.",
                   shellJoinQuoted({"zelk", "bindings", "attach", outside(res.Binding.Name), "-p", "PROJECT"}));
    });
}

}  // namespace

// Builds the command without doing any work; checks and requests start when Run is called. The
// lambda holds the app by reference, so the app must outlive the command.
std::unique_ptr<cli::Command> newBindingsCreateCmd(App& app) {
    auto c = std::make_unique<cli::Command>();
    auto o = std::make_shared<BindingsCreateOptions>();
    c->Use = "create NAME --type kv|s3|postgres|external";
    c->Short = "Create a binding (and optionally attach it to the project)";
    c->Long =
        "Create a binding of the organization. kv, s3 (object) and postgres bindings live in a region\n"
        "(--region, default the only active region); external bindings carry the variables you give\n"
        "(--value, --from-file). With --attach the binding is created in the project's region and\n"
        "attached to it in one step. Provisioning runs in the background; --wait waits until the\n"
        "binding is ready.";
    c->Example =
        "  zelk bindings create cache --type kv --set memory_mb=128\n"
        "  zelk bindings create orders-db --type postgres --set storage_gb=2 --set statement_timeout=15s --wait\n"
        "  zelk bindings create reports --type postgres --plan dedicated --set instances=2 --set backups=true\n"
        "  zelk bindings create files --type s3 --set quota_gb=10 --attach --env-prefix FILES_\n"
        "  zelk bindings create payments --type external --value PAYMENTS_URL=https://api.example.com --from-file payments.env";
    c->Args = cli::ExactArgs(1);
    auto& f = c->Flags();
    // Adds --set, --config, --value and --from-file to this same command, so the flags below must
    // not reuse those names.
    o->settings.register_(*c);
    f.StringVar(&o->type, "type", "", "", "binding type: kv, s3 (object), postgres or external");
    f.MarkRequired("type");
    f.StringVar(&o->plan, "plan", "", "",
                "postgres: shared (default, a database on the region's shared cluster) or dedicated (a cluster of its own)");
    f.StringVar(&o->region, "region", "", "", "region name or id (default: the only active region)");
    f.BoolVar(&o->attach, "attach", "", false,
              "attach the new binding to the project (-p, $ZELK_PROJECT or zelk.yaml), in its region");
    f.StringVar(&o->envPrefix, "env-prefix", "", "", "with --attach: prefix of the project's variables, e.g. ORDERS_");
    f.StringVar(&o->env, "env", "", "",
                "with --attach: an environment of the project (zelk environments) instead of its own workload "
                "(the binding is created in the region it runs in)");
    f.BoolVar(&o->wait, "wait", "", false, "wait until the binding is ready");
    // The ten minutes repeat the initial value in BindingsCreateOptions; change both together. The
    // value matters only with --wait.
    f.DurationVar(&o->timeout, "timeout", "", std::chrono::minutes(10), "how long --wait waits");
    c->Run = [&app, o](cli::Command& cmd, const std::vector<std::string>& args) {
        runBindingsCreate(cmd.Context(), app, *o, args[0]);
    };
    return c;
}

}  // namespace zelk::cmd
