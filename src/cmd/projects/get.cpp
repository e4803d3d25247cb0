// `zelk projects get`: one project (default: the project of zelk.yaml).
#include "api/client.hpp"
#include "api/projects/projects_types.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/scopes/project_view.hpp"
#include "cmd/projects/projects.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

// Shows one project by letting an optional argument replace the app's project reference, resolving
// the project, and printing it with the shared detail view.
void runProjectsGet(std::stop_token ctx, App& app, const std::vector<std::string>& args) {
    // Must happen before `app.Project`, which resolves the reference; without an argument the
    // existing one stays in force.
    if (!args.empty()) app.ProjectRef = args[0];
    auto [c, p] = app.Project(ctx);
    app.Printer().Print(p, [&](output::TableWriter& t) { projectDetail(t, p); });
}

}  // namespace

std::unique_ptr<cli::Command> newProjectsGetCmd(App& app) {
    auto get = std::make_unique<cli::Command>();
    get->Use = "get [NAME]";
    get->Short = "Show a project (default: the project of zelk.yaml)";
    get->Args = cli::MaximumNArgs(1);
    get->Run = [&app](cli::Command& c, const std::vector<std::string>& args) {
        runProjectsGet(c.Context(), app, args);
    };
    return get;
}

}  // namespace zelk::cmd
