// `zelk projects`: list, show and delete projects. Groups of other command families (global
// placement, size recommendations, runtime patches) hang below it as they arrive.
#include "api/client.hpp"
#include "api/projects/projects.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/commands.hpp"
#include "cmd/errors.hpp"
#include "cmd/project_view.hpp"
#include "cmd/projects/projects.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

struct ProjectsDeleteOptions {
    bool yes = false;
};

std::string statusCell(const api::Project& p) {
    if (p.Stopped) return "stopped";
    if (!p.LatestDeployment) return "-";
    return output::Dash(p.LatestDeployment->Status);
}

std::string versionCell(const api::Project& p) {
    if (!p.LatestDeployment || !p.LatestDeployment->Version) return "-";
    return output::Dash(p.LatestDeployment->Version->Label);
}

// A listing can hold thousands of projects: each is printed as it is read, never held as a
// list of records.
void runProjectsLs(std::stop_token ctx, App& app) {
    auto c = app.Client();
    const output::Printer& printer = app.Printer();
    if (printer.Machine()) {
        output::ListOutput list = printer.StartList();
        api::EachProject(*c, ctx, {[&] { list.Clear(); }, [&](api::Project&& p) { list.Add(p); }});
        return list.Finish();
    }
    output::TableWriter t;
    bool any = false;
    auto start = [&] {
        t = {};
        t.Header("NAME", "TYPE", "RUNTIME", "REGION", "STATUS", "VERSION", "URL");
        any = false;
    };
    start();
    api::EachProject(*c, ctx, {start, [&](api::Project&& p) {
                                   t.Row(p.Name, p.ServiceType, runtimeLabel(p), regionLabel(p), statusCell(p),
                                         versionCell(p), output::Dash(p.EndpointURL));
                                   any = true;
                               }});
    if (!any) t.Note("No projects yet: `zelk init` and `zelk deploy` create one.");
    printer.PrintTable(t);
}

void runProjectsGet(std::stop_token ctx, App& app, const std::vector<std::string>& args) {
    if (!args.empty()) app.ProjectRef = args[0];
    auto [c, p] = app.Project(ctx);
    app.Printer().Print(p, [&](output::TableWriter& t) { projectDetail(t, p); });
}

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

std::unique_ptr<cli::Command> newProjectsCmd(App& app) {
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "projects";
    cmd->Aliases = {"project", "ps"};
    cmd->Short = "List, show and delete projects; size recommendations; the regions of global projects";

    auto ls = std::make_unique<cli::Command>();
    ls->Use = "ls";
    ls->Aliases = {"list"};
    ls->Short = "List projects";
    ls->Args = cli::NoArgs();
    ls->Run = [&app](cli::Command& c, const std::vector<std::string>&) { runProjectsLs(c.Context(), app); };
    cmd->AddCommand(std::move(ls));

    auto get = std::make_unique<cli::Command>();
    get->Use = "get [NAME]";
    get->Short = "Show a project (default: the project of zelk.yaml)";
    get->Args = cli::MaximumNArgs(1);
    get->Run = [&app](cli::Command& c, const std::vector<std::string>& args) {
        runProjectsGet(c.Context(), app, args);
    };
    cmd->AddCommand(std::move(get));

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
    cmd->AddCommand(std::move(del));

    cmd->AddCommand(newProjectsPatchesCmd(app));
    cmd->AddCommand(newProjectsPatchCmd(app));
    cmd->AddCommand(newRightsizingCmd(app));
    cmd->AddCommand(newProjectGlobalCmd(app));
    return cmd;
}

}  // namespace zelk::cmd
