// Redeploying the live version after a saved change of a project's configuration, so that the
// running workload picks the change up. Settings commands of every group end here.
#pragma once

#include <optional>
#include <stop_token>
#include <string>

#include "util/gotext.hpp"

namespace zelk::api {
class Client;
struct Deployment;
struct Project;
struct Version;
}  // namespace zelk::api

namespace zelk::cmd {

struct App;

// With noDeploy, or when the project has no live deployment (active, pending or running, with a
// version), reports that and prints {"project": …, "redeployed": false}. Otherwise deploys the
// live version again with the project's own strategy, waits up to `timeout` and prints the
// deploy result; throws the deploy's error (after printing what it got).
void redeployIfLive(std::stop_token ctx, App& app, const api::Client& c, const api::Project& p,
                    bool noDeploy, Duration timeout);

// The same for a caller that prints its own result: when nothing is live, reports "No live
// deployment; <phrase>." and returns none; otherwise returns the new deployment, or throws the
// deploy's error. No deploy result is printed.
std::optional<api::Deployment> redeployIfLive(std::stop_token ctx, App& app, const api::Client& c,
                                              const api::Project& p, Duration timeout, const std::string& phrase);

// The version the project's live deployment (active, pending or running) runs, fetched; none
// when nothing is live.
std::optional<api::Version> liveVersion(std::stop_token ctx, const api::Client& c, const api::Project& p);

// Prints {"project": p, "redeployed": false} under -o json or -o yaml; nothing as a table.
void printNotRedeployed(App& app, const api::Project& p);

}  // namespace zelk::cmd
