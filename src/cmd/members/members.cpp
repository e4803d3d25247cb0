// `zelk members`: the organisation's members with their own role and groups; changing a
// member's role, adding and removing members. A multi-tenant installation invites into (and
// removes from) the current organisation; a single-tenant one creates and deletes accounts.
#include <memory>
#include <string>
#include <vector>

#include "api/access/access.hpp"
#include "api/client.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/members/members.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

std::string groupNames(const api::Member& m) {
    std::vector<std::string> names;
    for (const auto& g : m.Groups) names.push_back(g.Name);
    return joinOrDash(names);
}

}  // namespace

void runMembersLs(std::stop_token ctx, App& app) {
    auto c = app.Client();
    auto members = api::ListMembers(*c, ctx);
    app.Printer().Print(members, [&](output::TableWriter& t) {
        t.Header("ID", "NAME", "EMAIL", "ROLE", "GROUPS");
        for (const auto& m : members)
            t.Row(m.ID.String(), m.Name, m.Email, output::Dash(m.Role), groupNames(m));
    });
}

std::unique_ptr<cli::Command> newMembersCmd(App& app) {
    auto group = std::make_unique<cli::Command>();
    group->Use = "members";
    group->Aliases = {"member"};
    group->Short = "List the organization's members and change their roles";
    group->Long =
        "Show the members of the organization with their own organization-wide role and the groups\n"
        "they belong to, change a member's role, add and remove members. Users are given by id,\n"
        "e-mail address or username.";
    group->Args = cli::NoArgs();
    group->Run = [&app](cli::Command& cmd, const std::vector<std::string>&) { runMembersLs(cmd.Context(), app); };

    group->AddCommand(newMembersLsCmd(app));
    group->AddCommand(newMembersSetRoleCmd(app));
    group->AddCommand(newMembersAddCmd(app));
    group->AddCommand(newMembersRmCmd(app));
    return group;
}

}  // namespace zelk::cmd
