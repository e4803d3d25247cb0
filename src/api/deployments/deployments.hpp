// Client operations on deployments: listing, starting a deploy (which the server may queue),
// rolling back, reading and deleting, logs, the project's current deployment, and the waits
// that follow a queued deploy and a deployment to their ends.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "api/errors.hpp"
#include "api/projects/projects_types.hpp"
#include "api/rollouts/strategy_types.hpp"
#include "api/wait_options.hpp"

namespace zelk::api {

class Client;

// A deploy waiting in the project's queue. Statuses: deployed (done once it names its
// deployment), failed and cancelled (ended without one); others are waiting.
struct QueuedDeploy {
    std::string ID;
    std::string ProjectID;
    std::string VersionID;
    int64_t Version = 0;  // the version number
    std::string Status;
    std::string Reason;
    std::string Message;
    std::string DeploymentID;
    std::string CreatedAt;
    std::string UpdatedAt;

    // "v<number>", or the id when the number is unknown.
    std::string Label() const { return Version > 0 ? "v" + std::to_string(Version) : ID; }
};
ZELK_RECORD_DECLARE(QueuedDeploy)

// A per-deploy override of the project's configuration; only what is set is sent.
struct DeployConfig {
    std::optional<std::string> CPU;
    std::optional<int64_t> MemoryMB;
    std::optional<int64_t> TimeoutSeconds;
    std::optional<bool> ScaleToZero;
    std::optional<int64_t> MinScale;
    std::optional<int64_t> MaxScale;
    std::string Strategy;  // sent as the deploy request's `strategy`, not inside deploy_config

    // At least one configuration member is set (Strategy does not count).
    bool HasConfig() const {
        return CPU || MemoryMB || TimeoutSeconds || ScaleToZero || MinScale || MaxScale;
    }
};
ZELK_RECORD_DECLARE(DeployConfig)

// What a deploy request started: a deployment, or a deploy held in the queue with the
// server's message about it.
struct DeployStart {
    std::optional<api::Deployment> Deployment;
    std::optional<QueuedDeploy> Queued;
    std::string Message;
};

struct Pod {
    std::string Name;
    std::string Status;
    bool Ready = false;
};
ZELK_RECORD_DECLARE(Pod)

// One answer of the log endpoint.
struct Logs {
    std::vector<Pod> Pods;
    std::string Text;  // the log lines (key "logs"; a member may not share the record's name)
    int64_t LastTsMs = 0;
    std::string Source;
    std::string Error;
    std::string SuggestStatus;
};
ZELK_RECORD_DECLARE(Logs)

// GET /projects/{project}/deployments, in answer order.
std::vector<Deployment> ListDeployments(const Client& c, std::stop_token ctx, const std::string& project);
// The same for one environment (none: the project's own); an unknown environment is
// NotFoundError("environment", name), a server without environments ErrNotSupported.
std::vector<Deployment> ListEnvironmentDeployments(const Client& c, std::stop_token ctx,
                                                   const std::string& project, const std::string& environment);

// POST /projects/{project}/deploy.
DeployStart StartDeploy(const Client& c, std::stop_token ctx, const std::string& project,
                        const std::string& versionID, const std::optional<DeployConfig>& override_);
DeployStart StartDeployWith(const Client& c, std::stop_token ctx, const std::string& project,
                            const std::string& versionID, const std::optional<DeployConfig>& override_,
                            const std::string& environment, bool restoreConfig,
                            const std::string& restoreDeploymentID);
// Starts a deploy and, when the server queues it, waits for the queue (default limits, no
// progress) and reads the deployment it made.
Deployment Deploy(const Client& c, std::stop_token ctx, const std::string& project,
                  const std::string& versionID, const std::optional<DeployConfig>& override_);
// POST /projects/{project}/deployments/{deployment}/rollback; a 404 is ErrNotSupported.
DeployStart RollbackDeployment(const Client& c, std::stop_token ctx, const std::string& project,
                               const std::string& deployment, bool keepCurrentConfig);

// A deploy or rollback answer: a queued deploy (with an id) or a deployment.
DeployStart decodeDeployStart(const std::string& body);

QueuedDeploy GetQueuedDeploy(const Client& c, std::stop_token ctx, const std::string& project,
                             const std::string& id);
Deployment GetDeployment(const Client& c, std::stop_token ctx, const std::string& project,
                         const std::string& deployment);
// DELETE /projects/{project}/deployments/{deployment}; the answer is not read.
void DeleteDeployment(const Client& c, std::stop_token ctx, const std::string& project,
                      const std::string& deployment);
// GET …/deployments/{deployment}/logs; since (milliseconds) is sent only when above 0.
Logs DeploymentLogs(const Client& c, std::stop_token ctx, const std::string& project,
                    const std::string& deployment, int64_t since);

// The project's current deployment: the first active one, else the first pending or running
// one, else the first of the list; none for a project without deployments.
std::optional<Deployment> CurrentDeployment(const Client& c, std::stop_token ctx, const std::string& project);

// The rollout a deployment belongs to, typed; none when it carries none. Throws
// "decode the rollout: …" for a member that is no rollout.
std::optional<Rollout> rolloutOf(const std::optional<Json>& raw);
inline const std::optional<Rollout>& rolloutOf(const std::optional<Rollout>& r) { return r; }

// "deployment <id> failed: <knative_message or no reason given>", holding the deployment.
DeploymentFailedError deploymentFailedError(const Deployment& d);

// Follows a queued deploy (given as the record already read) until it names its deployment
// (10 minutes and 2 seconds by default). Progress gets "<status>" or "<status>: <message>".
// Throws FailedError("queued deploy", …), TimeoutError, the cancellation or the error of a
// read; `last`, when given, always holds the newest record.
QueuedDeploy WaitQueuedDeploy(const Client& c, std::stop_token ctx, const std::string& project,
                              const QueuedDeploy& q, const WaitOptions& o, QueuedDeploy* last = nullptr);

// Follows a deployment until it is active, or, when it brings a rollout, until the rollout has
// left "pending" (10 minutes and 2 seconds by default). Progress gets "<status>" or
// "<status>: <knative_message>". Throws DeploymentFailedError, the rollout's ended error,
// TimeoutError, the cancellation or the error of a read; `last`, when given, holds the newest
// deployment read, and none after a read that failed.
Deployment WaitDeployment(const Client& c, std::stop_token ctx, const std::string& project,
                          const std::string& deployment, const WaitOptions& o,
                          std::optional<Deployment>* last = nullptr);

}  // namespace zelk::api
