// The group view and the member changes that groups get, create, update, add-member and
// rm-member share.
#include <string>
#include <vector>

#include "api/access/access.hpp"
#include "api/client.hpp"
#include "cmd/app/app.hpp"
#include "cmd/groups/groups.hpp"
#include "cmd/helpers/helpers.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

// Holds what the group commands share: the detail view, the lookup of users and the list of
// groups. Commands that change members first turn the given users into ids, then send the change,
// then report the returned group, which prints its member count and the full view.
void rbacGroupDetail(output::TableWriter& t, const api::Group& g) {
    t.KV("ID", g.ID);
    t.KV("Name", g.Name);
    if (!g.Description.empty()) t.KV("Description", g.Description);
    t.KV("Role", output::Dash(g.Role));
    std::vector<std::string> projects;
    // A project without a name is shown by its id, so an entry reads like "shop (viewer)" and is
    // never just a role.
    for (const auto& p : g.Projects)
        projects.push_back((p.ProjectName.empty() ? p.ProjectID : p.ProjectName) + " (" + p.Role + ")");
    t.KV("Projects", joinOrDash(projects));
    t.Header("MEMBER", "NAME", "EMAIL", "SOURCE");
    for (const auto& m : g.Members) t.Row(m.ID.String(), m.Name, m.Email, m.Source);
}

}  // namespace

void printGroup(App& app, const api::Group& g) {
    app.Printer().Print(g, [&](output::TableWriter& t) { rbacGroupDetail(t, g); });
}

// Every user is found in one member listing before anything changes.
std::vector<std::string> resolveUsers(std::stop_token ctx, const api::Client& c,
                                      const std::vector<std::string>& users) {
    // One listing serves all lookups. The ids keep the order of the arguments, and a user given
    // twice appears twice.
    const auto members = api::ListMembers(c, ctx);
    std::vector<std::string> ids;
    for (const auto& u : users) ids.push_back(api::PickMember(members, u).ID.String());
    return ids;
}

void reportMembers(App& app, const api::Group& g) {
    // The count is taken from the member list of the group passed in, so callers must hand over
    // the state after the change.
    app.Progress("{} has {}.", g.Name, countLabel(static_cast<int64_t>(g.Members.size()), "member"));
    printGroup(app, g);
}

void runGroupsLs(std::stop_token ctx, App& app) {
    auto c = app.Client();
    auto groups = api::ListGroups(*c, ctx);
    app.Printer().Print(groups, [&](output::TableWriter& t) {
        t.Header("ID", "NAME", "ROLE", "MEMBERS", "PROJECTS");
        // The counts come from fields of their own, not from the lengths of the member and project
        // lists that the detail view walks.
        for (const auto& g : groups)
            t.Row(g.ID, g.Name, output::Dash(g.Role), std::to_string(g.MemberCount), std::to_string(g.ProjectGrants));
    });
}

}  // namespace zelk::cmd
