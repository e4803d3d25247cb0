// The shared tail of every deploy, redeploy and rollback: start a deployment of a version and
// follow it (queued deploy, deployment, rollout) as far as the caller asks.
#pragma once

#include <optional>
#include <stop_token>
#include <string>

#include "api/deployments/deployments.hpp"
#include "cmd/deploy_steps/deploy_result.hpp"
#include "util/gotext.hpp"

namespace zelk::api {
class Client;
}

namespace zelk::cmd {

struct App;

// Where a deploy goes and what it carries besides the version.
struct DeployTarget {
    std::optional<api::DeployConfig> Override{};  // per-deploy configuration; none: the project's
    std::string Environment{};                    // empty: the project's own workload
    bool RestoreConfig = false;                   // restore a deployment's configuration
    std::string RestoreDeploymentID{};            // whose configuration is restored
};

// How far the deploy is followed.
struct DeployWait {
    bool NoWait = false;       // return once the deployment started (or was queued)
    Duration Timeout{0};       // each of the queued-deploy and deployment waits; 0: 10 minutes
    std::string Strategy{};    // normalised strategy of this deploy; empty: the configured one
    bool WaitRollout = false;  // follow an opened rollout to its end
    Duration RolloutTimeout{0};
};

// Starts the deployment of `version` for res.Project (which must be set) and follows it. The
// result is filled as far as the deploy got, also when an error is thrown; the caller prints
// it either way. Errors: the start request's (an older server's missing environments reworded),
// the queued deploy's FailedError, DeploymentFailedError, the rollout's ended error,
// TimeoutError, or the error of a status read.
DeployResult& finishDeployWith(std::stop_token ctx, App& app, const api::Client& client,
                               DeployResult& res, const api::Version& version,
                               const DeployTarget& target, const DeployWait& wait);

}  // namespace zelk::cmd
