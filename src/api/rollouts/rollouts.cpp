/*
 * Sends the deploy strategy and rollout requests of a project and follows a rollout until it
 * closes. Strategy calls pass through deployStrategy and calls on one deployment's rollout through
 * rollout, so each group shares its request handling and decoding. ProjectRolloutIn stands apart
 * because its answer may say that there is no rollout. WaitRollout polls DeploymentRollout,
 * reports new events and the status text, and then returns the closed rollout or throws when
 * Ended() holds.
 */
#include "api/rollouts/rollouts.hpp"

#include <fmt/format.h>

#include "api/client.hpp"
#include "api/decode.hpp"
#include "api/types.hpp"
#include "api/url.hpp"
#include "api/wait.hpp"

namespace zelk::api {

namespace {


std::string rolloutPath(const std::string& project, const std::string& deployment) {
    return projectPath(project, "/deployments/") + segment(deployment) + "/rollout";
}

// The three strategy operations: a server without strategies answers 404.
DeployStrategy deployStrategy(const Client& c, std::stop_token ctx, const Request& r) {
    std::string body;
    doOrUnsupported(c, ctx, r, &body);
    return decodeData<DeployStrategy>(body, "the deploy strategy");
}

// Uses do_ rather than doOrUnsupported, so a failure here is not taken for a server without the
// feature.
Rollout rollout(const Client& c, std::stop_token ctx, const Request& r) {
    std::string body;
    c.do_(ctx, r, &body);
    return decodeRollout(body);
}

std::map<std::string, std::vector<std::string>> envQuery(const std::string& environment) {
    // An empty name adds no query parameter at all; "staging" gives environment=staging.
    if (environment.empty()) return {};
    return {{"environment", {environment}}};
}

}  // namespace

DeployStrategy GetDeployStrategy(const Client& c, std::stop_token ctx, const std::string& project) {
    return GetDeployStrategyIn(c, ctx, project, "");
}

DeployStrategy GetDeployStrategyIn(const Client& c, std::stop_token ctx, const std::string& project,
                                   const std::string& environment) {
    return deployStrategy(c, ctx,
                          {.Method = "GET",
                           .Path = projectPath(project, "/deploy-strategy"),
                           .Query = envQuery(environment)});
}

DeployStrategy UpdateDeployStrategy(const Client& c, std::stop_token ctx, const std::string& project,
                                    const DeployStrategyInput& in) {
    return deployStrategy(
        c, ctx, {.Method = "PUT", .Path = projectPath(project, "/deploy-strategy"), .Body = Json(in)});
}

DeployStrategy UpdateDeployStrategyIn(const Client& c, std::stop_token ctx, const std::string& project,
                                      const std::string& environment, DeployStrategyInput in) {
    // in is a copy, so the caller's input is untouched. An Environment already set in it is
    // replaced, even by an empty name.
    in.Environment = environment;
    return UpdateDeployStrategy(c, ctx, project, in);
}

DeployStrategy ResetDeployStrategy(const Client& c, std::stop_token ctx, const std::string& project,
                                   const std::string& environment) {
    // Only the environment and the Reset flag are set; the other members keep their defaults.
    DeployStrategyInput in;
    in.Environment = environment;
    in.Reset = true;
    return UpdateDeployStrategy(c, ctx, project, in);
}

std::optional<Rollout> ProjectRollout(const Client& c, std::stop_token ctx, const std::string& project) {
    return ProjectRolloutIn(c, ctx, project, "");
}

std::optional<Rollout> ProjectRolloutIn(const Client& c, std::stop_token ctx, const std::string& project,
                                        const std::string& environment) {
    std::string body;
    doOrUnsupported(c, ctx,
                    {.Method = "GET", .Path = projectPath(project, "/rollout"), .Query = envQuery(environment)},
                    &body);
    // {"data": null} means the project has no rollout; anything else is the rollout itself.
    Json doc;
    try {
        parseJSON(body, doc);
        // Thrown inside the try so that a body such as [] takes the same path through
        // rethrowDecode as a syntax error.
        if (!doc.is_object()) throw Error(std::string("cannot read a JSON ") + util::jsonTypeName(doc) + " as an object");
    } catch (const std::exception&) {
        rethrowDecode("the rollout");
    }
    // A missing data key is not read as "no rollout"; the body goes on to decodeRollout, which
    // decodes it again from the text.
    if (auto d = doc.find("data"); d != doc.end() && d->is_null()) return std::nullopt;
    return decodeRollout(body);
}

Rollout DeploymentRollout(const Client& c, std::stop_token ctx, const std::string& project,
                          const std::string& deployment) {
    return rollout(c, ctx, {.Method = "GET", .Path = rolloutPath(project, deployment)});
}

Rollout PromoteRollout(const Client& c, std::stop_token ctx, const std::string& project,
                       const std::string& deployment) {
    return rollout(c, ctx, {.Method = "POST", .Path = rolloutPath(project, deployment) + "/promote"});
}

Rollout AbortRollout(const Client& c, std::stop_token ctx, const std::string& project,
                     const std::string& deployment, const std::string& reason) {
    Request r{.Method = "POST", .Path = rolloutPath(project, deployment) + "/abort"};
    // An empty reason sends no body rather than an empty text.
    if (!reason.empty()) r.Body = Json{{"reason", reason}};
    return rollout(c, ctx, r);
}

Rollout RollbackRollout(const Client& c, std::stop_token ctx, const std::string& project,
                        const std::string& deployment) {
    return rollout(c, ctx, {.Method = "POST", .Path = rolloutPath(project, deployment) + "/rollback"});
}

Rollout decodeRollout(const std::string& body) { return decodeData<Rollout>(body, "the rollout"); }

std::string rolloutProgressText(const Rollout& r) {
    // A Status of s with a Candidate of 25 reads "s, 25 % of the traffic on the new revision".
    return fmt::format("{}, {} % of the traffic on the new revision", r.Status, r.Traffic.Candidate);
}

FailedError rolloutEndedError(const Rollout& r) {
    std::string msg = r.Status;
    // Only the message gets spaces: Status a_b with Reason c becomes "a b: c", while FailedError
    // also receives the status unchanged.
    for (char& ch : msg)
        if (ch == '_') ch = ' ';
    if (!r.Reason.empty()) msg += ": " + r.Reason;
    return FailedError("rollout", r.ID, r.Status, msg);
}

std::string StrategyLabel(const std::string& name) {
    if (name == "blue_green") return "blue-green";
    if (name.empty()) return "direct";
    return name;
}

Rollout WaitRollout(const Client& c, std::stop_token ctx, const std::string& project,
                    const std::string& deployment, const WaitOptions& o, std::optional<Rollout>* last) {
    // Used when the caller passes no last, so the polling lambda can write through the pointer
    // without a test.
    std::optional<Rollout> own;
    if (!last) last = &own;
    // A request that throws does so before the lambda's assignment, so last keeps the record of
    // the previous poll, or stays empty if the first one fails.
    last->reset();
    std::optional<size_t> seen;  // events that existed before the wait are not reported
    Rollout r = Wait<Rollout>(
        ctx, o, {.What = "rollout of deployment " + deployment},
        [&](std::stop_token t) {
            *last = DeploymentRollout(c, t, project, deployment);
            return **last;
        },
        [&](const Rollout& r, std::string& progress) {
            // With 3 events on the first poll the loop below runs zero times; if the next poll has
            // 5, those at index 3 and 4 are reported and seen becomes 5. This relies on new events
            // being appended at the end.
            if (!seen) seen = r.Events.size();
            for (size_t i = *seen; i < r.Events.size(); ++i)
                if (o.Progress) o.Progress(r.Events[i].Type + ": " + r.Events[i].Message);
            // seen never goes down, so a shorter list in one poll does not cause old events to be
            // reported again.
            if (r.Events.size() > *seen) seen = r.Events.size();
            progress = rolloutProgressText(r);
            return !r.Open;
        });
    // The status text of the last poll is reported before an ending is turned into an error.
    if (r.Ended()) throw rolloutEndedError(r);
    return r;
}

}  // namespace zelk::api
