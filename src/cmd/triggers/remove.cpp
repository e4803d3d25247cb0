// `zelk triggers remove`: remove a trigger with its stored events, and redeploy.
#include <memory>
#include <vector>

#include "api/client.hpp"
#include "api/projects/projects_types.hpp"
#include "api/triggers/triggers.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/triggers/triggers.hpp"
#include "cmd/triggers/triggers_config_edit.hpp"
#include "cmd/trigger_views/triggers_print.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

// Deletes one trigger by name or id and then redeploys. The builder binds the flags to a shared
// options object, and the run function confirms, deletes, prints the result with its clean-up
// notes and calls redeployForTriggers. The delete comes before the redeploy, and nothing here
// restores the trigger if that later step throws.
struct TriggerRemoveOptions {
    bool yes = false;
    triggerChangeFlags change;
};

void runTriggerRemove(std::stop_token ctx, App& app, const TriggerRemoveOptions& o, const std::string& ref) {
    withTriggerList([&] {
        auto [c, p] = app.Project(ctx);
        // The result of confirm is not used, so only an exception from it keeps the delete below
        // from running.
        app.confirm(fmt::format("Remove trigger {} of {}?", ref, p.Name), o.yes);
        auto cleanup = api::DeleteTrigger(*c, ctx, p.ID, ref);
        Json value = Json::object();
        value["project"] = p.Name;
        value["removed"] = ref;
        // The key appears only when the server reported something to clean up.
        if (!cleanup.empty()) value["cleanup"] = cleanup;
        app.Printer().Print(value, [&](output::TableWriter& w) {
            w.Note("Trigger {} removed from {}.", ref, p.Name);
        });
        printTriggerCleanup(app, cleanup);
        redeployForTriggers(ctx, app, *c, p, o.change.noDeploy, o.change.timeout);
    });
}

}  // namespace

std::unique_ptr<cli::Command> newTriggersRemoveCmd(App& app) {
    auto o = std::make_shared<TriggerRemoveOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "remove TRIGGER";
    cmd->Aliases = {"rm", "delete"};
    cmd->Short = "Remove a trigger and its stored events (name or id); the last one cannot go";
    cmd->Args = cli::ExactArgs(1);
    cmd->Flags().BoolVar(&o->yes, "yes", "y", false, "do not ask for confirmation");
    o->change.registerDeployFlags(*cmd);
    // Copying the shared pointer keeps the options alive after this builder returns.
    cmd->Run = [&app, o](cli::Command& c, const std::vector<std::string>& args) {
        runTriggerRemove(c.Context(), app, *o, args[0]);
    };
    return cmd;
}

}  // namespace zelk::cmd
