// `zelk logout`: remove a saved context, revoking the token a password login created.
#include <chrono>
#include <memory>

#include "api/client.hpp"
#include "api/redact.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/commands.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/login.hpp"
#include "config/config.hpp"
#include "platform/platform.hpp"
#include "util/gotext.hpp"
#include "util/user_text.hpp"

namespace zelk::cmd {

namespace {

struct LogoutOptions {
    bool keepToken = false;
};

void runLogout(std::stop_token ctx, App& app, const LogoutOptions& o) {
    // A reference to the app's config: Remove changes it in memory, and the file on disk follows
    // with Save.
    config::File& f = app.Config();
    // The context chosen for this command comes first, then ZELK_CONTEXT, then the file's current
    // context.
    std::string name = app.ContextName;
    if (name.empty())
        name = util::envText("ZELK_CONTEXT");
    if (name.empty()) name = f.CurrentContext;
    auto it = f.Contexts.find(name);
    if (name.empty() || it == f.Contexts.end()) throw usageErrorf("no context to log out of");
    // A copy, because Remove ends the life of the entry the iterator points at and the closing
    // message still needs the address.
    const config::Context ctxRec = it->second;

    // Only a token with a saved id was created by login; a pasted one belongs to the user and
    // stays valid. Revoking precedes the removal because the token in the context is what
    // authorises it. Since failures there only warn, an unreachable server does not keep the
    // context from being removed.
    if (!ctxRec.TokenID.empty() && !o.keepToken && !ctxRec.TokenExpired(std::chrono::system_clock::now())) {
        std::shared_ptr<api::Client> c;
        try {
            c = app.newClient(ctxRec.APIURL, ctxRec.Token);
        } catch (const std::exception&) {
            // A context whose address no longer reads: nothing to revoke it with.
        }
        if (c) revokeToken(app, *c, ctx, ctxRec.TokenID, "could not revoke the API token");
    }

    f.Remove(name);
    f.Save();
    app.Progress("Logged out of {} (context {} removed).", api::redactPassword(ctxRec.APIURL), util::quote(name));
}

}  // namespace

std::unique_ptr<cli::Command> newLogoutCmd(App& app) {
    auto o = std::make_shared<LogoutOptions>();
    auto c = std::make_unique<cli::Command>();
    c->Use = "logout";
    c->Short = "Remove the current context (and revoke the token zelk login created)";
    c->Args = cli::NoArgs();
    c->Flags().BoolVar(&o->keepToken, "keep-token", "", false,
                       "do not revoke the API token created by zelk login --with-password");
    c->Run = [&app, o](cli::Command& cmd, const std::vector<std::string>&) { runLogout(cmd.Context(), app, *o); };
    return c;
}

}  // namespace zelk::cmd
