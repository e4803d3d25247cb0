/*
 * Sends a project's deployment requests and turns the answers into records. Starting a deploy and
 * rolling back share one decoder, which decides whether the answer is a queued deploy or a
 * deployment, so callers look at which member of the result is set. Deploying in one call chains
 * the steps: start, wait for the queue if needed, then read the deployment that the queue names.
 * Both waits poll with the single-record reads, keep the newest record for the caller, and turn a
 * bad ending into an error only after polling has stopped.
 */
#include "api/deployments/deployments.hpp"

#include <memory>

#include "api/client.hpp"
#include "api/decode.hpp"
#include "api/environments/environments.hpp"
#include "api/rollouts/rollouts.hpp"
#include "api/types.hpp"
#include "api/url.hpp"
#include "api/wait.hpp"
#include "util/json.hpp"

namespace zelk::api {

ZELK_RECORD_DEFINE(QueuedDeploy, F("id", &QueuedDeploy::ID),
                   F("project_id", &QueuedDeploy::ProjectID, OmitEmpty),
                   F("version_id", &QueuedDeploy::VersionID, OmitEmpty),
                   F("version", &QueuedDeploy::Version, OmitEmpty),
                   F("status", &QueuedDeploy::Status),
                   F("reason", &QueuedDeploy::Reason, OmitEmpty),
                   F("message", &QueuedDeploy::Message, OmitEmpty),
                   F("deployment_id", &QueuedDeploy::DeploymentID, OmitEmpty),
                   F("created_at", &QueuedDeploy::CreatedAt, OmitEmpty),
                   F("updated_at", &QueuedDeploy::UpdatedAt, OmitEmpty))
ZELK_RECORD_DEFINE(DeployConfig, F("cpu", &DeployConfig::CPU, OmitEmpty),
                   F("memory_mb", &DeployConfig::MemoryMB, OmitEmpty),
                   F("timeout_seconds", &DeployConfig::TimeoutSeconds, OmitEmpty),
                   F("scale_to_zero", &DeployConfig::ScaleToZero, OmitEmpty),
                   F("min_scale", &DeployConfig::MinScale, OmitEmpty),
                   F("max_scale", &DeployConfig::MaxScale, OmitEmpty))
ZELK_RECORD_DEFINE(Pod, F("name", &Pod::Name), F("status", &Pod::Status), F("ready", &Pod::Ready))
ZELK_RECORD_DEFINE(Logs, F("pods", &Logs::Pods), F("logs", &Logs::Text),
                   F("last_ts_ms", &Logs::LastTsMs, OmitEmpty),
                   F("source", &Logs::Source, OmitEmpty), F("error", &Logs::Error, OmitEmpty),
                   F("suggest_status", &Logs::SuggestStatus, OmitEmpty))

namespace {


// Takes the deployment id raw and passes it through segment here; callers append fixed suffixes
// such as "/logs" to the result.
std::string deploymentPath(const std::string& project, const std::string& deployment) {
    return projectPath(project, "/deployments/") + segment(deployment);
}

// The envelope of a queue answer. The optional separates the cases: a deployment answer has no
// `queued_deploy` member, so it stays unset and decodeDeployStart moves on.
struct QueuedAnswer {
    std::string message;
    std::optional<QueuedDeploy> queued_deploy;
};
ZELK_RECORD_DEFINE(QueuedAnswer, F("message", &QueuedAnswer::message),
                   F("queued_deploy", &QueuedAnswer::queued_deploy))

std::string deploymentProgress(const Deployment& d) {
    // The message is left out once the deployment is active. Status "pending" with message "no
    // nodes" gives "pending: no nodes", while "active" with the same message gives "active".
    if (!d.KnativeMessage.empty() && d.Status != "active") return d.Status + ": " + d.KnativeMessage;
    return d.Status;
}

// Same form as deploymentProgress, with "deployed" as the status that hides the message; a failed
// or cancelled deploy still shows its message.
std::string queuedProgress(const QueuedDeploy& q) {
    if (!q.Message.empty() && q.Status != "deployed") return q.Status + ": " + q.Message;
    return q.Status;
}

// WaitDeployment asks this twice, to stop polling and then to throw. Both must use the same set: a
// status that only stopped the polling would come back to the caller as a normal result.
bool deploymentBroken(const std::string& status) {
    return status == "failed" || status == "shut_down" || status == "shutting_down";
}

}  // namespace

std::vector<Deployment> ListDeployments(const Client& c, std::stop_token ctx, const std::string& project) {
    return ListEnvironmentDeployments(c, ctx, project, "");
}

std::vector<Deployment> ListEnvironmentDeployments(const Client& c, std::stop_token ctx,
                                                   const std::string& project, const std::string& environment) {
    Request r{.Method = "GET", .Path = projectPath(project, "/deployments")};
    // Without an environment the parameter is left out altogether rather than sent empty.
    if (!environment.empty()) r.Query["environment"] = {environment};
    std::string body;
    doScoped(c, ctx, r, &body, environment);
    // A blank body, or an object without a `data` list, gives an empty vector, not an error.
    return decodeList<Deployment>(body, "deployments");
}

DeployStart StartDeploy(const Client& c, std::stop_token ctx, const std::string& project,
                        const std::string& versionID, const std::optional<DeployConfig>& override_) {
    return StartDeployWith(c, ctx, project, versionID, override_, "", false, "");
}

DeployStart StartDeployWith(const Client& c, std::stop_token ctx, const std::string& project,
                            const std::string& versionID, const std::optional<DeployConfig>& override_,
                            const std::string& environment, bool restoreConfig,
                            const std::string& restoreDeploymentID) {
    Json body = Json::object();
    body["version_id"] = versionID;
    // HasConfig keeps an empty `deploy_config` out of the request. An override that holds only a
    // Strategy sends `version_id` and `strategy`, nothing more.
    if (override_ && override_->HasConfig()) body["deploy_config"] = *override_;
    if (override_ && !override_->Strategy.empty()) body["strategy"] = override_->Strategy;
    if (!environment.empty()) body["environment"] = environment;
    // The restore members are sent only when asked for, so a plain deploy carries just its
    // `version_id`.
    if (restoreConfig) body["restore_config"] = true;
    if (!restoreDeploymentID.empty()) body["restore_from_deployment_id"] = restoreDeploymentID;
    std::string answer;
    doScoped(c, ctx, {.Method = "POST", .Path = projectPath(project, "/deploy"), .Body = std::move(body)},
             &answer, environment);
    return decodeDeployStart(answer);
}

Deployment Deploy(const Client& c, std::stop_token ctx, const std::string& project,
                  const std::string& versionID, const std::optional<DeployConfig>& override_) {
    DeployStart s = StartDeployWith(c, ctx, project, versionID, override_, "", false, "");
    // decodeDeployStart fills either Queued or Deployment, so without a queued deploy the
    // deployment is there; the empty record is only a fallback.
    if (!s.Queued) return s.Deployment.value_or(Deployment{});
    // A failed or cancelled deploy throws here, so the next line can count on a DeploymentID that
    // is not empty.
    QueuedDeploy q = WaitQueuedDeploy(c, ctx, project, *s.Queued, {});
    return GetDeployment(c, ctx, project, q.DeploymentID);
}

DeployStart RollbackDeployment(const Client& c, std::stop_token ctx, const std::string& project,
                               const std::string& deployment, bool keepCurrentConfig) {
    std::string answer;
    // Unlike the optional members of a deploy request, `keep_current_config` is sent even when
    // false.
    doOrUnsupported(c, ctx,
                    {.Method = "POST",
                     .Path = deploymentPath(project, deployment) + "/rollback",
                     .Body = Json{{"keep_current_config", keepCurrentConfig}}},
                    &answer);
    // A rollback can be queued just like a deploy, so callers must check Queued here as well.
    return decodeDeployStart(answer);
}

// Tries the queue form first and falls back to a deployment. The order matters, because the queue
// form can be recognised by its `queued_deploy` member, while the deployment reading is the one
// whose errors are reported.
DeployStart decodeDeployStart(const std::string& body) {
    try {
        auto a = parseJSON<Json>(body).get<QueuedAnswer>();
        // A queued deploy without an id could not be polled by WaitQueuedDeploy, so it does not
        // count as one.
        if (a.queued_deploy && !a.queued_deploy->ID.empty()) {
            DeployStart s;
            // The outer message wins over the record's own. It has to be chosen before the next
            // line moves the record away.
            s.Message = a.message.empty() ? a.queued_deploy->Message : a.message;
            s.Queued = std::move(a.queued_deploy);
            return s;
        }
    } catch (const std::exception&) {
        // not a queue answer: read it as a deployment below
    }
    DeployStart s;
    // Parses the body a second time. Text that is not JSON fails in both readings, and the caller
    // sees this one's error, "decode deployment: …".
    s.Deployment = decodeData<Deployment>(body, "deployment");
    return s;
}

QueuedDeploy GetQueuedDeploy(const Client& c, std::stop_token ctx, const std::string& project,
                             const std::string& id) {
    std::string body;
    c.do_(ctx, {.Method = "GET", .Path = projectPath(project, "/queued-deploys/") + segment(id)}, &body);
    return decodeData<QueuedDeploy>(body, "queued deploy");
}

Deployment GetDeployment(const Client& c, std::stop_token ctx, const std::string& project,
                         const std::string& deployment) {
    std::string body;
    c.do_(ctx, {.Method = "GET", .Path = deploymentPath(project, deployment)}, &body);
    return decodeData<Deployment>(body, "deployment");
}

void DeleteDeployment(const Client& c, std::stop_token ctx, const std::string& project,
                      const std::string& deployment) {
    c.do_(ctx, {.Method = "DELETE", .Path = deploymentPath(project, deployment)});
}

Logs DeploymentLogs(const Client& c, std::stop_token ctx, const std::string& project,
                    const std::string& deployment, int64_t since) {
    Request r{.Method = "GET", .Path = deploymentPath(project, deployment) + "/logs"};
    if (since > 0) r.Query["since"] = {std::to_string(since)};
    std::string body;
    c.do_(ctx, r, &body);
    return decodeData<Logs>(body, "logs");
}

std::optional<Deployment> CurrentDeployment(const Client& c, std::stop_token ctx, const std::string& project) {
    auto list = ListEnvironmentDeployments(c, ctx, project, "");
    // Two separate passes, so that an active deployment wins wherever it stands: for [pending,
    // active] the second is returned, though the pending one comes first.
    for (const auto& d : list)
        if (d.Status == "active") return d;
    for (const auto& d : list)
        if (d.Status == "pending" || d.Status == "running") return d;
    if (list.empty()) return std::nullopt;
    return list.front();
}

// A JSON null counts as no rollout. The header's overload takes a member that is already typed, so
// callers can write the same call for either form.
std::optional<Rollout> rolloutOf(const std::optional<Json>& raw) {
    if (!raw || raw->is_null()) return std::nullopt;
    try {
        return raw->get<Rollout>();
    } catch (const std::exception&) {
        // Must be called inside the handler, as it wraps the exception being handled; it does not
        // return, so no value is needed after it.
        rethrowDecode("the rollout");
    }
}

DeploymentFailedError deploymentFailedError(const Deployment& d) {
    // The error holds its own shared copy of the deployment, so it stays valid after the caller's
    // record is gone.
    return DeploymentFailedError(d.ID, d.KnativeMessage, std::make_shared<const Deployment>(d));
}

QueuedDeploy WaitQueuedDeploy(const Client& c, std::stop_token ctx, const std::string& project,
                              const QueuedDeploy& q, const WaitOptions& o, QueuedDeploy* last) {
    // Stands in when the caller wants no record, so the code below can write through `last`
    // without checking it.
    QueuedDeploy own;
    if (!last) last = &own;
    *last = q;
    // The status is reported before an ending is judged, so a failure shows its last status.
    QueuedDeploy end = Wait<QueuedDeploy>(
        ctx, o, {.What = "queued deploy " + q.Label()}, q,
        [&](std::stop_token t) {
            *last = GetQueuedDeploy(c, t, project, q.ID);
            // When the read throws, the assignment above has not happened, so `last` still holds
            // the record before it.
            return *last;
        },
        [](const QueuedDeploy& cur, std::string& progress) {
            progress = queuedProgress(cur);
            // A "deployed" status without a deployment id keeps the wait going, since callers such
            // as Deploy read the deployment by that id next.
            return (cur.Status == "deployed" && !cur.DeploymentID.empty()) || cur.Status == "failed" ||
                   cur.Status == "cancelled";
        });
    if (end.Status == "failed" || end.Status == "cancelled")
        throw FailedError("queued deploy", end.Label(), end.Status, end.Message);
    return end;
}

Deployment WaitDeployment(const Client& c, std::stop_token ctx, const std::string& project,
                          const std::string& deployment, const WaitOptions& o,
                          std::optional<Deployment>* last) {
    std::optional<Deployment> own;
    if (!last) last = &own;
    // No deployment has been read yet, so a value left from an earlier call must not look like a
    // result of this one.
    last->reset();
    // Gives the rollout only once it has left "pending". A member that cannot be read as a rollout
    // throws from here and so ends the wait with that error.
    auto rolloutPast = [](const Deployment& d) {
        auto r = rolloutOf(d.Rollout);
        return r && r->Status != "pending" ? r : std::nullopt;
    };
    Deployment end = Wait<Deployment>(
        ctx, o, {.What = "deployment " + deployment},
        [&](std::stop_token t) {
            try {
                *last = GetDeployment(c, t, project, deployment);
            } catch (...) {
                last->reset();
                throw;
            }
            return **last;
        },
        [&](const Deployment& d, std::string& progress) {
            progress = deploymentProgress(d);
            // The rollout is looked at last: for an active or broken deployment it is not decoded,
            // so a malformed rollout cannot hide that ending.
            return d.Status == "active" || deploymentBroken(d.Status) || rolloutPast(d).has_value();
        });
    // Active is checked before the rollout, so an active deployment is a success even if its
    // rollout has ended.
    if (end.Status == "active") return end;
    if (deploymentBroken(end.Status)) throw deploymentFailedError(end);
    // The new revision is ready and a rollout follows; it is followed elsewhere unless it ended.
    if (auto r = rolloutPast(end); r && r->Ended()) throw rolloutEndedError(*r);
    // Reached when the rollout is past "pending" but has not ended. The deployment returned is
    // then not "active", so callers must check its Status.
    return end;
}

}  // namespace zelk::api
