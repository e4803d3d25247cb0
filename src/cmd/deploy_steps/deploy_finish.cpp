// finishDeployWith: the deploy request, the queued-deploy wait, the deployment wait and the
// rollout, with the progress lines a person follows on standard error.
#include "cmd/deploy_steps/deploy_finish.hpp"

#include <chrono>

#include "api/answer_id.hpp"
#include "api/client.hpp"
#include "api/environments/environments.hpp"
#include "api/projects/projects.hpp"
#include "api/rollouts/rollouts.hpp"
#include "cmd/app/app.hpp"
#include "cmd/scopes/env_scope.hpp"
#include "output/cells.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

using Clock = std::chrono::steady_clock;

// Measured on the steady clock, so a change of the system time during a deploy cannot distort the
// duration.
std::string since(Clock::time_point start) {
    return output::Duration(std::chrono::duration_cast<Duration>(Clock::now() - start));
}

}  // namespace

// Writes into res stage by stage instead of building a result at the end, so a throw from a later
// wait leaves what the earlier stages stored.
DeployResult& finishDeployWith(std::stop_token ctx, App& app, const api::Client& client,
                               DeployResult& res, const api::Version& version,
                               const DeployTarget& target, const DeployWait& wait) {
    const api::Project project = *res.Project;
    const std::string pid = project.ID;
    const std::string& env = target.Environment;
    std::string label = project.Name;
    if (!env.empty()) {
        label += " (" + env + ")";
        res.Environment = env;
    }

    // A copy, because target is const and the strategy may have to be put on top. The other
    // settings of the override stay as given.
    std::optional<api::DeployConfig> override_ = target.Override;
    if (!wait.Strategy.empty()) {
        if (!override_) override_ = api::DeployConfig{};
        override_->Strategy = wait.Strategy;
        app.Progress("Deploying {} of {} (strategy {} for this deploy)", version.Label, label,
                     api::StrategyLabel(wait.Strategy));
    } else {
        app.Progress("Deploying {} of {}", version.Label, label);
    }

    api::DeployStart start;
    try {
        start = api::StartDeployWith(client, ctx, pid, version.ID, override_, env,
                                     target.RestoreConfig, target.RestoreDeploymentID);
    } catch (...) {
        std::rethrow_exception(environmentsErr(std::current_exception()));
    }

    // An environment's own address is read near the end, so a return before that leaves URL empty
    // rather than showing the project's.
    res.URL = env.empty() ? project.EndpointURL : "";
    // Taken after the start request was answered: the durations printed below include the queued
    // wait but not that request.
    const auto started = Clock::now();

    std::optional<api::Deployment> deployment = start.Deployment;
    if (start.Queued) {
        res.Queued = start.Queued;
        if (!start.Message.empty()) app.Progress("{}", start.Message);
        if (wait.NoWait) return res;
        // Begins as the queued record and is updated through the pointer, so a wait that fails
        // early still has a record to store.
        api::QueuedDeploy last = *start.Queued;
        try {
            api::WaitQueuedDeploy(client, ctx, pid, *start.Queued,
                                  app.waitOptions(wait.Timeout, "Building " + version.Label), &last);
        } catch (...) {
            res.Queued = last;
            throw;
        }
        res.Queued = last;
        // The deployment's id comes from the record the wait left behind, hence the read only now.
        deployment = api::GetDeployment(client, ctx, pid, last.DeploymentID);
    }
    res.Deployment = deployment;
    if (!deployment) return res;  // an answer without either; nothing to follow

    if (auto r = api::rolloutOf(deployment->Rollout)) {
        app.Progress("Rolling out {} ({}): {}", version.Label, api::StrategyLabel(r->Strategy),
                     r->Strategy == "canary" ? "the traffic moves to it step by step"
                                             : "the live revision keeps the traffic until the promotion");
    }
    // Placed after the rollout line, so a deploy that is not waited for still tells how its
    // traffic will move.
    if (wait.NoWait) return res;
    api::requireID(*deployment, "deployment");  // the wait reads it back by its id

    {
        std::optional<api::Deployment> last;
        try {
            api::WaitDeployment(client, ctx, pid, deployment->ID,
                                app.waitOptions(wait.Timeout, "Deployment"), &last);
        } catch (...) {
            // A failed status read leaves no newer record: keep the one started.
            if (last) res.Deployment = last;
            res.Waited = true;
            throw;
        }
        if (last) res.Deployment = last;
        res.Waited = true;
    }

    // From here to the rollout a failed read is swallowed: the deployment wait has ended without
    // an error, and a missing refresh must not turn that into a failed deploy.
    try {
        api::Project fresh = api::GetProject(client, ctx, pid);
        res.Project = fresh;
        res.URL = fresh.EndpointURL;
    } catch (const std::exception&) {
        // The deploy itself went through; the old record serves the result.
    }
    if (!env.empty()) {
        // Drops the project address set just above. If the environment cannot be read, the result
        // has no address instead of the wrong one.
        res.URL.clear();
        try {
            res.URL = api::GetEnvironment(client, ctx, pid, env).URL;
        } catch (const std::exception&) {
        }
    }

    auto rollout = api::rolloutOf(res.Deployment->Rollout);
    if (rollout && rollout->Open) {
        app.Progress("{} of {} is ready ({}): {} rollout {}", version.Label, label, since(started),
                     api::StrategyLabel(rollout->Strategy), api::rolloutProgressText(*rollout));
        if (wait.WaitRollout) {
            std::optional<api::Rollout> lastRollout;
            // Held back rather than thrown at once, so the final state of the deployment is still
            // read and stored when the rollout fails or times out.
            std::exception_ptr failure;
            try {
                api::WaitRollout(client, ctx, pid, res.Deployment->ID,
                                 app.waitOptions(wait.RolloutTimeout, "Rollout"), &lastRollout);
            } catch (...) {
                failure = std::current_exception();
            }
            // Stored before the read below, which may fail or answer without a rollout; either way
            // the last polled state survives.
            if (lastRollout) res.Deployment->Rollout = Json(*lastRollout);
            try {
                api::Deployment fresh = api::GetDeployment(client, ctx, pid, res.Deployment->ID);
                if (!fresh.Rollout) fresh.Rollout = res.Deployment->Rollout;
                res.Deployment = fresh;
            } catch (const std::exception&) {
            }
            if (failure) std::rethrow_exception(failure);
            app.Progress("{} of {} is live ({})", version.Label, label, since(started));
        }
        // Without WaitRollout an open rollout ends here with only the "is ready" line; "is live"
        // is printed once the rollout wait succeeded.
        return res;
    }
    // No open rollout, so the end of the deployment wait already means live.
    app.Progress("{} of {} is live ({})", version.Label, label, since(started));
    return res;
}

}  // namespace zelk::cmd
