// Client operations on deploy strategies and rollouts, the wait that follows a rollout until it
// is decided, the error of a rollout that ended without promotion, and the display form of a
// strategy name.
#pragma once

#include <optional>
#include <stop_token>
#include <string>

#include "api/errors.hpp"
#include "api/rollouts/strategy_types.hpp"
#include "api/wait_options.hpp"

namespace zelk::api {

class Client;

// Deploy strategies. A server without them (404) gives ErrNotSupported; an undecodable answer
// "decode the deploy strategy: …".
DeployStrategy GetDeployStrategy(const Client& c, std::stop_token ctx, const std::string& project);
DeployStrategy GetDeployStrategyIn(const Client& c, std::stop_token ctx, const std::string& project,
                                   const std::string& environment);
DeployStrategy UpdateDeployStrategy(const Client& c, std::stop_token ctx, const std::string& project,
                                    const DeployStrategyInput& in);
// The update with the input's Environment replaced by environment.
DeployStrategy UpdateDeployStrategyIn(const Client& c, std::stop_token ctx, const std::string& project,
                                      const std::string& environment, DeployStrategyInput in);
// Drops what the environment sets of its own.
DeployStrategy ResetDeployStrategy(const Client& c, std::stop_token ctx, const std::string& project,
                                   const std::string& environment);

// The project's (or one environment's) newest rollout; none when it has none. A server without
// rollouts (404) gives ErrNotSupported.
std::optional<Rollout> ProjectRollout(const Client& c, std::stop_token ctx, const std::string& project);
std::optional<Rollout> ProjectRolloutIn(const Client& c, std::stop_token ctx, const std::string& project,
                                        const std::string& environment);

// The rollout of one deployment and the actions on it. A 404 stays an APIError: the commands
// read it as "this deployment opened no rollout".
Rollout DeploymentRollout(const Client& c, std::stop_token ctx, const std::string& project,
                          const std::string& deployment);
Rollout PromoteRollout(const Client& c, std::stop_token ctx, const std::string& project,
                       const std::string& deployment);
// An empty reason sends no body at all.
Rollout AbortRollout(const Client& c, std::stop_token ctx, const std::string& project,
                     const std::string& deployment, const std::string& reason);
Rollout RollbackRollout(const Client& c, std::stop_token ctx, const std::string& project,
                        const std::string& deployment);

// A rollout answer, bare or wrapped in `data`; "decode the rollout: …" on failure.
Rollout decodeRollout(const std::string& body);

// Follows the rollout of a deployment until it is no longer open (10 minutes and 2 seconds by
// default). Progress gets each new history event ("type: message") and each new status text
// ("<status>, N % of the traffic on the new revision"). Ends with the rollout, or throws
// rolloutEndedError, a TimeoutError, the cancellation or the error of a read. `last`, when
// given, always holds the newest rollout read (none before the first successful read).
Rollout WaitRollout(const Client& c, std::stop_token ctx, const std::string& project,
                    const std::string& deployment, const WaitOptions& o,
                    std::optional<Rollout>* last = nullptr);

// "<status>, N % of the traffic on the new revision"
std::string rolloutProgressText(const Rollout& r);

// The failure of a rollout that ended without promotion: "rollout <id> failed: rolled back: why".
FailedError rolloutEndedError(const Rollout& r);

// blue_green -> blue-green, empty -> direct, anything else unchanged.
std::string StrategyLabel(const std::string& name);

}  // namespace zelk::api
