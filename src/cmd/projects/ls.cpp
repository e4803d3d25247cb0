// `zelk projects ls`: the projects of the organisation, printed as they are read.
#include "api/client.hpp"
#include "api/projects/projects.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/scopes/project_view.hpp"
#include "cmd/projects/projects.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"

namespace zelk::cmd {

namespace {

// Lists every project of the organisation, either as records for machine output or as a table.
// newProjectsLsCmd builds the command, whose Run passes the stop token to runProjectsLs; that
// walks the projects with EachProject and fills either a ListOutput or a TableWriter. Both paths
// hand EachProject a reset callback along with the per-project one, and output ends with Finish or
// PrintTable after the walk.
std::string statusCell(const api::Project& p) {
    if (p.Stopped) return "stopped";
    if (!p.LatestDeployment) return "-";
    return output::Dash(p.LatestDeployment->Status);
}

// Both links are optional: a project without a deployment, or a deployment without a version,
// shows "-".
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
    // Puts the table back to just its header row and forgets any rows seen, so a walk that calls
    // it again leaves no project listed twice.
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
    // The note depends on the flag since the header is already in the table when no project came.
    if (!any) t.Note("No projects yet: `zelk init` and `zelk deploy` create one.");
    printer.PrintTable(t);
}

}  // namespace

std::unique_ptr<cli::Command> newProjectsLsCmd(App& app) {
    auto ls = std::make_unique<cli::Command>();
    ls->Use = "ls";
    ls->Aliases = {"list"};
    ls->Short = "List projects";
    ls->Args = cli::NoArgs();
    ls->Run = [&app](cli::Command& c, const std::vector<std::string>&) { runProjectsLs(c.Context(), app); };
    return ls;
}

}  // namespace zelk::cmd
