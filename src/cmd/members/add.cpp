// `zelk members add`: a multi-tenant installation invites into the current organisation; a
// single-tenant one creates the account.
#include <memory>
#include <string>
#include <vector>

#include "api/access/access.hpp"
#include "api/auth/auth.hpp"
#include "api/client.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/helpers/user_input.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/members/members.hpp"
#include "output/printer.hpp"
#include "util/errors.hpp"
#include "util/gotext.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace {

// Adds a member in one of two ways, chosen by asking the server which kind of installation it is.
// Both ways share the address check and the role lookup. The multi-tenant branch then sends an
// invitation and returns; the other branch derives a username and name, obtains a password through
// initialPassword and creates the account. The name, username and password options are read only
// in that second branch.
struct MembersAddOptions {
    std::string role;
    std::string name;
    std::string username;
    bool passwordStdin = false;
};

// Compared with std::string::size(), so the limit counts bytes: four two-byte UTF-8 letters reach
// it.
constexpr size_t minPasswordBytes = 8;

// Takes the password from stdin when the flag asks for it, otherwise from a prompt. Without a
// terminal to prompt on, it fails with a hint at the flag. The length check at the end covers both
// sources.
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
        password = readSecretAnswer(app, "Initial password for " + email + ": ");
    }
    if (password.size() < minPasswordBytes) throw usageErrorf("the password needs at least 8 characters");
    return password;
}

void runMembersAdd(std::stop_token ctx, App& app, const MembersAddOptions& o, const std::string& arg) {
    auto c = app.Client();
    // Trimmed before the check, so blanks around a pasted address do not end up in the invitation
    // or the account.
    const std::string email(util::trimSpace(arg));
    if (email.find('@') == std::string::npos) throw usageErrorf("{} is not an e-mail address", util::quote(email));
    std::string roleKey;
    // Resolved before anything is invited or created, so a failing lookup leaves nothing behind.
    // Without --role the key stays empty in the request, which is how the default role is asked
    // for.
    if (!o.role.empty()) roleKey = api::FindRole(*c, ctx, o.role).Key;

    if (rbacMultiTenant(ctx, *c)) {
        api::TenantRef tenant = rbacTenant(ctx, *c);
        api::InviteResult r = api::InviteMember(*c, ctx, tenant.ID.String(), email, roleKey);
        // Quiet silences just this line; the message is also part of the printed value below.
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
    // Asked for last, so nobody types a password only to have the role lookup or the installation
    // check fail afterwards.
    in.Password = initialPassword(app, o, email);
    api::Member created = api::CreateUser(*c, ctx, in);
    // Reports the values the server returned for the new account, not those that were sent.
    app.Progress("Created {} ({}) with the role {}.", created.Email, created.Username, output::Dash(created.Role));
    app.Printer().Print(created);
}

}  // namespace

std::unique_ptr<cli::Command> newMembersAddCmd(App& app) {
    // Shared between the flag pointers and the Run lambda, because parsing happens after this
    // function has returned.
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
    // ExactArgs(1) turns away other argument counts before Run, so args[0] exists.
    add->Run = [&app, o](cli::Command& cmd, const std::vector<std::string>& args) {
        runMembersAdd(cmd.Context(), app, *o, args[0]);
    };
    return add;
}

}  // namespace zelk::cmd
