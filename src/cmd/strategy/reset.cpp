// `zelk strategy reset`: let an environment deploy with the project's settings again.
#include "api/client.hpp"
#include "api/projects/projects_types.hpp"
#include "api/rollouts/rollouts.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/env_scope.hpp"
#include "cmd/errors.hpp"
#include "cmd/strategy/strategy.hpp"

namespace zelk::cmd {

namespace {

// Makes an environment follow the project's strategy again. The flag is checked before any
// request, then the project is loaded and environmentScope turns the flag into the environment's
// name. The reset's answer supplies both the progress message and the printed settings, so the
// user sees what applies afterwards.
void runStrategyReset(std::stop_token ctx, App& app, const std::string& envFlag) {
    if (envFlag.empty())
        throw usageError(
            "name the environment: --env NAME (the project's own settings are changed with zelk strategy set)");
    auto [c, p] = app.Project(ctx);
    std::string env = environmentScope(ctx, *c, p, envFlag);
    // The test is on the resolved name, not on the flag's text.
    if (env == "production")
        throw usageError("production is the project's own workload: its settings are the project's (zelk strategy set)");
    // strategyCall adds the words "deploy strategies" to a not-supported error and lets other
    // errors through unchanged.
    auto s = strategyCall([&] { return api::ResetDeployStrategy(*c, ctx, p.ID, env); });
    app.Progress("{} ({}) deploys with the project's settings again: {}.", p.Name, env,
                 api::StrategyLabel(s.Settings.Strategy));
    printStrategy(app, p, s);
}

const char* kStrategyResetLong =
    "Let an environment deploy with the project's settings again: its deploys (and the promotions\n"
    "into it) roll out with the project's strategy and options.";

}  // namespace

std::unique_ptr<cli::Command> newStrategyResetCmd(App& app) {
    // addEnvFlag gets a raw pointer to this string, so the handler shares its ownership to keep it
    // alive until the run.
    auto resetEnv = std::make_shared<std::string>();
    auto reset = std::make_unique<cli::Command>();
    reset->Use = "reset --env NAME";
    reset->Short = "Let an environment deploy with the project's settings again";
    reset->Long = kStrategyResetLong;
    reset->Args = cli::NoArgs();
    addEnvFlag(*reset, resetEnv.get());
    reset->Run = [&app, resetEnv](cli::Command& cmd, const std::vector<std::string>&) {
        runStrategyReset(cmd.Context(), app, *resetEnv);
    };
    return reset;
}

}  // namespace zelk::cmd
