// `zelk members`: the organisation's members with their own role and groups; changing a
// member's role, adding and removing members. A multi-tenant installation invites into (and
// removes from) the current organisation; a single-tenant one creates and deletes accounts.
#include <string>

#include "api/access/access.hpp"
#include "api/auth.hpp"
#include "api/client.hpp"
#include "api/errors.hpp"
#include "api/permissions.hpp"
#include "cli/command.hpp"
#include "cmd/access/commands.hpp"
#include "cmd/app/app.hpp"
#include "cmd/errors.hpp"
#include "cmd/helpers.hpp"
#include "output/printer.hpp"
#include "util/errors.hpp"
#include "util/gotext.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace {

struct MembersAddOptions {
    std::string role;
    std::string name;
    std::string username;
    bool passwordStdin = false;
};

constexpr size_t minPasswordBytes = 8;

// A server without the permissions endpoint predates organisations: single-tenant.
bool rbacMultiTenant(std::stop_token ctx, const api::Client& c) {
    try {
        return api::GetPermissions(c, ctx).Edition == "multi";
    } catch (const std::exception& e) {
        if (is(e, api::ErrNotSupported)) return false;
        throw;
    }
}

api::TenantRef rbacTenant(std::stop_token ctx, const api::Client& c) {
    auto tenant = api::CurrentTenant(c, ctx);
    if (!tenant) throw usageErrorf("no organization selected: switch to an organization in the console first");
    return *tenant;
}

std::string groupNames(const api::Member& m) {
    std::vector<std::string> names;
    for (const auto& g : m.Groups) names.push_back(g.Name);
    return joinOrDash(names);
}

void runMembersLs(std::stop_token ctx, App& app) {
    auto c = app.Client();
    auto members = api::ListMembers(*c, ctx);
    app.Printer().Print(members, [&](output::TableWriter& t) {
        t.Header("ID", "NAME", "EMAIL", "ROLE", "GROUPS");
        for (const auto& m : members)
            t.Row(m.ID.String(), m.Name, m.Email, output::Dash(m.Role), groupNames(m));
    });
}

void runMembersSetRole(std::stop_token ctx, App& app, const std::string& user, const std::string& roleRef) {
    auto c = app.Client();
    api::Member m = api::FindMember(*c, ctx, user);
    api::Role role = api::FindRole(*c, ctx, roleRef);
    m.Role = api::SetMemberRole(*c, ctx, m.ID.String(), role.Key);
    app.Progress("{} now has the role {}.", m.Email, m.Role);
    app.Printer().Print(m);
}

std::string initialPassword(App& app, const MembersAddOptions& o, const std::string& email) {
    std::string password;
    if (o.passwordStdin) {
        app.claimStdin("--password-stdin");
        try {
            password = app.readLine("");
        } catch (const std::exception&) {
            rethrow_wrapped("read the password from stdin");
        }
    } else if (!app.interactive()) {
        throw usageErrorf("this installation creates the account directly: give its initial password with "
                          "--password-stdin");
    } else {
        password = app.ReadSecret("Initial password for " + email + ": ");
    }
    if (password.size() < minPasswordBytes) throw usageErrorf("the password needs at least 8 characters");
    return password;
}

void runMembersAdd(std::stop_token ctx, App& app, const MembersAddOptions& o, const std::string& arg) {
    auto c = app.Client();
    const std::string email(util::trimSpace(arg));
    if (email.find('@') == std::string::npos) throw usageErrorf("{} is not an e-mail address", util::quote(email));
    std::string roleKey;
    if (!o.role.empty()) roleKey = api::FindRole(*c, ctx, o.role).Key;

    if (rbacMultiTenant(ctx, *c)) {
        api::TenantRef tenant = rbacTenant(ctx, *c);
        api::InviteResult r = api::InviteMember(*c, ctx, tenant.ID.String(), email, roleKey);
        if (!app.Quiet) app.writeErr(r.Message + "\n");
        Json value = Json::object();
        value["email"] = email;
        value["organization"] = tenant.ID.String();
        value["action"] = r.Action;
        value["message"] = r.Message;
        app.Printer().Print(value);
        return;
    }

    api::NewUserInput in;
    in.Email = email;
    in.Username = o.username.empty() ? email.substr(0, email.find('@')) : o.username;
    in.Name = o.name.empty() ? in.Username : o.name;
    in.Role = roleKey;
    in.Password = initialPassword(app, o, email);
    api::Member created = api::CreateUser(*c, ctx, in);
    app.Progress("Created {} ({}) with the role {}.", created.Email, created.Username, output::Dash(created.Role));
    app.Printer().Print(created);
}

void runMembersRm(std::stop_token ctx, App& app, bool yes, const std::string& user) {
    auto c = app.Client();
    api::Member m = api::FindMember(*c, ctx, user);
    if (rbacMultiTenant(ctx, *c)) {
        api::TenantRef tenant = rbacTenant(ctx, *c);
        app.confirm("Remove " + m.Email + " from the organization", yes);
        api::RemoveTenantMember(*c, ctx, tenant.ID.String(), m.ID.String());
        app.Progress("Removed {} from the organization.", m.Email);
        return;
    }
    app.confirm("Delete the account " + m.Email, yes);
    api::DeleteUser(*c, ctx, m.ID.String());
    app.Progress("Deleted {}.", m.Email);
}

}  // namespace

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

    auto ls = std::make_unique<cli::Command>();
    ls->Use = "ls";
    ls->Aliases = {"list"};
    ls->Short = "List members, their role and groups";
    ls->Args = cli::NoArgs();
    ls->Run = [&app](cli::Command& cmd, const std::vector<std::string>&) { runMembersLs(cmd.Context(), app); };
    group->AddCommand(std::move(ls));

    auto setRole = std::make_unique<cli::Command>();
    setRole->Use = "set-role USER ROLE";
    setRole->Short = "Change a member's own organization-wide role";
    setRole->Example = "  zelk members set-role ada@example.com viewer";
    setRole->Args = cli::ExactArgs(2);
    setRole->Run = [&app](cli::Command& cmd, const std::vector<std::string>& args) {
        runMembersSetRole(cmd.Context(), app, args[0], args[1]);
    };
    group->AddCommand(std::move(setRole));

    auto o = std::make_shared<MembersAddOptions>();
    auto add = std::make_unique<cli::Command>();
    add->Use = "add EMAIL";
    add->Aliases = {"invite"};
    add->Short = "Add a member (multi-tenant: invite by e-mail; single-tenant: create the account)";
    add->Long =
        "Add a member to the organization.\n\n"
        "On a multi-tenant installation the address is invited into your current organization: an\n"
        "existing account joins at once, anyone else gets an invitation e-mail. On a single-tenant\n"
        "installation the account itself is created: --name, --username (default: the part of the\n"
        "address before the @) and an initial password, read from stdin with --password-stdin or\n"
        "asked for at a prompt, serve that case.\n\n"
        "--role sets the member's role; by default the organization's default role applies.";
    add->Example =
        "  zelk members add ada@example.com --role viewer\n"
        "  printf '%s\\n' \"$PASSWORD\" | zelk members add ada@example.com --name \"Ada Lovelace\" --password-stdin";
    add->Args = cli::ExactArgs(1);
    add->Flags().StringVar(&o->role, "role", "", "", "role of the new member (key or name; default: the default role)");
    add->Flags().StringVar(&o->name, "name", "", "", "full name (single-tenant; default: the username)");
    add->Flags().StringVar(&o->username, "username", "", "",
                           "username (single-tenant; default: the part of the address before @)");
    add->Flags().BoolVar(&o->passwordStdin, "password-stdin", "", false,
                         "read the initial password from stdin (single-tenant)");
    add->Run = [&app, o](cli::Command& cmd, const std::vector<std::string>& args) {
        runMembersAdd(cmd.Context(), app, *o, args[0]);
    };
    group->AddCommand(std::move(add));

    auto yes = std::make_shared<bool>(false);
    auto rm = std::make_unique<cli::Command>();
    rm->Use = "rm USER";
    rm->Aliases = {"remove"};
    rm->Short = "Remove a member (single-tenant: deletes the account)";
    rm->Args = cli::ExactArgs(1);
    rm->Flags().BoolVar(yes.get(), "yes", "y", false, "do not ask for confirmation");
    rm->Run = [&app, yes](cli::Command& cmd, const std::vector<std::string>& args) {
        runMembersRm(cmd.Context(), app, *yes, args[0]);
    };
    group->AddCommand(std::move(rm));
    return group;
}

}  // namespace zelk::cmd
