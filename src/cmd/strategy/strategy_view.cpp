// The table view of a project's or an environment's deploy strategy settings.
#include <fmt/format.h>

#include "api/projects/projects_types.hpp"
#include "api/rollouts/rollouts.hpp"
#include "cmd/strategy/strategy.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"

namespace zelk::cmd {

// Lays out strategy settings as table rows, listing the options of both blue-green and canary
// whichever strategy is chosen. strategyDetail does this for printStrategy and uses minutesLabel
// for the warm period and the step length. A closing note appears when strategies do not apply to
// the project's trigger, or when a canary runs without tracing.
std::string minutesLabel(int64_t minutes) {
    if (minutes < 60) return fmt::format("{}m", minutes);
    if (minutes % 60 == 0) return fmt::format("{}h", minutes / 60);
    return fmt::format("{}h{}m", minutes / 60, minutes % 60);
}

void strategyDetail(output::TableWriter& t, const api::Project& project, const api::DeployStrategy& s) {
    const auto& bg = s.Settings.BlueGreen;
    const auto& canary = s.Settings.Canary;
    // A missing path and an empty one both mean readiness alone. The promotion and health rows
    // share this value, so they can't contradict each other.
    const bool healthPath = bg.HealthPath && !bg.HealthPath->empty();

    t.KV("Project", project.Name);
    if (s.OfEnvironment()) {
        t.KV("Environment", s.Environment + ": " +
                                (s.Inherited ? std::string("the project's")
                                             : "its own over the project's (" + api::StrategyLabel(s.Project) + ")"));
    }
    t.KV("Strategy", api::StrategyLabel(s.Settings.Strategy));

    std::string promotion = "manual (zelk rollout promote)";
    // The number of checks is mentioned only with a health path; without one, automatic promotion
    // waits just for readiness.
    if (bg.AutoPromote)
        promotion = healthPath ? fmt::format("automatic after {} health checks in a row", bg.HealthChecks)
                               : "automatic once the new revision is ready";
    t.KV("Blue-green promotion", promotion);
    t.KV("Blue-green health",
         healthPath ? fmt::format("{}, {} checks in a row", *bg.HealthPath, bg.HealthChecks) : "readiness only");
    // Zero minutes means no warm period; 90 prints as "kept warm 1h30m after promotion".
    t.KV("Blue-green previous", bg.KeepPreviousMinutes > 0
                                    ? "kept warm " + minutesLabel(bg.KeepPreviousMinutes) + " after promotion"
                                    : std::string("released at promotion"));

    std::string steps;
    // Steps 10, 50 and 100 become "10 %, 50 %, 100 %", with the comma placed before each step but
    // the first. A missing or empty list prints as "-".
    if (canary.Steps)
        for (size_t i = 0; i < canary.Steps->size(); i++)
            steps += fmt::format("{}{} %", i ? ", " : "", (*canary.Steps)[i]);
    if (steps.empty()) steps = "-";
    t.KV("Canary steps", steps + ", " + minutesLabel(canary.IntervalMinutes) + " each");
    std::string rate = canary.ErrorRateThreshold ? fmt::format("{} %", *canary.ErrorRateThreshold) : "not checked";
    std::string p95 = canary.P95ThresholdMs ? fmt::format("{} ms", *canary.P95ThresholdMs) : "not checked";
    t.KV("Canary limits", "error rate " + rate + ", p95 " + p95);

    // The trigger note comes first and excludes the tracing note, since canary limits don't matter
    // while deploys stay direct.
    if (!s.Eligible) {
        t.Note("Deploys of {} stay direct: strategies apply to http and workflow triggers (this project: {}).",
               project.Name, output::Dash(s.TriggerType));
    } else if (s.Settings.Strategy == "canary" && !s.Tracing) {
        t.Note("The project has no tracing: the canary's limits are checked against Knative's request metrics of "
               "the new revision where the region's Prometheus has them; otherwise the canary moves on time only.");
    }
}

}  // namespace zelk::cmd
