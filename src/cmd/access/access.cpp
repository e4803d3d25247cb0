// `zelk access`: who holds a role on the command's project (a user or a group, on that project
// only), granting and revoking it. Organisation-wide roles already cover every project.
#include <string>

#include "api/access/access.hpp"
#include "api/client.hpp"
#include "api/errors.hpp"
#include "api/projects/projects_types.hpp"
#include "cli/command.hpp"
#include "cmd/access/commands.hpp"
#include "cmd/app/app.hpp"
#include "cmd/errors.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

struct GrantOptions {
    std::string group;
    std::string role;
};

struct RevokeOptions {
    std::string group;
    bool yes = false;
};

void runAccessLs(std::stop_token ctx, App& app) {
    auto [c, project] = app.Project(ctx);
    api::AccessList list = api::ListAccess(*c, ctx, project.ID);
    Json value = Json::object();
    value["project"] = project.Name;
    value["grants"] = list.Grants;
    value["can_manage"] = list.CanManage;
    app.Printer().Print(value, [&](output::TableWriter& t) {
        t.Header("ID", "TYPE", "SUBJECT", "ROLE");
        for (const auto& g : list.Grants) t.Row(g.ID, g.SubjectType, g.SubjectLabel(), g.Role);
        if (list.Grants.empty())
            t.Note("No project access grants on {}; organization-wide roles apply.", project.Name);
    });
}

void runAccessGrant(std::stop_token ctx, App& app, const GrantOptions& o, const std::vector<std::string>& args) {
    if (args.empty() == o.group.empty()) throw usageErrorf("give either a USER or --group");
    if (o.role.empty()) throw usageErrorf("give --role");
    auto [c, project] = app.Project(ctx);
    const std::string roleKey = api::FindRole(*c, ctx, o.role).Key;

    std::string subjectType, subjectID, subject;
    if (!o.group.empty()) {
        api::Group g = api::FindGroup(*c, ctx, o.group);
        subjectType = "group";
        subjectID = g.ID;
        subject = "group " + g.Name;
    } else {
        api::Member m = api::FindMember(*c, ctx, args[0]);
        subjectType = "user";
        subjectID = m.ID.String();
        subject = m.Email;
    }
    api::AccessGrant grant = api::GrantAccess(*c, ctx, project.ID, subjectType, subjectID, roleKey);
    app.Progress("{} has the role {} on {}.", subject, grant.Role, project.Name);
    app.Printer().Print(grant);
}

// The last grant of that subject, or none.
const api::AccessGrant* grantOf(const std::vector<api::AccessGrant>& grants, const std::string& type,
                                const std::string& id) {
    const api::AccessGrant* found = nullptr;
    for (const auto& g : grants)
        if (g.SubjectType == type && g.SubjectID.String() == id) found = &g;
    return found;
}

void runAccessRevoke(std::stop_token ctx, App& app, const RevokeOptions& o, const std::vector<std::string>& args) {
    if (args.empty() == o.group.empty()) throw usageErrorf("give either a GRANT id or USER, or --group");
    auto [c, project] = app.Project(ctx);
    const auto list = api::ListAccess(*c, ctx, project.ID);

    const api::AccessGrant* grant = nullptr;
    std::string name;
    if (!o.group.empty()) {
        api::Group g = api::FindGroup(*c, ctx, o.group);
        grant = grantOf(list.Grants, "group", g.ID);
        name = g.Name;
    } else {
        name = args[0];
        for (const auto& g : list.Grants)
            if (g.ID == name) grant = &g;
        if (!grant) grant = grantOf(list.Grants, "user", api::FindMember(*c, ctx, name).ID.String());
    }
    if (!grant) throw api::NotFoundError("access grant on " + project.Name + " for", name);

    app.confirm("Remove the " + grant->Role + " access of " + grant->SubjectLabel() + " on " + project.Name, o.yes);
    api::RevokeAccess(*c, ctx, project.ID, grant->ID);
    app.Progress("Removed the access of {} on {}.", grant->SubjectLabel(), project.Name);
}

}  // namespace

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
    group->Run = [&app](cli::Command& cmd, const std::vector<std::string>&) { runAccessLs(cmd.Context(), app); };

    auto ls = std::make_unique<cli::Command>();
    ls->Use = "ls";
    ls->Aliases = {"list"};
    ls->Short = "List who has access to the project";
    ls->Args = cli::NoArgs();
    ls->Run = [&app](cli::Command& cmd, const std::vector<std::string>&) { runAccessLs(cmd.Context(), app); };
    group->AddCommand(std::move(ls));

    auto go = std::make_shared<GrantOptions>();
    auto grant = std::make_unique<cli::Command>();
    grant->Use = "grant [USER]";
    grant->Short = "Give a user or a group (--group) a role on the project";
    grant->Long =
        "Give a user or a group (--group) a role on the project. A user or group that has access\n"
        "already gets the new role. The Owner role is given to members directly only:\n"
        "see \"zelk members set-role\".";
    grant->Example =
        "  zelk access grant ada@example.com --role developer -p orders-api\n"
        "  zelk access grant --group platform-team --role viewer";
    grant->Args = cli::MaximumNArgs(1);
    grant->Flags().StringVar(&go->group, "group", "", "", "group (id or name) instead of a user");
    grant->Flags().StringVar(&go->role, "role", "", "", "role on the project (key or name)");
    grant->Run = [&app, go](cli::Command& cmd, const std::vector<std::string>& args) {
        runAccessGrant(cmd.Context(), app, *go, args);
    };
    group->AddCommand(std::move(grant));

    auto ro = std::make_shared<RevokeOptions>();
    auto revoke = std::make_unique<cli::Command>();
    revoke->Use = "revoke [GRANT|USER]";
    revoke->Aliases = {"rm"};
    revoke->Short = "Remove a grant: by its id, a user, or a group (--group)";
    revoke->Example =
        "  zelk access revoke ada@example.com --yes\n"
        "  zelk access revoke --group platform-team --yes";
    revoke->Args = cli::MaximumNArgs(1);
    revoke->Flags().StringVar(&ro->group, "group", "", "", "group (id or name) instead of a user");
    revoke->Flags().BoolVar(&ro->yes, "yes", "y", false, "do not ask for confirmation");
    revoke->Run = [&app, ro](cli::Command& cmd, const std::vector<std::string>& args) {
        runAccessRevoke(cmd.Context(), app, *ro, args);
    };
    group->AddCommand(std::move(revoke));
    return group;
}

}  // namespace zelk::cmd
