// `zelk strategy show`: the deploy strategy of the project, or of one of its environments, and
// the options of both strategies.
#include "api/client.hpp"
#include "api/projects/projects_types.hpp"
#include "api/rollouts/rollouts.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/env_scope.hpp"
#include "cmd/strategy/strategy.hpp"

namespace zelk::cmd {

namespace {

void runStrategyShow(std::stop_token ctx, App& app, const std::string& envFlag) {
    auto [c, p] = app.Project(ctx);
    std::string env = environmentScope(ctx, *c, p, envFlag);
    auto s = strategyCall([&] { return api::GetDeployStrategyIn(*c, ctx, p.ID, env); });
    printStrategy(app, p, s);
}

}  // namespace

std::unique_ptr<cli::Command> newStrategyShowCmd(App& app) {
    auto env = std::make_shared<std::string>();
    auto show = std::make_unique<cli::Command>();
    show->Use = "show";
    show->Aliases = {"get"};
    show->Short = "Show the deploy strategy and the options of both strategies";
    show->Args = cli::NoArgs();
    addEnvFlag(*show, env.get());
    show->Run = [&app, env](cli::Command& cmd, const std::vector<std::string>&) {
        runStrategyShow(cmd.Context(), app, *env);
    };
    return show;
}

}  // namespace zelk::cmd
