// The `deploy:` section of zelk.yaml (strategy with its blue-green and canary settings) and the
// strategy-name rule shared with `deploy --strategy` and the strategy commands.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "api/rollouts/strategy_types.hpp"

namespace zelk::projectfile {

struct BlueGreen {
    std::optional<bool> AutoPromote;
    std::optional<std::string> HealthPath;
    std::optional<int64_t> HealthChecks;
    std::optional<int64_t> KeepPreviousMinutes;
    std::set<std::string> nulls;  // keys written as null (switch the setting off)
};

struct Canary {
    std::optional<std::vector<int64_t>> Steps;
    std::optional<int64_t> IntervalMinutes;
    std::optional<double> ErrorRateThreshold;
    std::optional<int64_t> P95ThresholdMs;
    std::set<std::string> nulls;
};

struct Deploy {
    std::string Strategy;
    std::optional<projectfile::BlueGreen> BlueGreen;
    std::optional<projectfile::BlueGreen> BlueGreenAlias;  // the same section under "blue-green"
    std::optional<projectfile::Canary> Canary;

    void normalize();
    // Problems of the section, given the workload's trigger kind (http, schedule, queue).
    std::vector<std::string> validate(const std::string& triggerKind) const;
};

// The canonical strategy name (direct, blue_green, canary) and whether the name is known.
std::pair<std::string, bool> NormalizeStrategy(const std::string& name);

// Throw zelk::Error with a text that lacks the field's name (callers put it in front).
void ValidateHealthPath(const std::string& path);
void ValidateCanarySteps(const std::vector<int64_t>& steps);

// The settings that differ from the current ones, and their names ("strategy",
// "blue_green.health_path", ...). An empty list: nothing to send.
std::pair<api::DeployStrategyInput, std::vector<std::string>> DiffStrategy(
    const api::DeployStrategyInput& want, const api::DeployStrategySettings& current);

}  // namespace zelk::projectfile
