// `zelk triggers update`: change a trigger's config, secrets, name or position, and redeploy.
#include <memory>
#include <vector>

#include "api/client.hpp"
#include "api/projects/projects_types.hpp"
#include "api/triggers/triggers.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/triggers/triggers.hpp"
#include "cmd/triggers/triggers_config_edit.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

// Changes one existing trigger and hands the result on for deployment. newTriggersUpdateCmd binds
// the flags to a shared options object, and runTriggerUpdate turns them into a sparse TriggerInput
// in which only the requested fields are set. Configuration edits are a read, change and write:
// the current object is fetched, edited locally and sent back whole, while name, position and
// secrets are sent without reading them first.
const char* kUpdateLong =
    "Change a trigger. --set and --unset change single config keys and keep the others; --secret\n"
    "and --secret-stdin replace a secret (KEY= removes it); --primary moves the trigger to the top\n"
    "of the list. The type of a trigger cannot change: remove it and add another.";

const char* kUpdateExample = R"(  zelk triggers update github --set retention_days=14
  zelk triggers update orders --set delivery.max_retries=10 --unset delivery.concurrency
  printf %s "$NEW_SECRET" | zelk triggers update github --secret-stdin
  zelk triggers update nightly --primary --rename nightly-report)";

struct TriggerUpdateOptions {
    std::string rename;
    triggerChangeFlags change;
};

void runTriggerUpdate(cli::Command& cmd, App& app, const TriggerUpdateOptions& o, const std::string& ref) {
    const auto& f = o.change;
    // --no-deploy and --timeout do not count as changes, so giving only those ends in this usage
    // error.
    if (f.set.empty() && f.unset.empty() && f.secrets.empty() && !cmd.Changed("secret-stdin") && !f.primary &&
        o.rename.empty())
        throw usageError("nothing to change: give --set, --unset, --secret, --secret-stdin, --primary or --rename");
    checkSecretIn(cmd, f);
    // Done before the project lookup, so a bad --secret item fails before any request here. It
    // also stays outside the callback, so standard input is read once however often the callback
    // runs.
    auto secrets = f.secretValues(app);

    auto ctx = cmd.Context();
    withTriggerList([&] {
        auto [c, p] = app.Project(ctx);
        api::TriggerInput in;
        if (!f.set.empty() || !f.unset.empty()) {
            // Edit a copy of what the server holds; keys no flag names go back unchanged. An
            // emptied configuration is sent as {} so the server really empties it.
            Json config = api::FindTrigger(*c, ctx, p.ID, ref).Config.Value;
            // applySets throws at the first bad item, which leaves before UpdateTrigger; a
            // half-edited configuration is never sent.
            in.Config = applySets(config, f.set, f.unset);
        }
        // An empty --rename counts as not given, so the name stays as it is.
        if (!o.rename.empty()) in.Name = o.rename;
        if (f.primary) in.Position = 0;
        if (secrets) in.Secrets = *secrets;
        auto t = api::UpdateTrigger(*c, ctx, p.ID, ref, in);
        triggerChanged(ctx, app, *c, p, t, "Trigger " + t.Name + " updated.", f);
    });
}

}  // namespace

std::unique_ptr<cli::Command> newTriggersUpdateCmd(App& app) {
    auto o = std::make_shared<TriggerUpdateOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "update TRIGGER";
    cmd->Short = "Change a trigger's config, secrets, name or position (name or id)";
    cmd->Long = kUpdateLong;
    cmd->Example = kUpdateExample;
    cmd->Args = cli::ExactArgs(1);
    cmd->Flags().StringVar(&o->rename, "rename", "", "", "new name of the trigger");
    o->change.registerFlags(*cmd, true);
    // The flags write into fields of *o, so the closure shares ownership to keep them alive after
    // this function returns. app is held by reference and must outlive the command.
    cmd->Run = [&app, o](cli::Command& c, const std::vector<std::string>& args) {
        runTriggerUpdate(c, app, *o, args[0]);
    };
    return cmd;
}

}  // namespace zelk::cmd
