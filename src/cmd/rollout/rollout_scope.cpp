// The rollout the group's flags select, the whole view printed, and the road that promote,
// abort and rollback share.
#include <optional>

#include <fmt/format.h>

#include "api/answer_id.hpp"
#include "api/client.hpp"
#include "api/errors.hpp"
#include "api/projects/projects_types.hpp"
#include "api/rollouts/rollouts.hpp"
#include "cmd/app/app.hpp"
#include "cmd/scopes/env_scope.hpp"
#include "cmd/rollout/rollout.hpp"
#include "cmd/rollout/rollout_view.hpp"
#include "output/printer.hpp"
#include "util/errors.hpp"

namespace zelk::cmd {

namespace {

// Throws `cause` wrapped as "<cause>: <suffix>", the cause staying reachable.
template <class E>
[[noreturn]] void throwWithSuffix(const E& cause, const std::string& suffix) {
    try {
        // Thrown only to be caught at once: throw_with_nested keeps the exception being handled,
        // and without an active handler there would be no cause to attach.
        throw cause;
    } catch (...) {
        std::throw_with_nested(Error(std::string(cause.what()) + ": " + suffix));
    }
}

}  // namespace

api::Rollout projectRollout(std::stop_token ctx, const api::Client& c, const api::Project& p,
                            const std::string& env) {
    std::optional<api::Rollout> r;
    try {
        r = api::ProjectRolloutIn(c, ctx, p.ID, env);
    } catch (const std::exception& e) {
        // Only an API that lacks the endpoint gets the added context; other errors go on as they
        // came.
        if (is(e, api::ErrNotSupported)) rethrow_wrapped("rollouts");
        throw;
    }
    if (r) return std::move(*r);
    // The API can answer without a rollout, which becomes a not-found error here. For project
    // "shop" and environment "staging" it names "shop (staging)" and suggests zelk strategy set
    // --env staging.
    std::string ref = env.empty() ? p.Name : p.Name + " (" + env + ")";
    PastedCommand hint{"zelk", "strategy", "set"};
    if (namedEnvironment(env)) {
        hint += "--env";
        hint += outside(env);
    }
    throwWithSuffix(api::NotFoundError("rollout of project", ref),
                    "deploys with the blue-green or canary strategy open one (" + shellJoin(hint) + ")");
}

[[noreturn]] void notRolloutDeployment(const std::exception& e, const std::string& deploymentID) {
    // Only a 404 is given the new meaning. Any other error continues through the bare throw below,
    // which ends the program through std::terminate if no exception is being handled.
    if (auto a = api::firstAPIError(e); a && a->StatusCode == 404)
        throwWithSuffix(api::NotFoundError("rollout of deployment", deploymentID),
                        "it is not the new deployment of a rollout");
    throw;
}

void printRollout(App& app, const api::Project& p, const api::Rollout& r) {
    app.Printer().Print(r, [&](output::TableWriter& t) { rolloutDetail(t, p, r); });
}

void rolloutAction(std::stop_token ctx, App& app, const RolloutScope& scope, const char* message,
                   const RolloutActionFunc& action) {
    auto [c, p] = app.Project(ctx);
    std::string env = environmentScope(ctx, *c, p, *scope.env);
    const bool given = !scope.deploymentID->empty();
    // An id from --deployment skips the search for the newest rollout, so a project without one
    // raises no error here. The environment is resolved before this in both cases.
    std::string deploymentID = given ? *scope.deploymentID : projectRollout(ctx, *c, p, env).DeploymentID;
    if (!given) api::requireMember(deploymentID, "rollout", "deployment_id");  // the action's path needs it
    api::Rollout r;
    try {
        r = action(*c, p, deploymentID);
    } catch (const std::exception& e) {
        // Only an id the user typed can name a deployment that opened no rollout. One taken from a
        // rollout keeps the original error.
        if (given) notRolloutDeployment(e, deploymentID);
        throw;
    }
    std::string label = p.Name;
    // Goes by the environment in the answer and not by --env, so --deployment with a staging
    // rollout is reported as staging.
    if (namedEnvironment(r.Environment)) label += " (" + r.Environment + ")";
    // The pattern is known only at run time, so the compiler does not check it; a second {} would
    // throw after the action has already taken effect. The finished text goes in as an argument,
    // so braces in a project name are not read as placeholders.
    app.Progress("{}", fmt::format(fmt::runtime(message), label));
    printRollout(app, p, r);
}

}  // namespace zelk::cmd
