// The App's road to the contexts file and the API client.
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/helpers/helpers.hpp"
#include "api/client.hpp"
#include "api/redact.hpp"
#include "config/config.hpp"
#include "util/gotext.hpp"
#include "util/timefmt.hpp"

namespace zelk::cmd {

config::File& App::Config() {
    // Stored only on success, so a later call tries again.
    if (!cfg_) cfg_ = std::make_shared<config::File>(config::Load());
    return *cfg_;
}

// Builds the client on the first successful call and hands out the same one afterwards, so a later
// change to ContextName, HTTPClient or Debug does not reach it. A context that lacks either the
// address or the token counts as not logged in; client_ then stays empty and the next call
// resolves again.
std::shared_ptr<api::Client> App::Client() {
    if (client_) return client_;
    config::Resolved r = Config().Resolve(ContextName);
    if (r.APIURL.empty() || r.Token.empty()) throw SentinelError(errNotLoggedIn);
    client_ = newClient(r.APIURL, r.Token);
    return client_;
}

std::shared_ptr<api::Client> App::newClient(const std::string& apiURL, const std::string& token) {
    api::Options o;
    o.APIURL = apiURL;
    o.Token = token;
    o.HTTPClient = HTTPClient;
    o.UserAgent = userAgent();
    // Err is taken as it stands now: a client built before Err is rebound keeps the earlier
    // stream.
    o.Debug = Debug ? Err : nullptr;
    o.Retries = 0;
    return std::make_shared<api::Client>(api::New(std::move(o)));
}

// Works from the contexts file alone, without building a client. An unreadable file or unknown
// context gives nullopt, as a token still valid does, so callers cannot tell these apart.
std::optional<std::pair<std::string, config::Context>> App::expiredLoginToken() {
    try {
        config::Resolved r = Config().Resolve(ContextName);
        auto ctx = r.LoginToken();
        if (ctx && ctx->TokenExpired(std::chrono::system_clock::now())) return std::make_pair(r.Name, *ctx);
    } catch (const std::exception&) {
        // No readable file or no such context: nothing to hint at.
    }
    return std::nullopt;
}

std::string expiredTokenHint(App& app) {
    auto expired = app.expiredLoginToken();
    if (!expired) return "";
    const auto& [name, ctx] = *expired;
    return "The API token of context " + util::quote(name) + " expired on " +
           util::formatRFC3339Local(*ctx.TokenExpiresAt) + ": log in again (" + shellJoin({"zelk", "login", outside(api::redactPassword(ctx.APIURL)), "--with-password"}) + ").";
}

}  // namespace zelk::cmd
