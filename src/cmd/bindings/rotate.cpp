// `zelk bindings rotate`, `rm`, `restore` and `credentials`: new credentials, deletion with a
// retention period, bringing a deleted binding back, and revealing a binding's values.
#include <fmt/format.h>

#include "api/bindings/bindings.hpp"
#include "api/client.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/bindings/bindings.hpp"
#include "cmd/helpers.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"
#include "util/visible.hpp"

namespace zelk::cmd {

namespace {

struct BindingsRotateOptions {
    bool yes = false;
    bool wait = false;
    Duration timeout = std::chrono::minutes(10);
};

void runBindingsRotate(std::stop_token ctx, App& app, const BindingsRotateOptions& o, const std::string& ref) {
    auto client = app.Client();
    // A live binding wins over a deleted namesake: rotating must never hit the deleted one.
    api::Binding b = api::FindBinding(*client, ctx, ref);
    std::string question = "Rotate the credentials of " + util::visible(b.Name);
    if (!b.Attachments.empty())
        question += " and restart " + countLabel(static_cast<int64_t>(b.Attachments.size()), "attached project");
    app.confirm(question, o.yes);
    api::Binding rotated = api::RotateBinding(*client, ctx, b.ID);
    app.Progress("Rotating the credentials of {}.", util::visible(rotated.Name));
    if (o.wait) {
        rotated = api::WaitBinding(*client, ctx, rotated,
                                   app.waitOptions(o.timeout, "binding " + util::visible(rotated.Name)));
        app.Progress("New credentials of {} are in place.", util::visible(rotated.Name));
    }
    app.Printer().Print(rotated, [&](output::TableWriter& t) { bindingDetail(t, rotated); });
}

void runBindingsRm(std::stop_token ctx, App& app, bool yes, const std::string& ref) {
    auto client = app.Client();
    api::Binding b = api::FindBinding(*client, ctx, ref);
    std::string question = "Delete binding " + util::visible(b.Name);
    if (!b.Attachments.empty())
        question += " and detach it from " + countLabel(static_cast<int64_t>(b.Attachments.size()), "project");
    app.confirm(question, yes);
    auto [deleted, message] = api::DeleteBinding(*client, ctx, b);
    if (!message.empty()) app.Progress("{}", message);
    app.Printer().Print(deleted, [&](output::TableWriter& t) {
        t.KV("Name", deleted.Name);
        t.KV("Status", deleted.Status);
        t.KV("Purged at", output::Dash(deleted.PurgeAt));
    });
}

void runBindingsRestore(std::stop_token ctx, App& app, const std::string& ref) {
    auto client = app.Client();
    // Restoring is for deleted bindings: a deleted one wins over a live namesake.
    api::Binding b = api::FindBinding(*client, ctx, ref, /*preferDeleted=*/true);
    api::Binding restored = api::RestoreBinding(*client, ctx, b.ID);
    const std::string name = util::visible(restored.Name);
    app.Progress("Restored {}; attach it to projects again with `zelk bindings attach {}`.", name, name);
    app.Printer().Print(restored, [&](output::TableWriter& t) { bindingDetail(t, restored); });
}

void runBindingsCredentials(std::stop_token ctx, App& app, const std::string& prefix, const std::string& ref) {
    auto client = app.Client();
    api::Binding b = api::FindBinding(*client, ctx, ref);
    std::map<std::string, std::string> env;
    for (auto& [k, v] : api::BindingCredentials(*client, ctx, b.ID)) env[prefix + k] = std::move(v);
    // Said every time, also under --quiet: the values that follow are secret.
    app.writeErr(fmt::format("The values of {} are secret; keep them out of logs and shells' history.\n",
                             util::visible(b.Name)));
    app.Printer().Print(Json{{"binding", b.Name}, {"env", env}}, [&](output::TableWriter& t) {
        t.Header("NAME", "VALUE");
        for (const auto& [k, v] : env) t.Row(k, v);
    });
}

}  // namespace

std::unique_ptr<cli::Command> newBindingsRotateCmd(App& app) {
    auto c = std::make_unique<cli::Command>();
    auto o = std::make_shared<BindingsRotateOptions>();
    c->Use = "rotate BINDING";
    c->Short = "Issue new credentials; every attached project rolls onto them";
    c->Args = cli::ExactArgs(1);
    auto& f = c->Flags();
    f.BoolVar(&o->yes, "yes", "y", false, "do not ask for confirmation");
    f.BoolVar(&o->wait, "wait", "", false, "wait until the rotation is done");
    f.DurationVar(&o->timeout, "timeout", "", std::chrono::minutes(10), "how long --wait waits");
    c->Run = [&app, o](cli::Command& cmd, const std::vector<std::string>& args) {
        runBindingsRotate(cmd.Context(), app, *o, args[0]);
    };
    return c;
}

std::unique_ptr<cli::Command> newBindingsRmCmd(App& app) {
    auto c = std::make_unique<cli::Command>();
    auto yes = std::make_shared<bool>(false);
    c->Use = "rm BINDING";
    c->Aliases = {"delete", "remove"};
    c->Short = "Delete a binding: detached at once, data kept for the retention period";
    c->Long =
        "Delete a binding. It is detached from every project at once and its access is revoked; the\n"
        "data is kept for the retention period (zelk bindings types shows it) and `zelk bindings restore`\n"
        "brings it back until then. Afterwards the data and resources are purged.";
    c->Args = cli::ExactArgs(1);
    c->Flags().BoolVar(yes.get(), "yes", "y", false, "do not ask for confirmation");
    c->Run = [&app, yes](cli::Command& cmd, const std::vector<std::string>& args) {
        runBindingsRm(cmd.Context(), app, *yes, args[0]);
    };
    return c;
}

std::unique_ptr<cli::Command> newBindingsRestoreCmd(App& app) {
    auto c = std::make_unique<cli::Command>();
    c->Use = "restore BINDING";
    c->Short = "Restore a deleted binding before its data is purged (attach it again afterwards)";
    c->Args = cli::ExactArgs(1);
    c->Run = [&app](cli::Command& cmd, const std::vector<std::string>& args) {
        runBindingsRestore(cmd.Context(), app, args[0]);
    };
    return c;
}

std::unique_ptr<cli::Command> newBindingsCredentialsCmd(App& app) {
    auto c = std::make_unique<cli::Command>();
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
