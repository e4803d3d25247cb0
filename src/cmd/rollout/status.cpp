// `zelk rollout status`: the rollout with its traffic split, test URL, step, health checks,
// metrics and history; --watch follows an open one to its end.
#include <optional>

#include "api/client.hpp"
#include "api/projects/projects_types.hpp"
#include "api/rollouts/rollouts.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/env_scope.hpp"
#include "cmd/rollout/rollout.hpp"
#include "util/gotext.hpp"

namespace zelk::cmd {

namespace {

// --watch without --timeout: in effect until the rollout ends.
constexpr Duration kWatchForever = std::chrono::hours(8760);

struct RolloutStatusOptions {
    bool watch = false;
    // Zero or less counts as not given and selects kWatchForever; `--timeout 90s` gives a wait of
    // 90 seconds.
    Duration timeout{0};
};

struct FoundRollout {
    std::shared_ptr<api::Client> client;
    api::Project project;
    api::Rollout rollout;
};

FoundRollout findRollout(std::stop_token ctx, App& app, const RolloutScope& scope) {
    auto [c, p] = app.Project(ctx);
    // Resolved even when a deployment id is given, though only the lookup by project uses the
    // result, so an error thrown here ends both cases.
    std::string env = environmentScope(ctx, *c, p, *scope.env);
    FoundRollout f{c, p, {}};
    if (!scope.deploymentID->empty()) {
        try {
            f.rollout = api::DeploymentRollout(*c, ctx, p.ID, *scope.deploymentID);
        } catch (const std::exception& e) {
            // This call has to throw: a return would hand the empty rollout set above to the
            // caller.
            notRolloutDeployment(e, *scope.deploymentID);
        }
    } else {
        f.rollout = projectRollout(ctx, *c, p, env);
    }
    return f;
}

void runRolloutStatus(std::stop_token ctx, App& app, const RolloutScope& scope,
                      const RolloutStatusOptions& o) {
    FoundRollout f = findRollout(ctx, app, scope);
    std::exception_ptr waitErr;
    // A rollout that has already ended is printed without a wait, so --watch then yields no wait
    // error, whatever the outcome was.
    if (o.watch && f.rollout.Open) {
        api::WaitOptions wo =
            app.waitOptions(o.timeout > Duration::zero() ? o.timeout : kWatchForever, "Rollout");
        // When WaitRollout throws, its return value is lost; through this pointer a newer state
        // than findRollout's can still reach the printed view.
        std::optional<api::Rollout> last;
        try {
            f.rollout = api::WaitRollout(*f.client, ctx, f.project.ID, f.rollout.DeploymentID, wo, &last);
        } catch (...) {
            // Kept, Ctrl+C included: an interrupted watch must not pass for a decided rollout.
            waitErr = std::current_exception();
            if (last) f.rollout = std::move(*last);
        }
    }
    try {
        printRollout(app, f.project, f.rollout);
    } catch (...) {
        // With a wait error pending, a printing failure is dropped so that the wait's error
        // decides the exit code.
        if (!waitErr) throw;
    }
    if (waitErr) std::rethrow_exception(waitErr);
}

}  // namespace

std::unique_ptr<cli::Command> newRolloutStatusCmd(App& app, const RolloutScope& scope) {
    // Shared with the run closure, because the flags are parsed into it after this function has
    // returned.
    auto so = std::make_shared<RolloutStatusOptions>();
    auto status = std::make_unique<cli::Command>();
    status->Use = "status";
    status->Short = "Show the rollout: status, traffic split, test URL, step, health checks, metrics and history";
    status->Args = cli::NoArgs();
    status->Flags().BoolVar(&so->watch, "watch", "w", false,
                            "follow an open rollout until it ends (exit code 6 unless it is promoted)");
    status->Flags().DurationVar(&so->timeout, "timeout", "", Duration{0},
                                "how long --watch waits (default: until the rollout ends)");
    // The copied scope still sees values parsed later, since its env and deploymentID are
    // pointers.
    status->Run = [&app, scope, so](cli::Command& cmd, const std::vector<std::string>&) {
        runRolloutStatus(cmd.Context(), app, scope, *so);
    };
    return status;
}

}  // namespace zelk::cmd
