// Deploy strategy and rollout records: the update a request sends (DeployStrategyInput with its
// blue-green and canary parts), the settings a project or environment currently has, the answer
// of the strategy endpoints, and a blue-green or canary rollout with its parts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/rollouts/nullable.hpp"
#include "api/types.hpp"
#include "util/json.hpp"

namespace zelk::api {

// Blue-green options to change; every member left out keeps the server's value.
struct BlueGreenInput {
    std::optional<bool> AutoPromote;
    std::optional<Nullable<std::string>> HealthPath;
    std::optional<int64_t> HealthChecks;
    std::optional<int64_t> KeepPreviousMinutes;

    bool operator==(const BlueGreenInput&) const = default;
};
ZELK_RECORD_DECLARE(BlueGreenInput)

// Canary options to change.
struct CanaryInput {
    std::vector<int64_t> Steps;
    std::optional<int64_t> IntervalMinutes;
    std::optional<Nullable<double>> ErrorRateThreshold;
    std::optional<Nullable<int64_t>> P95ThresholdMs;

    bool operator==(const CanaryInput&) const = default;
};
ZELK_RECORD_DECLARE(CanaryInput)

// The body of a strategy update.
struct DeployStrategyInput {
    std::string Strategy;
    std::optional<BlueGreenInput> BlueGreen;
    std::optional<CanaryInput> Canary;
    std::string Environment;
    bool Reset = false;

    // Nothing to change: no strategy and no member in either part (Environment and Reset do
    // not count).
    bool Empty() const {
        bool bgEmpty = !BlueGreen || (!BlueGreen->AutoPromote && !BlueGreen->HealthPath &&
                                      !BlueGreen->HealthChecks && !BlueGreen->KeepPreviousMinutes);
        bool cEmpty = !Canary || (Canary->Steps.empty() && !Canary->IntervalMinutes &&
                                  !Canary->ErrorRateThreshold && !Canary->P95ThresholdMs);
        return Strategy.empty() && bgEmpty && cEmpty;
    }

    bool operator==(const DeployStrategyInput&) const = default;
};
ZELK_RECORD_DECLARE(DeployStrategyInput)

// Blue-green options as the server reports them.
struct BlueGreenOptions {
    bool AutoPromote = false;
    std::optional<std::string> HealthPath;  // none: readiness alone
    int64_t HealthChecks = 0;
    int64_t KeepPreviousMinutes = 0;
};
ZELK_RECORD_DECLARE(BlueGreenOptions)

// Canary options as the server reports them.
struct CanaryOptions {
    std::optional<std::vector<int64_t>> Steps;  // none is written as null
    int64_t IntervalMinutes = 0;
    std::optional<double> ErrorRateThreshold;  // none: not checked
    std::optional<int64_t> P95ThresholdMs;     // none: not checked
};
ZELK_RECORD_DECLARE(CanaryOptions)

// The strategy settings of a project or of one environment.
struct DeployStrategySettings {
    std::string Strategy;  // direct, blue_green or canary; empty reads as direct
    BlueGreenOptions BlueGreen;
    CanaryOptions Canary;
};
ZELK_RECORD_DECLARE(DeployStrategySettings)

// The answer of every deploy-strategy endpoint: the settings at the top level plus what the
// server says about the project or environment.
struct DeployStrategy {
    DeployStrategySettings Settings;
    bool Eligible = false;  // strategies apply to http and workflow triggers only
    std::string TriggerType;
    bool Tracing = false;
    std::optional<DeployStrategySettings> Defaults;  // the platform's defaults
    std::string Environment;
    RawObject Own;  // what the environment sets of its own, passed through unread
    bool Inherited = false;
    std::string Project;  // the project's own strategy, in an environment's answer

    // The settings belong to an environment other than the project's own workload.
    bool OfEnvironment() const { return !Environment.empty() && Environment != "production"; }
};
ZELK_RECORD_DECLARE(DeployStrategy)

// The traffic split of a rollout, in percent.
struct RolloutTraffic {
    int64_t Candidate = 0;  // on the new revision
    int64_t Stable = 0;     // on the previous one
};
ZELK_RECORD_DECLARE(RolloutTraffic)

// A canary's current step.
struct RolloutStep {
    int64_t Index = 0;  // from 0
    int64_t Count = 0;
    int64_t Percent = 0;
    std::optional<int64_t> NextPercent;  // none: the next change is the promotion
    std::string StartedAt;
    std::string EndsAt;
};
ZELK_RECORD_DECLARE(RolloutStep)

// The health checks of a blue-green rollout.
struct RolloutHealth {
    std::string Path;
    int64_t Passes = 0;
    int64_t Required = 0;
    std::optional<int64_t> LastStatus;  // HTTP status of the last check
    std::string LastError;
    std::string CheckedAt;
    std::string DeadlineAt;
};
ZELK_RECORD_DECLARE(RolloutHealth)

// A canary's last measurement. Numbers may arrive quoted.
struct RolloutMetrics {
    bool Tracing = false;
    std::string Source;  // knative, span_metrics or empty
    std::string Revision;
    std::optional<FlexFloat> ErrorRate;  // percent
    std::optional<FlexFloat> P95Ms;
    int64_t Volume = 0;  // requests measured
    FlexFloat WindowMinutes;
    std::string MeasuredAt;
    std::optional<FlexFloat> ErrorRateThreshold;
    std::optional<FlexFloat> P95ThresholdMs;
};
ZELK_RECORD_DECLARE(RolloutMetrics)

// One entry of a rollout's history.
struct RolloutEvent {
    std::string At;
    std::string Type;
    std::string Message;
    int64_t Traffic = 0;  // the new revision's share at that event, in percent
    std::string Actor;
};
ZELK_RECORD_DECLARE(RolloutEvent)

// What the caller may do with the rollout now.
struct RolloutActions {
    bool Promote = false;
    bool Abort = false;
    bool Rollback = false;
};
ZELK_RECORD_DECLARE(RolloutActions)

// One blue-green or canary rollout. Statuses told apart: pending, waiting_promotion,
// progressing, promoted, failed, aborted, rolled_back; others are shown as they come.
struct Rollout {
    std::string ID;
    std::string ProjectID;
    std::string DeploymentID;        // the new deployment
    std::string StableDeploymentID;  // the one that served before
    std::string Environment;
    std::string EnvironmentID;
    std::string Strategy;  // blue_green or canary
    std::string Status;
    bool Open = false;  // still undecided
    RolloutTraffic Traffic;
    std::string Revision;
    std::string StableRevision;
    std::string Tag;
    std::string TestURL;
    std::string PreviousURL;
    std::optional<Json> Options;  // written back as received
    std::optional<RolloutStep> Step;
    std::optional<RolloutHealth> Health;
    std::optional<RolloutMetrics> Metrics;
    std::string KeepUntil;
    std::string PromotedAt;
    std::string FinishedAt;
    std::string ReleasedAt;
    std::string NextCheckAt;
    std::string Reason;
    std::vector<RolloutEvent> Events;  // oldest first
    RolloutActions Can;
    std::string CreatedBy;
    std::string CreatedAt;
    std::string UpdatedAt;

    // Ended without promotion: failed, aborted or rolled back.
    bool Ended() const { return Status == "failed" || Status == "aborted" || Status == "rolled_back"; }
};
ZELK_RECORD_DECLARE(Rollout)

}  // namespace zelk::api
