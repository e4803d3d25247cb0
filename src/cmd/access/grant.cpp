// `zelk access grant`: give a user or a group a role on the command's project.
#include <memory>
#include <string>
#include <vector>

#include "api/access/access.hpp"
#include "api/client.hpp"
#include "api/errors.hpp"
#include "api/projects/projects_types.hpp"
#include "cli/command.hpp"
#include "cmd/access/access.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

// Gives a user or a group a role on the command's project. The flags are parsed into a
// GrantOptions that the command's Run shares, and runAccessGrant checks them before it asks for
// the client and project. It then resolves the role and the subject to the identifiers that
// GrantAccess takes, and prints the resulting grant.
struct GrantOptions {
    std::string group;
    std::string role;
};

void runAccessGrant(std::stop_token ctx, App& app, const GrantOptions& o, const std::vector<std::string>& args) {
    // Equal emptiness means both or neither were given: no USER and no --group is true == true and
    // throws, as is false == false with both. Past this line, an empty group guarantees that
    // args[0] exists.
    if (args.empty() == o.group.empty()) throw usageErrorf("give either a USER or --group");
    if (o.role.empty()) throw usageErrorf("give --role");
    auto [c, project] = app.Project(ctx);
    // The user may type a key or a name; only the key is sent on.
    const std::string roleKey = api::FindRole(*c, ctx, o.role).Key;

    // The type and ID go to the API, while subject is just the wording of the progress message.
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
    // The role shown comes from the returned grant, not from what was typed.
    app.Progress("{} has the role {} on {}.", subject, grant.Role, project.Name);
    app.Printer().Print(grant);
}

}  // namespace

std::unique_ptr<cli::Command> newAccessGrantCmd(App& app) {
    // The flags write through raw pointers into this object. Run's copy of the shared pointer
    // keeps it alive after this function returns.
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
    return grant;
}

}  // namespace zelk::cmd
