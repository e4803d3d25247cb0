// Deploy strategy and rollout records: the update a request sends (DeployStrategyInput with its
// blue-green and canary parts), the settings a project or environment currently has, the answer
// of the strategy endpoints, and a blue-green or canary rollout with its parts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/nullable.hpp"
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
ZELK_RECORD(BlueGreenInput, F("auto_promote", &BlueGreenInput::AutoPromote, OmitEmpty),
            F("health_path", &BlueGreenInput::HealthPath, OmitEmpty),
            F("health_checks", &BlueGreenInput::HealthChecks, OmitEmpty),
            F("keep_previous_minutes", &BlueGreenInput::KeepPreviousMinutes, OmitEmpty))

// Canary options to change.
struct CanaryInput {
    std::vector<int64_t> Steps;
    std::optional<int64_t> IntervalMinutes;
    std::optional<Nullable<double>> ErrorRateThreshold;
    std::optional<Nullable<int64_t>> P95ThresholdMs;

    bool operator==(const CanaryInput&) const = default;
};
ZELK_RECORD(CanaryInput, F("steps", &CanaryInput::Steps, OmitEmpty),
            F("interval_minutes", &CanaryInput::IntervalMinutes, OmitEmpty),
            F("error_rate_threshold", &CanaryInput::ErrorRateThreshold, OmitEmpty),
            F("p95_threshold_ms", &CanaryInput::P95ThresholdMs, OmitEmpty))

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
ZELK_RECORD(DeployStrategyInput, F("strategy", &DeployStrategyInput::Strategy, OmitEmpty),
            F("blue_green", &DeployStrategyInput::BlueGreen, OmitEmpty),
            F("canary", &DeployStrategyInput::Canary, OmitEmpty),
            F("environment", &DeployStrategyInput::Environment, OmitEmpty),
            F("reset", &DeployStrategyInput::Reset, OmitEmpty))

// Blue-green options as the server reports them.
struct BlueGreenOptions {
    bool AutoPromote = false;
    std::optional<std::string> HealthPath;  // none: readiness alone
    int64_t HealthChecks = 0;
    int64_t KeepPreviousMinutes = 0;
};
ZELK_RECORD(BlueGreenOptions, F("auto_promote", &BlueGreenOptions::AutoPromote),
            F("health_path", &BlueGreenOptions::HealthPath),
            F("health_checks", &BlueGreenOptions::HealthChecks),
            F("keep_previous_minutes", &BlueGreenOptions::KeepPreviousMinutes))

// Canary options as the server reports them.
struct CanaryOptions {
    std::optional<std::vector<int64_t>> Steps;  // none is written as null
    int64_t IntervalMinutes = 0;
    std::optional<double> ErrorRateThreshold;  // none: not checked
    std::optional<int64_t> P95ThresholdMs;     // none: not checked
};
ZELK_RECORD(CanaryOptions, F("steps", &CanaryOptions::Steps),
            F("interval_minutes", &CanaryOptions::IntervalMinutes),
            F("error_rate_threshold", &CanaryOptions::ErrorRateThreshold),
            F("p95_threshold_ms", &CanaryOptions::P95ThresholdMs))

// The strategy settings of a project or of one environment.
struct DeployStrategySettings {
    std::string Strategy;  // direct, blue_green or canary; empty reads as direct
    BlueGreenOptions BlueGreen;
    CanaryOptions Canary;
};
ZELK_RECORD(DeployStrategySettings, F("strategy", &DeployStrategySettings::Strategy),
            F("blue_green", &DeployStrategySettings::BlueGreen),
            F("canary", &DeployStrategySettings::Canary))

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
ZELK_RECORD(DeployStrategy, Embed(&DeployStrategy::Settings),
            F("eligible", &DeployStrategy::Eligible),
            F("trigger_type", &DeployStrategy::TriggerType, OmitEmpty),
            F("tracing", &DeployStrategy::Tracing),
            F("defaults", &DeployStrategy::Defaults, OmitEmpty),
            F("environment", &DeployStrategy::Environment, OmitEmpty),
            F("own", &DeployStrategy::Own, OmitEmpty),
            F("inherited", &DeployStrategy::Inherited, OmitEmpty),
            F("project", &DeployStrategy::Project, OmitEmpty))

// The traffic split of a rollout, in percent.
struct RolloutTraffic {
    int64_t Candidate = 0;  // on the new revision
    int64_t Stable = 0;     // on the previous one
};
ZELK_RECORD(RolloutTraffic, F("candidate", &RolloutTraffic::Candidate),
            F("stable", &RolloutTraffic::Stable))

// A canary's current step.
struct RolloutStep {
    int64_t Index = 0;  // from 0
    int64_t Count = 0;
    int64_t Percent = 0;
    std::optional<int64_t> NextPercent;  // none: the next change is the promotion
    std::string StartedAt;
    std::string EndsAt;
};
ZELK_RECORD(RolloutStep, F("index", &RolloutStep::Index), F("count", &RolloutStep::Count),
            F("percent", &RolloutStep::Percent), F("next_percent", &RolloutStep::NextPercent),
            F("started_at", &RolloutStep::StartedAt, OmitEmpty),
            F("ends_at", &RolloutStep::EndsAt, OmitEmpty))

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
ZELK_RECORD(RolloutHealth, F("path", &RolloutHealth::Path), F("passes", &RolloutHealth::Passes),
            F("required", &RolloutHealth::Required),
            F("last_status", &RolloutHealth::LastStatus),
            F("last_error", &RolloutHealth::LastError, OmitEmpty),
            F("checked_at", &RolloutHealth::CheckedAt, OmitEmpty),
            F("deadline_at", &RolloutHealth::DeadlineAt, OmitEmpty))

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
ZELK_RECORD(RolloutMetrics, F("tracing", &RolloutMetrics::Tracing),
            F("source", &RolloutMetrics::Source),
            F("revision", &RolloutMetrics::Revision, OmitEmpty),
            F("error_rate", &RolloutMetrics::ErrorRate), F("p95_ms", &RolloutMetrics::P95Ms),
            F("volume", &RolloutMetrics::Volume),
            F("window_minutes", &RolloutMetrics::WindowMinutes),
            F("measured_at", &RolloutMetrics::MeasuredAt, OmitEmpty),
            F("error_rate_threshold", &RolloutMetrics::ErrorRateThreshold),
            F("p95_threshold_ms", &RolloutMetrics::P95ThresholdMs))

// One entry of a rollout's history.
struct RolloutEvent {
    std::string At;
    std::string Type;
    std::string Message;
    int64_t Traffic = 0;  // the new revision's share at that event, in percent
    std::string Actor;
};
ZELK_RECORD(RolloutEvent, F("at", &RolloutEvent::At), F("type", &RolloutEvent::Type),
            F("message", &RolloutEvent::Message), F("traffic", &RolloutEvent::Traffic),
            F("actor", &RolloutEvent::Actor, OmitEmpty))

// What the caller may do with the rollout now.
struct RolloutActions {
    bool Promote = false;
    bool Abort = false;
    bool Rollback = false;
};
ZELK_RECORD(RolloutActions, F("promote", &RolloutActions::Promote),
            F("abort", &RolloutActions::Abort), F("rollback", &RolloutActions::Rollback))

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
ZELK_RECORD(Rollout, F("id", &Rollout::ID), F("project_id", &Rollout::ProjectID, OmitEmpty),
            F("deployment_id", &Rollout::DeploymentID),
            F("stable_deployment_id", &Rollout::StableDeploymentID, OmitEmpty),
            F("environment", &Rollout::Environment, OmitEmpty),
            F("environment_id", &Rollout::EnvironmentID, OmitEmpty),
            F("strategy", &Rollout::Strategy), F("status", &Rollout::Status),
            F("open", &Rollout::Open), F("traffic", &Rollout::Traffic),
            F("revision", &Rollout::Revision, OmitEmpty),
            F("stable_revision", &Rollout::StableRevision, OmitEmpty),
            F("tag", &Rollout::Tag, OmitEmpty), F("test_url", &Rollout::TestURL, OmitEmpty),
            F("previous_url", &Rollout::PreviousURL, OmitEmpty),
            F("options", &Rollout::Options, OmitEmpty), F("step", &Rollout::Step, OmitEmpty),
            F("health", &Rollout::Health, OmitEmpty), F("metrics", &Rollout::Metrics, OmitEmpty),
            F("keep_until", &Rollout::KeepUntil, OmitEmpty),
            F("promoted_at", &Rollout::PromotedAt, OmitEmpty),
            F("finished_at", &Rollout::FinishedAt, OmitEmpty),
            F("released_at", &Rollout::ReleasedAt, OmitEmpty),
            F("next_check_at", &Rollout::NextCheckAt, OmitEmpty),
            F("reason", &Rollout::Reason, OmitEmpty), F("events", &Rollout::Events, OmitEmpty),
            F("can", &Rollout::Can), F("created_by", &Rollout::CreatedBy, OmitEmpty),
            F("created_at", &Rollout::CreatedAt, OmitEmpty),
            F("updated_at", &Rollout::UpdatedAt, OmitEmpty))

}  // namespace zelk::api
