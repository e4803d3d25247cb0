// Deploy strategy records: the update a request sends (DeployStrategyInput with its blue-green
// and canary parts) and the settings a project or environment currently has.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/nullable.hpp"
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

}  // namespace zelk::api
