// Registry rows of the deploy-strategy and rollout operations.
#include "api/contract/contract.hpp"

namespace zelk::api {

namespace {

// Describes the endpoints that read and set a project's deploy strategy and those that show or
// steer a rollout. The option keys are held once without a prefix, because the PUT body uses them
// as they stand while the answers need them prefixed. The append function first builds the two
// answer lists, strategy and rollout, and then copies each into the rows that share it.
const Fields& strategyOptionKeys() {
    static const Fields f = {
        "blue_green.auto_promote",  "blue_green.health_path",
        "blue_green.health_checks", "blue_green.keep_previous_minutes",
        "canary.steps",             "canary.interval_minutes",
        "canary.error_rate_threshold", "canary.p95_threshold_ms",
    };
    return f;
}

}  // namespace

void appendRolloutsContract(std::vector<Endpoint>& rows) {
    // Prefixes nest from the inside out: "canary.steps" ends up once as "data.canary.steps" and
    // once as "data.defaults.canary.steps". "defaults.strategy" is spelled out because the option
    // keys do not include "strategy".
    const Fields strategy = prefix(
        "data.", cat({{"strategy", "eligible", "trigger_type", "tracing", "defaults.strategy",
                       "environment", "own", "inherited", "project"},
                      strategyOptionKeys(), prefix("defaults.", strategyOptionKeys())}));
    const Fields rollout = prefix("data.", rolloutFields());

    // The environment travels as a query parameter on the two GET rows addressed by project alone,
    // but as a body key on the PUT.
    rows.insert(rows.end(), {
        {.Method = "GET",
         .Path = "/projects/{project}/deploy-strategy",
         .Query = {"environment"},
         .Response = strategy,
         .Permission = "projects.view"},
        {.Method = "PUT",
         .Path = "/projects/{project}/deploy-strategy",
         .Request = cat({{"strategy", "environment", "reset"}, strategyOptionKeys()}),
         .Response = strategy,
         .Permission = "projects.update"},
        {.Method = "GET",
         .Path = "/projects/{project}/rollout",
         .Query = {"environment"},
         .Response = rollout,
         .Permission = "projects.view"},
        {.Method = "GET",
         .Path = "/projects/{project}/deployments/{deployment}/rollout",
         .Response = rollout,
         .Permission = "projects.view"},
        {.Method = "POST",
         .Path = "/projects/{project}/deployments/{deployment}/rollout/promote",
         .Response = rollout,
         .Permission = "projects.deploy"},
        {.Method = "POST",
         .Path = "/projects/{project}/deployments/{deployment}/rollout/abort",
         .Request = {"reason"},
         .Response = rollout,
         .Permission = "projects.deploy"},
        {.Method = "POST",
         .Path = "/projects/{project}/deployments/{deployment}/rollout/rollback",
         .Response = rollout,
         .Permission = "projects.deploy"},
    });
}

}  // namespace zelk::api
