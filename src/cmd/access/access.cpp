// `zelk access`: who holds a role on the command's project (a user or a group, on that project
// only), granting and revoking it. Organisation-wide roles already cover every project.
#include <memory>
#include <vector>

#include "api/access/access.hpp"
#include "api/client.hpp"
#include "api/projects/projects_types.hpp"
#include "cli/command.hpp"
#include "cmd/access/access.hpp"
#include "cmd/app/app.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

// Lists the access grants of the command's project and assembles the access command group around
// that listing. runAccessLs gets the client and project from the App, fetches the grants, and
// gives the printer both a JSON value and a callback that fills a table. newAccessCmd runs the
// same listing when the group is called alone and attaches the ls, grant and revoke commands.
void runAccessLs(std::stop_token ctx, App& app) {
    auto [c, project] = app.Project(ctx);
    api::AccessList list = api::ListAccess(*c, ctx, project.ID);
    Json value = Json::object();
    value["project"] = project.Name;
    value["grants"] = list.Grants;
    // Stands in the JSON value only; the table doesn't show it.
    value["can_manage"] = list.CanManage;
    app.Printer().Print(value, [&](output::TableWriter& t) {
        t.Header("ID", "TYPE", "SUBJECT", "ROLE");
        for (const auto& g : list.Grants) t.Row(g.ID, g.SubjectType, g.SubjectLabel(), g.Role);
        // An empty table could be read as nobody having access, so the note points to the
        // organization-wide roles.
        if (list.Grants.empty())
            t.Note("No project access grants on {}; organization-wide roles apply.", project.Name);
    });
}

std::unique_ptr<cli::Command> newAccessCmd(App& app) {
    auto group = std::make_unique<cli::Command>();
    group->Use = "access";
    group->Short = "Project access: a role for a user or group on one project";
    group->Long =
        "List, grant and revoke project access: a role that a user or a group holds on one project\n"
        "only, the project of -p or of the project file. The role's project-scoped permissions apply\n"
        "on that project; organization-wide roles (a member's own role, a group's role) already cover\n"
        "every project. Changing access needs projects.manage_access on the project.";
    group->Args = cli::NoArgs();
    // Holds app by reference, so the App must outlive the command tree.
    group->Run = [&app](cli::Command& cmd, const std::vector<std::string>&) { runAccessLs(cmd.Context(), app); };

    group->AddCommand(newAccessLsCmd(app));
    group->AddCommand(newAccessGrantCmd(app));
    group->AddCommand(newAccessRevokeCmd(app));
    return group;
}

}  // namespace zelk::cmd
