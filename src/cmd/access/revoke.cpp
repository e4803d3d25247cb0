// `zelk access revoke`: take a grant on the command's project away.
#include <memory>
#include <string>
#include <vector>

#include "api/answer_id.hpp"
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

// Removes one access grant from the command's project. runAccessRevoke fetches the project's
// grants, picks one by grant id, user or group, asks for confirmation and revokes it by its id.
// The flags reach it through a RevokeOptions shared with the command's Run.
struct RevokeOptions {
    std::string group;
    bool yes = false;
};

// The last grant of that subject, or none.
const api::AccessGrant* grantOf(const std::vector<api::AccessGrant>& grants, const std::string& type,
                                const std::string& id) {
    // Points into the caller's vector, so that vector must outlive the result.
    const api::AccessGrant* found = nullptr;
    for (const auto& g : grants)
        if (g.SubjectType == type && g.SubjectID.String() == id) found = &g;
    return found;
}

void runAccessRevoke(std::stop_token ctx, App& app, const RevokeOptions& o, const std::vector<std::string>& args) {
    if (args.empty() == o.group.empty()) throw usageErrorf("give either a GRANT id or USER, or --group");
    auto [c, project] = app.Project(ctx);
    // Must stay in scope to the end: grant points into its Grants, and the last message still
    // reads from it after the revocation.
    const auto list = api::ListAccess(*c, ctx, project.ID);

    const api::AccessGrant* grant = nullptr;
    std::string name;
    if (!o.group.empty()) {
        api::Group g = api::FindGroup(*c, ctx, o.group);
        grant = grantOf(list.Grants, "group", g.ID);
        name = g.Name;
    } else {
        // The argument is tried as a grant id first, and FindMember is called only when no id
        // matches. A grant id therefore needs no member lookup and wins over a user of the same
        // spelling.
        name = args[0];
        for (const auto& g : list.Grants)
            if (g.ID == name) grant = &g;
        if (!grant) grant = grantOf(list.Grants, "user", api::FindMember(*c, ctx, name).ID.String());
    }
    // Also reached when the user or group was found but holds no grant here. The error names a
    // group by its found name, and a user as typed.
    if (!grant) throw api::NotFoundError("access grant on " + project.Name + " for", name);
    api::requireID(*grant, "access grant");  // revoked by its id

    // Comes after the lookups so that the question can name the role and the subject. No result is
    // checked, so the revocation below follows whenever this call returns.
    app.confirm("Remove the " + grant->Role + " access of " + grant->SubjectLabel() + " on " + project.Name, o.yes);
    api::RevokeAccess(*c, ctx, project.ID, grant->ID);
    app.Progress("Removed the access of {} on {}.", grant->SubjectLabel(), project.Name);
}

}  // namespace

std::unique_ptr<cli::Command> newAccessRevokeCmd(App& app) {
    // Shared with Run because the flags store into it by address when the command line is parsed,
    // after this function has returned.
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
    return revoke;
}

}  // namespace zelk::cmd
