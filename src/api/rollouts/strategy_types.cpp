/*
 * Binds the JSON keys of the strategy and rollout records to their C++ members, so that request
 * bodies, decoded answers and machine output share one mapping. The input records go out in a
 * strategy update, while the settings, strategy and rollout records come back from the server.
 * Larger records reuse smaller ones: a rollout holds its traffic, step, health, metrics, events
 * and permitted actions, each with a mapping of its own. The key strings are the wire contract, so
 * a member can be renamed freely but a key cannot. A member added to a struct stays out of the
 * JSON until it gets an entry here.
 */
#include "api/rollouts/strategy_types.hpp"

#include "util/json.hpp"

namespace zelk::api {

// In the three input records every member is OmitEmpty, because an absent key means "keep the
// server's value": with only HealthChecks set to 3, the update is
// {"blue_green":{"health_checks":3}}. A Nullable inside an optional adds a third state, an
// explicit null beside absent and a value. Steps is a plain vector, so an empty list cannot be
// told from an unset one. The reported options carry no OmitEmpty, so false, 0 and null stay
// visible. Embed puts the members of Settings beside "eligible" at the top level, whereas Defaults
// nests the same record under its own key, so new DeployStrategy keys must not repeat those of the
// settings.
ZELK_RECORD_DEFINE(BlueGreenInput, F("auto_promote", &BlueGreenInput::AutoPromote, OmitEmpty),
                   F("health_path", &BlueGreenInput::HealthPath, OmitEmpty),
                   F("health_checks", &BlueGreenInput::HealthChecks, OmitEmpty),
                   F("keep_previous_minutes", &BlueGreenInput::KeepPreviousMinutes, OmitEmpty))
ZELK_RECORD_DEFINE(CanaryInput, F("steps", &CanaryInput::Steps, OmitEmpty),
                   F("interval_minutes", &CanaryInput::IntervalMinutes, OmitEmpty),
                   F("error_rate_threshold", &CanaryInput::ErrorRateThreshold, OmitEmpty),
                   F("p95_threshold_ms", &CanaryInput::P95ThresholdMs, OmitEmpty))
ZELK_RECORD_DEFINE(DeployStrategyInput, F("strategy", &DeployStrategyInput::Strategy, OmitEmpty),
                   F("blue_green", &DeployStrategyInput::BlueGreen, OmitEmpty),
                   F("canary", &DeployStrategyInput::Canary, OmitEmpty),
                   F("environment", &DeployStrategyInput::Environment, OmitEmpty),
                   F("reset", &DeployStrategyInput::Reset, OmitEmpty))
ZELK_RECORD_DEFINE(BlueGreenOptions, F("auto_promote", &BlueGreenOptions::AutoPromote),
                   F("health_path", &BlueGreenOptions::HealthPath),
                   F("health_checks", &BlueGreenOptions::HealthChecks),
                   F("keep_previous_minutes", &BlueGreenOptions::KeepPreviousMinutes))
ZELK_RECORD_DEFINE(CanaryOptions, F("steps", &CanaryOptions::Steps),
                   F("interval_minutes", &CanaryOptions::IntervalMinutes),
                   F("error_rate_threshold", &CanaryOptions::ErrorRateThreshold),
                   F("p95_threshold_ms", &CanaryOptions::P95ThresholdMs))
ZELK_RECORD_DEFINE(DeployStrategySettings, F("strategy", &DeployStrategySettings::Strategy),
                   F("blue_green", &DeployStrategySettings::BlueGreen),
                   F("canary", &DeployStrategySettings::Canary))
ZELK_RECORD_DEFINE(DeployStrategy, Embed(&DeployStrategy::Settings),
                   F("eligible", &DeployStrategy::Eligible),
                   F("trigger_type", &DeployStrategy::TriggerType, OmitEmpty),
                   F("tracing", &DeployStrategy::Tracing),
                   F("defaults", &DeployStrategy::Defaults, OmitEmpty),
                   F("environment", &DeployStrategy::Environment, OmitEmpty),
                   F("own", &DeployStrategy::Own, OmitEmpty),
                   F("inherited", &DeployStrategy::Inherited, OmitEmpty),
                   F("project", &DeployStrategy::Project, OmitEmpty))
ZELK_RECORD_DEFINE(RolloutTraffic, F("candidate", &RolloutTraffic::Candidate),
                   F("stable", &RolloutTraffic::Stable))
ZELK_RECORD_DEFINE(RolloutStep, F("index", &RolloutStep::Index), F("count", &RolloutStep::Count),
                   F("percent", &RolloutStep::Percent),
                   F("next_percent", &RolloutStep::NextPercent),
                   F("started_at", &RolloutStep::StartedAt, OmitEmpty),
                   F("ends_at", &RolloutStep::EndsAt, OmitEmpty))
ZELK_RECORD_DEFINE(RolloutHealth, F("path", &RolloutHealth::Path),
                   F("passes", &RolloutHealth::Passes), F("required", &RolloutHealth::Required),
                   F("last_status", &RolloutHealth::LastStatus),
                   F("last_error", &RolloutHealth::LastError, OmitEmpty),
                   F("checked_at", &RolloutHealth::CheckedAt, OmitEmpty),
                   F("deadline_at", &RolloutHealth::DeadlineAt, OmitEmpty))
ZELK_RECORD_DEFINE(RolloutMetrics, F("tracing", &RolloutMetrics::Tracing),
                   F("source", &RolloutMetrics::Source),
                   F("revision", &RolloutMetrics::Revision, OmitEmpty),
                   F("error_rate", &RolloutMetrics::ErrorRate), F("p95_ms", &RolloutMetrics::P95Ms),
                   F("volume", &RolloutMetrics::Volume),
                   F("window_minutes", &RolloutMetrics::WindowMinutes),
                   F("measured_at", &RolloutMetrics::MeasuredAt, OmitEmpty),
                   F("error_rate_threshold", &RolloutMetrics::ErrorRateThreshold),
                   F("p95_threshold_ms", &RolloutMetrics::P95ThresholdMs))
ZELK_RECORD_DEFINE(RolloutEvent, F("at", &RolloutEvent::At), F("type", &RolloutEvent::Type),
                   F("message", &RolloutEvent::Message), F("traffic", &RolloutEvent::Traffic),
                   F("actor", &RolloutEvent::Actor, OmitEmpty))
ZELK_RECORD_DEFINE(RolloutActions, F("promote", &RolloutActions::Promote),
                   F("abort", &RolloutActions::Abort), F("rollback", &RolloutActions::Rollback))
ZELK_RECORD_DEFINE(Rollout, F("id", &Rollout::ID), F("project_id", &Rollout::ProjectID, OmitEmpty),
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
                   F("health", &Rollout::Health, OmitEmpty),
                   F("metrics", &Rollout::Metrics, OmitEmpty),
                   F("keep_until", &Rollout::KeepUntil, OmitEmpty),
                   F("promoted_at", &Rollout::PromotedAt, OmitEmpty),
                   F("finished_at", &Rollout::FinishedAt, OmitEmpty),
                   F("released_at", &Rollout::ReleasedAt, OmitEmpty),
                   F("next_check_at", &Rollout::NextCheckAt, OmitEmpty),
                   F("reason", &Rollout::Reason, OmitEmpty),
                   F("events", &Rollout::Events, OmitEmpty), F("can", &Rollout::Can),
                   F("created_by", &Rollout::CreatedBy, OmitEmpty),
                   F("created_at", &Rollout::CreatedAt, OmitEmpty),
                   F("updated_at", &Rollout::UpdatedAt, OmitEmpty))

}  // namespace zelk::api
