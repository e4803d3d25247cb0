// What the triggers commands share: the older server's missing list, the ls run, the
// --secret-stdin check, enabling and disabling, and the redeploy that brings a saved change of
// the trigger list to the cluster.
#include "api/client.hpp"
#include "api/errors.hpp"
#include "api/projects/projects_types.hpp"
#include "api/triggers/triggers.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/deploy_steps/deploy_finish.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/deploy_steps/redeploy.hpp"
#include "cmd/triggers/triggers.hpp"
#include "cmd/triggers/triggers_config_edit.hpp"
#include "cmd/trigger_views/triggers_print.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

// Holds the steps that several trigger commands share. withTriggerList wraps server work and turns
// ErrNotSupported into the message about the missing trigger list, passing other exceptions on
// unchanged. A change made through setTriggerEnabled goes on to triggerChanged, which prints the
// saved trigger and then calls redeployForTriggers. The save is complete by then, so an exception
// from the redeploy does not undo it.
void withTriggerList(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        if (is(e, api::ErrNotSupported)) throw Error(kNoTriggerList);
        throw;
    }
}

void checkSecretIn(cli::Command& cmd, const triggerChangeFlags& f) {
    // An absent flag also leaves secretIn empty, so Changed is needed to let commands without it
    // pass.
    if (cmd.Changed("secret-stdin") && util::trimSpace(f.secretIn).empty())
        throw usageError("--secret-stdin=NAME needs the secret's name (or no value for signing_secret)");
}

void runTriggersLs(std::stop_token ctx, App& app) {
    withTriggerList([&] {
        auto [c, p] = app.Project(ctx);
        printTriggerList(app, p, api::ListTriggers(*c, ctx, p.ID));
    });
}

void setTriggerEnabled(std::stop_token ctx, App& app, const triggerChangeFlags& f, const std::string& ref,
                       bool enable) {
    withTriggerList([&] {
        auto [c, p] = app.Project(ctx);
        // Only Enabled is filled in; config, name, position and secrets are not part of this
        // request.
        api::TriggerInput in;
        in.Enabled = enable;
        auto t = api::UpdateTrigger(*c, ctx, p.ID, ref, in);
        triggerChanged(ctx, app, *c, p, t, "Trigger " + t.Name + (enable ? " enabled." : " disabled."), f);
    });
}

void redeployForTriggers(std::stop_token ctx, App& app, const api::Client& c, const api::Project& p,
                         bool noDeploy, Duration timeout) {
    if (noDeploy) {
        app.Progress("Saved; the next deployment applies it.");
        return;
    }
    // Reached only when a deploy is wanted; an empty result means there is no version to deploy
    // again.
    auto live = liveVersion(ctx, c, p);
    if (!live) {
        app.Progress("No live deployment; the next `zelk deploy` applies it.");
        return;
    }
    DeployResult res;
    res.Project = p;
    // The live version is both the recorded result and the one deployed, so no new version arises.
    res.Version = *live;
    DeployWait wait;
    wait.Timeout = timeout;
    finishDeployWith(ctx, app, c, res, *live, DeployTarget{}, wait);
}

void triggerChanged(std::stop_token ctx, App& app, const api::Client& c, const api::Project& p,
                    const api::Trigger& t, const std::string& message, const triggerChangeFlags& f) {
    // Printing comes first, so the saved state is shown before a redeploy that may wait or throw.
    printTrigger(app, t, p, message);
    printTriggerCleanup(app, t.Cleanup);
    redeployForTriggers(ctx, app, c, p, f.noDeploy, f.timeout);
}

}  // namespace zelk::cmd
