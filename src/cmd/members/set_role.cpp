// `zelk members set-role`: change a member's own organization-wide role.
#include <memory>
#include <vector>

#include "api/access/access.hpp"
#include "api/client.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/members/members.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

// Turns both arguments into records, the member and the role, before the one request that changes
// something. A failing lookup of either therefore leaves the member's role as it was. The request
// itself uses the member's ID and the role's key, not the text typed by the user.
void runMembersSetRole(std::stop_token ctx, App& app, const std::string& user, const std::string& roleRef) {
    auto c = app.Client();
    api::Member m = api::FindMember(*c, ctx, user);
    api::Role role = api::FindRole(*c, ctx, roleRef);
    // The member was fetched before the change, so the role in the answer is copied into it;
    // without that the output would show the old role.
    m.Role = api::SetMemberRole(*c, ctx, m.ID.String(), role.Key);
    app.Progress("{} now has the role {}.", m.Email, m.Role);
    app.Printer().Print(m);
}

}  // namespace

std::unique_ptr<cli::Command> newMembersSetRoleCmd(App& app) {
    auto setRole = std::make_unique<cli::Command>();
    setRole->Use = "set-role USER ROLE";
    setRole->Short = "Change a member's own organization-wide role";
    setRole->Example = "  zelk members set-role ada@example.com viewer";
    setRole->Args = cli::ExactArgs(2);
    setRole->Run = [&app](cli::Command& cmd, const std::vector<std::string>& args) {
        runMembersSetRole(cmd.Context(), app, args[0], args[1]);
    };
    return setRole;
}

}  // namespace zelk::cmd
