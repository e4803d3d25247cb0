// `zelk projects delete`: a project deleted with its versions, deployments and domains.
#include "api/client.hpp"
#include "api/projects/projects.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/projects/projects.hpp"

namespace zelk::cmd {

namespace {

struct ProjectsDeleteOptions {
    bool yes = false;
};

void runProjectsDelete(std::stop_token ctx, App& app, const ProjectsDeleteOptions& o, const std::string& name) {
    // Without a terminal the question cannot be asked: refuse before any request, naming the
    // project as it was given.
    if (!o.yes && !app.interactive())
        app.confirm("Delete project " + name + " and everything it runs", false);
    app.ProjectRef = name;
    auto [c, p] = app.Project(ctx);
    app.confirm("Delete project " + p.Name + " and everything it runs", o.yes);
    api::DeleteProject(*c, ctx, p.ID);
    app.Progress("Project {} deleted.", p.Name);
}

}  // namespace

std::unique_ptr<cli::Command> newProjectsDeleteCmd(App& app) {
    auto o = std::make_shared<ProjectsDeleteOptions>();
    auto del = std::make_unique<cli::Command>();
    del->Use = "delete NAME";
    del->Aliases = {"rm"};
    del->Short = "Delete a project with its versions, deployments and domains";
    del->Args = cli::ExactArgs(1);
    del->Run = [&app, o](cli::Command& c, const std::vector<std::string>& args) {
        runProjectsDelete(c.Context(), app, *o, args[0]);
    };
    del->Flags().BoolVar(&o->yes, "yes", "y", false, "do not ask for confirmation");
    return del;
}

}  // namespace zelk::cmd
