// `zelk whoami`: the user, API, context, organisation, login-token expiry, role and
// permissions of the current context.
#include "api/auth/auth.hpp"
#include "api/client.hpp"
#include "api/errors.hpp"
#include "api/redact.hpp"
#include "api/permissions/permissions.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/commands.hpp"
#include "config/config.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace {

// Keeps three answers apart: a tenant, no tenant, and not known. The table shows a label for the
// first two and leaves the row out for the third.
struct Organization {
    std::optional<api::TenantRef> tenant;  // none: the user belongs to no organisation
    bool read = false;                     // false: unknown (older server or a failure)
};

// The caller's organisation. An older server without the endpoint gives an unread result and
// no error.
Organization whoamiOrganization(std::stop_token ctx, const api::Client& c) {
    try {
        return {api::CurrentTenant(c, ctx), true};
    } catch (const std::exception& e) {
        // Only a missing endpoint is absorbed; any other failure goes on to runWhoami, which turns
        // it into a warning.
        if (is(e, api::ErrNotSupported)) return {};
        throw;
    }
}

// The slug is added only when it tells more than the name: "Blue" with slug "blue" gives "Blue
// (blue)", with slug "Blue" or none just "Blue". Without a useful slug, a blank name becomes a
// dash.
std::string organizationLabel(const std::optional<api::TenantRef>& t) {
    if (!t) return "platform (no organization)";
    if (t->Slug.empty() || t->Slug == t->Name) return util::trimSpace(t->Name).empty() ? "-" : t->Name;
    return t->Name + " (" + t->Slug + ")";
}

// Only the client and the user are required: a failure in these first two calls ends the command.
// The context, permissions and organization are read one by one after that, and a failure in one
// leaves its part out without stopping the rest.
void runWhoami(std::stop_token ctx, App& app) {
    std::shared_ptr<api::Client> c = app.Client();
    api::User user = api::Me(*c, ctx);

    std::string contextText;
    std::optional<config::Context> login;
    try {
        config::Resolved r = app.Config().Resolve(app.ContextName);
        contextText = r.FromEnv ? "(environment)" : r.Name;
        login = r.LoginToken();
    } catch (const std::exception&) {
        // No readable file or no such context: nothing more to tell.
    }

    std::optional<api::Permissions> perms;
    // On failure perms stays empty, which drops the role, token and permission rows. A server
    // without the endpoint causes no warning, since nothing went wrong.
    try {
        perms = api::GetPermissions(*c, ctx);
    } catch (const std::exception& e) {
        if (!is(e, api::ErrNotSupported)) app.Warn("could not read the permissions: {}", e.what());
    }

    Organization org;
    try {
        org = whoamiOrganization(ctx, *c);
    } catch (const std::exception& e) {
        app.Warn("could not read the organization: {}", e.what());
    }

    // Keys in sorted order, as a map prints.
    Json value = Json::object();
    // The URL may carry a password, and the data and the table are built separately, so both pass
    // it through redactPassword.
    value["api_url"] = api::redactPassword(c->ConsoleURL());
    value["context"] = contextText;
    // Null stands for no organization as well as for one that could not be read; only the table
    // tells them apart.
    value["organization"] = org.read && org.tenant ? Json(*org.tenant) : Json();
    // Permissions and token expiry are left out when unknown, not set to null.
    if (perms) value["permissions"] = *perms;
    if (login && login->TokenExpiresAt) value["token_expires_at"] = config::formatTimestamp(*login->TokenExpiresAt);
    value["user"] = user;

    app.Printer().Print(value, [&](output::TableWriter& t) {
        t.KV("User", user.Username);
        t.KV("Name", output::Dash(user.Name));
        t.KV("E-mail", output::Dash(user.Email));
        t.KV("API", api::redactPassword(c->ConsoleURL()));
        t.KV("Context", output::Dash(contextText));
        if (org.read) t.KV("Organization", organizationLabel(org.tenant));
        // The row appears for a login token without an expiry too; the label function receives the
        // empty optional and the current time.
        if (login) t.KV("Token expires", tokenExpiryLabel(login->TokenExpiresAt, std::chrono::system_clock::now()));
        if (perms) {
            std::string role = perms->Role;
            // Trimming matters when the role is empty: the joined text would otherwise begin with
            // a space before "(platform administrator)".
            if (perms->PlatformAdmin) role = std::string(util::trimSpace(role + " (platform administrator)"));
            t.KV("Role", output::Dash(role));
            t.KV("Token", perms->TokenScoped ? "scoped" : "all permissions of the user");
            std::string keys;
            for (size_t i = 0; i < perms->Keys.size(); i++) keys += (i ? ", " : "") + perms->Keys[i];
            t.KV("Permissions", output::Dash(keys));
            // The table gives just the number of projects; the data printed for machines holds the
            // whole permissions record.
            if (!perms->Projects.empty())
                t.KV("Project access", fmt::format("{} project(s) with extra permissions", perms->Projects.size()));
        }
    });
}

}  // namespace

// The action keeps a reference to app, so app must outlive the command.
std::unique_ptr<cli::Command> newWhoamiCmd(App& app) {
    auto c = std::make_unique<cli::Command>();
    c->Use = "whoami";
    c->Short = "Show the user and API of the current context";
    c->Args = cli::NoArgs();
    c->Run = [&app](cli::Command& cmd, const std::vector<std::string>&) { runWhoami(cmd.Context(), app); };
    return c;
}

}  // namespace zelk::cmd
