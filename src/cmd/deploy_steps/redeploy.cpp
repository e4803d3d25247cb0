// redeployIfLive: the live version deployed again after a settings change.
#include "cmd/deploy_steps/redeploy.hpp"

#include "api/answer_id.hpp"
#include "api/client.hpp"
#include "api/deployments/deployments.hpp"
#include "api/versions/versions.hpp"
#include "cmd/app/app.hpp"
#include "cmd/deploy_steps/deploy_finish.hpp"
#include "cmd/deploy_steps/deploy_result.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

void printNotRedeployed(App& app, const api::Project& p) {
    Json value = Json::object();
    value["project"] = p;
    value["redeployed"] = false;
    app.Printer().Print(value);
}

std::optional<api::Version> liveVersion(std::stop_token ctx, const api::Client& c, const api::Project& p) {
    // The project after a change is the server's answer; what it saved has been reported by
    // then, and only from here on is its id needed.
    api::requireID(p, "project");
    auto current = api::CurrentDeployment(c, ctx, p.ID);
    if (!current || !current->Live() || !current->Version || current->Version->ID.empty()) return std::nullopt;
    return api::GetVersion(c, ctx, p.ID, current->Version->ID);
}

namespace {

// Deploys the live version again and waits; `res` holds what the deploy got, also when it fails.
void redeployVersion(std::stop_token ctx, App& app, const api::Client& c, const api::Project& p, const api::Version& v,
                     Duration timeout, DeployResult& res) {
    res.Project = p;
    res.Version = v;
    DeployWait wait;
    wait.Timeout = timeout;
    finishDeployWith(ctx, app, c, res, v, DeployTarget{}, wait);
}

}  // namespace

void redeployIfLive(std::stop_token ctx, App& app, const api::Client& c, const api::Project& p,
                    bool noDeploy, Duration timeout) {
    if (noDeploy) {
        app.Progress("Saved; the next deployment picks it up.");
        printNotRedeployed(app, p);
        return;
    }
    auto live = liveVersion(ctx, c, p);
    if (!live) {
        app.Progress("No live deployment; the next `zelk deploy` applies it.");
        printNotRedeployed(app, p);
        return;
    }

    DeployResult res;
    std::exception_ptr err;
    try {
        redeployVersion(ctx, app, c, p, *live, timeout, res);
    } catch (...) {
        err = std::current_exception();
    }
    if (res.Deployment) {
        try {
            printDeployResult(app, res);
        } catch (...) {
            if (!err) throw;
        }
    }
    if (err) std::rethrow_exception(err);
}

std::optional<api::Deployment> redeployIfLive(std::stop_token ctx, App& app, const api::Client& c,
                                              const api::Project& p, Duration timeout, const std::string& phrase) {
    auto live = liveVersion(ctx, c, p);
    if (!live) {
        app.Progress("No live deployment; {}.", phrase);
        return std::nullopt;
    }
    DeployResult res;
    redeployVersion(ctx, app, c, p, *live, timeout, res);
    return res.Deployment;
}

}  // namespace zelk::cmd
