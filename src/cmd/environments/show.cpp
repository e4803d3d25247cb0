// `zelk environments show`: one environment with its region, URL, live version, overrides and
// secrets.
#include <memory>
#include <vector>

#include "api/client.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/scopes/env_scope.hpp"
#include "cmd/environments/environments.hpp"

namespace zelk::cmd {

namespace {

// Looks up one environment of the current project by name and prints it through printEnvironment,
// which the update command uses too, so both show an environment the same way.
void runEnvironmentsShow(std::stop_token ctx, App& app, const std::string& name) {
    auto [c, p] = app.Project(ctx);
    printEnvironment(app, resolveEnvironment(ctx, *c, p, name));
}

}  // namespace

std::unique_ptr<cli::Command> newEnvironmentsShowCmd(App& app) {
    auto show = std::make_unique<cli::Command>();
    show->Use = "show NAME";
    show->Short = "Show an environment: region, URL, live version, overrides and secrets";
    // The handler reads args[0] without a check of its own, so the count has to be exact here.
    show->Args = cli::ExactArgs(1);
    show->Run = [&app](cli::Command& c, const std::vector<std::string>& args) {
        runEnvironmentsShow(c.Context(), app, args[0]);
    };
    return show;
}

}  // namespace zelk::cmd
