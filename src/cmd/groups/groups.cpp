// `zelk groups`: the organisation's groups (teams). Members get the group's role and the
// project access granted to the group; members synced from single sign-on carry the source sso.
#include <string>

#include "api/access/access.hpp"
#include "api/client.hpp"
#include "cli/command.hpp"
#include "cmd/access/commands.hpp"
#include "cmd/app/app.hpp"
#include "cmd/errors.hpp"
#include "cmd/helpers.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

struct GroupEditOptions {
    std::string name;
    std::string description;
    std::string role;
    cli::GivenFlags given;
};

void rbacGroupDetail(output::TableWriter& t, const api::Group& g) {
    t.KV("ID", g.ID);
    t.KV("Name", g.Name);
    if (!g.Description.empty()) t.KV("Description", g.Description);
    t.KV("Role", output::Dash(g.Role));
    std::vector<std::string> projects;
    for (const auto& p : g.Projects)
        projects.push_back((p.ProjectName.empty() ? p.ProjectID : p.ProjectName) + " (" + p.Role + ")");
    t.KV("Projects", joinOrDash(projects));
    t.Header("MEMBER", "NAME", "EMAIL", "SOURCE");
    for (const auto& m : g.Members) t.Row(m.ID.String(), m.Name, m.Email, m.Source);
}

void printGroup(App& app, const api::Group& g) {
    app.Printer().Print(g, [&](output::TableWriter& t) { rbacGroupDetail(t, g); });
}

// Every user is found in one member listing before anything changes.
std::vector<std::string> resolveUsers(std::stop_token ctx, const api::Client& c,
                                      const std::vector<std::string>& users) {
    const auto members = api::ListMembers(c, ctx);
    std::vector<std::string> ids;
    for (const auto& u : users) ids.push_back(api::PickMember(members, u).ID.String());
    return ids;
}

void reportMembers(App& app, const api::Group& g) {
    app.Progress("{} has {}.", g.Name, countLabel(static_cast<int64_t>(g.Members.size()), "member"));
    printGroup(app, g);
}

void runGroupsLs(std::stop_token ctx, App& app) {
    auto c = app.Client();
    auto groups = api::ListGroups(*c, ctx);
    app.Printer().Print(groups, [&](output::TableWriter& t) {
        t.Header("ID", "NAME", "ROLE", "MEMBERS", "PROJECTS");
        for (const auto& g : groups)
            t.Row(g.ID, g.Name, output::Dash(g.Role), std::to_string(g.MemberCount), std::to_string(g.ProjectGrants));
    });
}

void runGroupsGet(std::stop_token ctx, App& app, const std::string& ref) {
    auto c = app.Client();
    printGroup(app, api::FindGroup(*c, ctx, ref));
}

void runGroupsCreate(std::stop_token ctx, App& app, const GroupEditOptions& o, const std::string& name) {
    auto c = app.Client();
    api::GroupInput in;
    in.Name = name;
    if (o.given.Has("description")) in.Description = o.description;
    if (!o.role.empty()) in.Role = api::FindRole(*c, ctx, o.role).Key;
    api::Group g = api::CreateGroup(*c, ctx, in);
    app.Progress("Created group {} ({}).", g.Name, g.ID);
    printGroup(app, g);
}

void runGroupsUpdate(std::stop_token ctx, App& app, const GroupEditOptions& o, const std::string& ref) {
    const auto& given = o.given;
    if (!given.Has("name") && !given.Has("description") && !given.Has("role"))
        throw usageErrorf("give --name, --description or --role");
    auto c = app.Client();
    api::Group found = api::FindGroup(*c, ctx, ref);
    api::GroupInput in;
    if (given.Has("name")) in.Name = o.name;
    if (given.Has("description")) in.Description = o.description;
    // An empty role is sent as such: it takes the group's role away.
    if (given.Has("role")) in.Role = o.role.empty() ? "" : api::FindRole(*c, ctx, o.role).Key;
    api::Group g = api::UpdateGroup(*c, ctx, found.ID, in);
    app.Progress("Updated group {}.", g.Name);
    printGroup(app, g);
}

void runGroupsRm(std::stop_token ctx, App& app, bool yes, const std::string& ref) {
    auto c = app.Client();
    api::Group g = api::FindGroup(*c, ctx, ref);
    app.confirm("Delete the group " + g.Name, yes);
    api::DeleteGroup(*c, ctx, g.ID);
    app.Progress("Deleted group {}.", g.Name);
}

void runGroupsAddMember(std::stop_token ctx, App& app, const std::vector<std::string>& args) {
    auto c = app.Client();
    api::Group g = api::FindGroup(*c, ctx, args[0]);
    auto ids = resolveUsers(ctx, *c, {args.begin() + 1, args.end()});
    reportMembers(app, api::AddGroupMembers(*c, ctx, g.ID, ids));
}

void runGroupsRmMember(std::stop_token ctx, App& app, const std::vector<std::string>& args) {
    auto c = app.Client();
    api::Group g = api::FindGroup(*c, ctx, args[0]);
    auto ids = resolveUsers(ctx, *c, {args.begin() + 1, args.end()});
    const std::string groupID = g.ID;
    for (const auto& id : ids) g = api::RemoveGroupMember(*c, ctx, groupID, id);
    reportMembers(app, g);
}

}  // namespace

std::unique_ptr<cli::Command> newGroupsCmd(App& app) {
    auto group = std::make_unique<cli::Command>();
    group->Use = "groups";
    group->Aliases = {"group"};
    group->Short = "Groups (teams): members get the group's role and project access";
    group->Long =
        "Groups (teams) of the organization. The members of a group get the group's organization-wide\n"
        "role and the project access granted to the group (zelk access grant --group). Members synced\n"
        "from single sign-on show the source sso.";
    group->Args = cli::NoArgs();
    group->Run = [&app](cli::Command& cmd, const std::vector<std::string>&) { runGroupsLs(cmd.Context(), app); };

    auto ls = std::make_unique<cli::Command>();
    ls->Use = "ls";
    ls->Aliases = {"list"};
    ls->Short = "List groups";
    ls->Args = cli::NoArgs();
    ls->Run = [&app](cli::Command& cmd, const std::vector<std::string>&) { runGroupsLs(cmd.Context(), app); };
    group->AddCommand(std::move(ls));

    auto get = std::make_unique<cli::Command>();
    get->Use = "get GROUP";
    get->Short = "Show a group with its members and project access (id or name)";
    get->Args = cli::ExactArgs(1);
    get->Run = [&app](cli::Command& cmd, const std::vector<std::string>& args) {
        runGroupsGet(cmd.Context(), app, args[0]);
    };
    group->AddCommand(std::move(get));

    auto co = std::make_shared<GroupEditOptions>();
    auto create = std::make_unique<cli::Command>();
    create->Use = "create NAME";
    create->Short = "Create a group";
    create->Example = "  zelk groups create platform-team --role developer";
    create->Args = cli::ExactArgs(1);
    create->Flags().StringVar(&co->description, "description", "", "", "description");
    create->Flags().StringVar(&co->role, "role", "", "", "organization-wide role of the members (key or name)");
    create->Run = [&app, co](cli::Command& cmd, const std::vector<std::string>& args) {
        GroupEditOptions o = *co;
        o.given = cmd.Given();
        runGroupsCreate(cmd.Context(), app, o, args[0]);
    };
    group->AddCommand(std::move(create));

    auto uo = std::make_shared<GroupEditOptions>();
    auto update = std::make_unique<cli::Command>();
    update->Use = "update GROUP";
    update->Short = "Rename a group, change its description or role (--role \"\" removes the role)";
    update->Example = "  zelk groups update platform-team --role viewer";
    update->Args = cli::ExactArgs(1);
    update->Flags().StringVar(&uo->name, "name", "", "", "new name");
    update->Flags().StringVar(&uo->description, "description", "", "", "new description");
    update->Flags().StringVar(&uo->role, "role", "", "", "organization-wide role (key or name; \"\" removes it)");
    update->Run = [&app, uo](cli::Command& cmd, const std::vector<std::string>& args) {
        GroupEditOptions o = *uo;
        o.given = cmd.Given();
        runGroupsUpdate(cmd.Context(), app, o, args[0]);
    };
    group->AddCommand(std::move(update));

    auto yes = std::make_shared<bool>(false);
    auto rm = std::make_unique<cli::Command>();
    rm->Use = "rm GROUP";
    rm->Aliases = {"delete"};
    rm->Short = "Delete a group (its members lose the group's role and project access)";
    rm->Args = cli::ExactArgs(1);
    rm->Flags().BoolVar(yes.get(), "yes", "y", false, "do not ask for confirmation");
    rm->Run = [&app, yes](cli::Command& cmd, const std::vector<std::string>& args) {
        runGroupsRm(cmd.Context(), app, *yes, args[0]);
    };
    group->AddCommand(std::move(rm));

    auto addMember = std::make_unique<cli::Command>();
    addMember->Use = "add-member GROUP USER...";
    addMember->Short = "Add members to a group (id, e-mail or username)";
    addMember->Example = "  zelk groups add-member platform-team ada@example.com grace";
    addMember->Args = cli::MinimumNArgs(2);
    addMember->Run = [&app](cli::Command& cmd, const std::vector<std::string>& args) {
        runGroupsAddMember(cmd.Context(), app, args);
    };
    group->AddCommand(std::move(addMember));

    auto rmMember = std::make_unique<cli::Command>();
    rmMember->Use = "rm-member GROUP USER...";
    rmMember->Aliases = {"remove-member"};
    rmMember->Short = "Remove members from a group";
    rmMember->Args = cli::MinimumNArgs(2);
    rmMember->Run = [&app](cli::Command& cmd, const std::vector<std::string>& args) {
        runGroupsRmMember(cmd.Context(), app, args);
    };
    group->AddCommand(std::move(rmMember));
    return group;
}

}  // namespace zelk::cmd
