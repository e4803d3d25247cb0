// `zelk login`: connect the command line to an API as a named context, with a supplied token or
// one created after a password login.
#include "cmd/login.hpp"

#include <climits>
#include <cmath>

#include "api/auth/auth.hpp"
#include "platform/platform.hpp"
#include "api/client.hpp"
#include "api/errors.hpp"
#include "api/redact.hpp"
#include "api/permissions/permissions.hpp"
#include "api/wait.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/commands.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/helpers/helpers.hpp"
#include "config/config.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"
#include "util/text.hpp"
#include "util/timefmt.hpp"
#include "util/user_text.hpp"

namespace zelk::cmd {

using TimePoint = std::chrono::system_clock::time_point;

namespace {

using namespace std::chrono_literals;

// Clean-up requests after a failure still run when the command was interrupted, within this.
constexpr Duration kCleanupLimit = 30s;

struct LoginOptions {
    // Empty means the context is named after the API host.
    std::string name;
    bool tokenStdin = false;
    bool withPassword = false;
    std::string username;
    bool passwordStdin = false;
    std::string otp;
    std::string tokenName;
    // Kept as text because "0" and "never" are words of their own, and so that an error can quote
    // what was typed. runLogin parses it before anything else.
    std::string tokenTTL = "90d";
    // Which flags were typed, filled in by Run. The default in tokenTTL makes it impossible to
    // tell from the value alone whether --token-ttl was given.
    cli::GivenFlags given;
};

// What a password login created.
struct loginToken {
    // The secret itself, which becomes the context's Token.
    std::string plain;
    // Saved as the context's TokenID. A later login or logout needs it to revoke the token, and
    // its presence marks a token that login created.
    std::string id;
    std::string name;
    // Empty when the server reported no expiry.
    std::optional<TimePoint> expiresAt;
};

using util::trimmed;

// Failure is only a warning, since by then the outcome of the login is decided elsewhere: either
// the API token exists or its own error is about to be thrown.
void endSession(App& app, const api::Client& session, std::stop_token ctx) {
    try {
        api::Logout(session, ctx);
    } catch (const std::exception& e) {
        app.Warn("could not end the login session: {}", e.what());
    }
}

// Zero stands for a token without expiry, and loginWithPassword then sends no expiry at all. Case
// and surrounding blanks do not matter for the two words, so " Never " gives zero; other text goes
// to parseDays as typed.
Duration parseTokenTTL(const std::string& text) {
    std::string t = util::asciiLower(trimmed(text));
    if (t == "0" || t == "never") return Duration::zero();
    return parseDays(text);
}

std::string contextNameFor(const api::URL& u) {
    std::string host = u.Hostname();
    return host.empty() ? "default" : host;
}

}  // namespace

std::string defaultTokenName(std::string_view host) {
    // The program's own label, not the user's text: a host name that is not UTF-8 (the system
    // takes any bytes) still names the token, each stray byte as U+FFFD.
    return "zelk-cli@" + (host.empty() ? std::string("cli") : util::toValidUTF8(host));
}

// The deletion is authorised by the token inside the client passed in. That is the token being
// revoked itself in a logout or a failed login, and its successor when a login replaces an older
// one. Clean-up after a failure passes a stop token of its own, because the command's may already
// be stopped.
void revokeToken(App& app, const api::Client& c, std::stop_token ctx, const std::string& id,
                 const std::string& warning) {
    try {
        api::DeleteToken(c, ctx, id);
    } catch (const std::exception& e) {
        auto* a = api::firstAPIError(e);
        if (a && a->StatusCode == 404) return;
        app.Warn("{}: {}", warning, e.what());
    }
}

// Turns a lifetime into an instant in whole seconds. The flag and text serve only the error
// message. The range check has to come before the addition, which could otherwise overflow the
// clock's representation.
TimePoint expiryAfter(Duration d, const std::string& flag, const std::string& text) {
    TimePoint now = std::chrono::system_clock::now();
    // A year of margin keeps every later formatting of the instant inside the clock's range.
    auto room = std::chrono::duration_cast<Duration>(TimePoint::max() - now) - 24h * 366;
    if (d > room) throw usageErrorf("{}: invalid duration {}", flag, util::quote(text));
    return std::chrono::time_point_cast<std::chrono::seconds>(
        now + std::chrono::duration_cast<TimePoint::duration>(d));
}

std::string tokenExpiryLabel(std::optional<TimePoint> expiry, TimePoint now) {
    if (!expiry) return "never";
    std::string when = util::formatRFC3339Local(*expiry);
    if (now < *expiry) {
        // Rounded to the hour, halves away from zero.
        auto left = std::chrono::duration_cast<Duration>(*expiry - now);
        // The cast truncates, so adding half an hour first makes it round: 89 days 23h40m left
        // becomes 90 days 0h10m and then 2160 hours, while 1h29m becomes 1h59m and then 1 hour.
        auto hours = std::chrono::duration_cast<std::chrono::hours>(left + 30min);
        return when + " (in " + output::Duration(hours) + ")";
    }
    return "expired " + when;
}

// A token without scopes of its own is described by the number of the user's permissions, as the
// full list adds nothing there. A scoped token lists its keys, or a dash when it has none.
std::string scopeSummary(const api::Permissions& p) {
    if (!p.TokenScoped)
        return "Token scopes: all permissions of the user (" + std::to_string(p.Keys.size()) + ").";
    std::string keys;
    for (size_t i = 0; i < p.Keys.size(); i++) keys += (i ? ", " : "") + p.Keys[i];
    if (util::trimSpace(keys).empty()) keys = "-";
    return "Token scopes: " + keys + ".";
}

namespace {

// Sources in order: stdin when asked for, then ZELK_TOKEN, then a prompt. The variable therefore
// suppresses the prompt even at a terminal, and without a terminal a missing token is an error
// rather than a wait for input. None of the paths returns an empty token.
std::string readToken(App& app, bool tokenStdin) {
    if (tokenStdin) {
        std::string token = readTokenLine(app);
        if (token.empty()) throw usageErrorf("stdin held no token");
        return token;
    }
    if (std::string env = util::envText("ZELK_TOKEN"); !env.empty()) return env;
    if (app.interactive()) {
        std::string token = trimmed(readSecretAnswer(app, "API token: "));
        if (token.empty()) throw usageErrorf("no token entered");
        return token;
    }
    throw usageErrorf("no token: pipe it with --token-stdin or set ZELK_TOKEN");
}

// Trades a password for an API token in three steps: log in to get a session, create the token
// with that session, then end the session. The context keeps just the API token, so later commands
// do not depend on the session.
loginToken loginWithPassword(std::stop_token ctx, App& app, const api::Client& client,
                             const LoginOptions& o, Duration ttl) {
    std::string user = o.username;
    if (user.empty()) {
        if (!app.interactive()) throw usageErrorf("pass --username");
        user = app.readLine("User name or e-mail: ");
    }
    user = trimmed(user);
    if (user.empty()) throw usageErrorf("give the user name or e-mail address (--username)");

    std::string password;
    // Tested before the terminal check, so a piped password works in scripts and at a terminal
    // alike. The prompt is empty because nobody is typing an answer.
    if (o.passwordStdin) {
        app.claimStdin("--password-stdin");
        password = app.readLine("");
    } else if (!app.interactive()) {
        throw usageErrorf("pass --password-stdin in a non-interactive session");
    } else {
        password = readSecretAnswer(app, "Password: ");
    }

    api::LoginResult session;
    try {
        session = api::Login(client, ctx, user, password, o.otp);
    } catch (const SentinelError& e) {
        // Only the request for a second factor is handled here; other sentinel errors go on
        // unchanged. The code is asked for once, and a refusal of the second attempt ends the
        // login.
        if (e.which() != &api::ErrTwoFactorRequired) throw;
        if (!app.interactive()) throw usageErrorf("the account uses two-factor authentication: pass --otp");
        std::string code = trimmed(app.readLine("Two-factor code: "));
        session = api::Login(client, ctx, user, password, code);
    }
    // A separate client carrying the session's token, used for creating the API token and for
    // logging out.
    api::Client sessionClient = client.WithToken(session.Token);

    std::string name = o.tokenName;
    if (name.empty()) name = defaultTokenName(platform::hostName());
    std::optional<TimePoint> requested;
    // With a zero lifetime this stays empty, the request below carries no expiry, and the server
    // is asked for a token that does not run out.
    if (ttl > Duration::zero()) requested = expiryAfter(ttl, "--token-ttl", o.tokenTTL);

    api::CreateTokenInput in;
    in.Name = name;
    if (requested) in.ExpiresAt = util::formatRFC3339(*requested);
    api::CreatedToken created;
    // The session ends on every way out, also after Ctrl+C: its end gets a limit of its own. A
    // stop while the token is being made still takes the answer for a moment, so that the token
    // it names is revoked rather than left valid and unnamed.
    try {
        created = api::CreateToken(sessionClient.WithAnswerAfterStop(app.AnswerAfterStop, app.secondStop()), ctx, in);
    } catch (const std::exception& e) {
        // The server may hold a token the answer never named, one that may never expire.
        if (const auto lost = api::lostAfterSending(e))
            app.Warn("the API token {} {} created; once logged in, {} lists it and {} revokes it", util::quote(name),
                     lost->Did == api::Carried::Yes ? "was" : "may have been", shellJoinQuoted({"zelk", "tokens", "ls"}),
                     shellJoinQuoted({"zelk", "tokens", "rm", "ID"}));
        // The session is of no use without the token; do not leave it open.
        api::WaitClock clock({}, kCleanupLimit);
        endSession(app, sessionClient, clock.token());
        rethrow_wrapped("create an API token");
    }
    // The clock starts from an empty stop token, so an interrupt of the command does not cancel
    // the logout, while the limit keeps an unresponsive server from holding the command up.
    api::WaitClock clock({}, kCleanupLimit);
    endSession(app, sessionClient, clock.token());

    loginToken t{created.PlainToken, created.Token.ID.String(), name, std::nullopt};
    if (!created.Token.ExpiresAt.empty()) {
        // The server's expiry wins over the requested one, as it may have set another. The
        // requested instant fills in only when the answer names an expiry that does not parse.
        auto parsed = util::parseRFC3339(created.Token.ExpiresAt);
        t.expiresAt = parsed ? parsed : requested;
    }
    return t;
}

// Settles the options and the address, obtains a token, proves it with a request for the user, and
// only then saves the context. What follows the save, revoking the replaced token and reading the
// permissions, cannot undo the login.
void runLogin(std::stop_token ctx, App& app, const LoginOptions& o, const std::vector<std::string>& args) {
    Duration ttl;
    try {
        ttl = parseTokenTTL(o.tokenTTL);
    } catch (const std::exception& e) {
        throw usageErrorf("--token-ttl: {}", e.what());
    }
    if (o.given.Has("token-ttl") && !o.withPassword)
        throw usageErrorf("--token-ttl sets the lifetime of the API token --with-password creates");

    // An argument beats ZELK_API_URL, which beats the prompt. An empty variable counts as unset.
    std::string address;
    if (!args.empty()) address = args[0];
    else if (std::string env = util::envText("ZELK_API_URL"); !env.empty()) address = env;
    else if (app.interactive()) address = app.readLine("Zelk URL: ");
    else throw usageErrorf("give the API URL: zelk login https://zelk.example.com");

    api::URL url;
    try {
        url = api::NormalizeAPIURL(address);
    } catch (const std::exception& e) {
        throw usageError(e.what());
    }
    std::string name = o.name.empty() ? contextNameFor(url) : o.name;

    std::shared_ptr<api::Client> client = app.newClient(url.String(), "");
    // The address saved is the one the client reports, not the text typed. Dropping a trailing
    // slash gives one spelling, which the comparison with the previous context's address further
    // down relies on.
    std::string saveURL = client->ConsoleURL();
    if (!saveURL.empty() && saveURL.back() == '/') saveURL.pop_back();

    // Assembled apart from the config file, so nothing in the file changes before the token has
    // been accepted.
    config::Context next;
    next.APIURL = saveURL;
    std::optional<loginToken> created;
    if (o.withPassword) {
        created = loginWithPassword(ctx, app, *client, o, ttl);
        next.Token = created->plain;
        next.TokenID = created->id;
        next.TokenExpiresAt = created->expiresAt;
    } else {
        next.Token = readToken(app, o.tokenStdin);
    }
    api::Client authed = client->WithToken(next.Token);

    api::User user;
    // Declared outside the try because the closing message still needs the file's path. It points
    // at the app's own config object and owns nothing.
    config::File* file = nullptr;
    std::optional<config::Context> previous;
    try {
        try {
            // The check that the token works, and the source of the user name stored in the
            // context. Only an unauthorized answer is worded as a rejected token; a network
            // failure keeps its own message.
            user = api::Me(authed, ctx);
        } catch (const std::exception& e) {
            if (api::IsUnauthorized(e)) rethrow_wrapped("the API rejected the token");
            throw;
        }
        next.User = user.Username;

        file = &app.Config();
        // A copy, since Set is about to replace the entry. It serves to put the entry back if Save
        // fails and to find the older token afterwards.
        if (auto it = file->Contexts.find(name); it != file->Contexts.end()) previous = it->second;
        file->Set(name, next);
        try {
            file->Save();
        } catch (...) {
            // Keep the loaded file as it is on disk.
            if (previous) file->Contexts[name] = *previous;
            else file->Contexts.erase(name);
            throw;
        }
    } catch (...) {
        // A token this login created must not outlive a login that did not record it.
        if (created) {
            // The new token is used to delete itself, as the session that created it has already
            // ended. The fresh clock lets this run even when an interrupt caused the failure.
            api::WaitClock clock({}, kCleanupLimit);
            revokeToken(app, authed, clock.token(), created->id,
                        "could not revoke the API token " + util::quote(created->name) + " (id " +
                            created->id + ") that this login created");
        }
        throw;
    }

    TimePoint now = std::chrono::system_clock::now();
    // Comes after the save, so a login that fails leaves the older token in force. The addresses
    // must match because the request goes to the API just logged in to, which knows nothing of
    // another server's tokens. A token that was pasted has no saved id and is left alone, and an
    // expired one needs no revoking.
    if (previous && !previous->TokenID.empty() && previous->TokenID != next.TokenID &&
        previous->APIURL == next.APIURL && !previous->TokenExpired(now)) {
        revokeToken(app, authed, ctx, previous->TokenID,
                    "could not revoke the API token of the previous login (id " + previous->TokenID + ")");
    }

    std::optional<api::Permissions> perms;
    try {
        perms = api::GetPermissions(authed, ctx);
    } catch (const std::exception&) {
        // An older server, or no right to read them: the scope line is left out.
    }

    // Keys in sorted order, as a map prints.
    Json result = Json::object();
    // A password inside the address is hidden in output, here and in the messages below; the saved
    // context keeps the address as it is.
    result["api_url"] = api::redactPassword(saveURL);
    result["context"] = name;
    if (perms) result["permissions"] = *perms;
    // The token keys appear only for a token created by this login, and the expiry only if there
    // is one, so their absence carries meaning for scripts.
    if (created && created->expiresAt) result["token_expires_at"] = config::formatTimestamp(*created->expiresAt);
    if (created) result["token_name"] = created->name;
    result["user"] = user;

    const std::string done = fmt::format("logged in to {} as {} and saved the context {} in {}",
                                         api::redactPassword(saveURL), user.Username, util::quote(name), file->FilePath());
    printDone(app, done, [&] {
        app.Printer().Print(result, [&](output::TableWriter& t) {
            t.Note("Logged in to {} as {} (context {}, saved in {}).", api::redactPassword(saveURL), user.Username,
                   util::quote(name), file->FilePath());
            if (perms) t.Note(scopeSummary(*perms));
            if (created) {
                if (created->expiresAt)
                    t.Note("The API token {} expires {}; log in again then (--token-ttl sets its lifetime).",
                           util::quote(created->name), tokenExpiryLabel(created->expiresAt, now));
                else
                    t.Note("The API token {} does not expire (--token-ttl 0).", util::quote(created->name));
            }
        });
    });
}

}  // namespace

std::unique_ptr<cli::Command> newLoginCmd(App& app) {
    // The flags write through raw pointers into this object. Run's copy of the shared pointer
    // keeps it alive for as long as the command exists.
    auto o = std::make_shared<LoginOptions>();
    auto c = std::make_unique<cli::Command>();
    c->Use = "login [api-url]";
    c->Short = "Log in to a Zelk API and save it as a context";
    c->Long =
        "Log in to a Zelk API and save it as a context.\n"
        "\n"
        "The token is an API token from the web console (your account's API tokens): paste it\n"
        "at the prompt, or pipe it with --token-stdin.\n"
        "\n"
        "--with-password logs in with your user name or e-mail address (any letter case) and\n"
        "password and creates a dedicated API token for this machine. It expires after 90 days\n"
        "unless --token-ttl says otherwise (0: no expiry).\n"
        "\n"
        "The context is saved in the config file with 0600 permissions. Automated runs skip\n"
        "login and set ZELK_API_URL and ZELK_TOKEN.";
    c->Example =
        "  # paste the token at the prompt\n"
        "  zelk login https://zelk.example.com\n"
        "\n"
        "  # pipe the token\n"
        "  echo \"$ZELK_TOKEN\" | zelk login https://zelk.example.com --token-stdin\n"
        "\n"
        "  # log in with a password and create an API token\n"
        "  zelk login https://zelk.example.com --with-password --username alice\n"
        "  zelk login https://zelk.example.com --with-password --username alice@example.com --token-ttl 30d";
    c->Args = cli::MaximumNArgs(1);
    auto& f = c->Flags();
    f.StringVar(&o->name, "name", "", "", "context name (default: the API host)");
    f.BoolVar(&o->tokenStdin, "token-stdin", "", false, "read the API token from stdin");
    f.BoolVar(&o->withPassword, "with-password", "", false,
              "log in with user name or e-mail address and password and create an API token");
    f.StringVar(&o->username, "username", "", "", "user name or e-mail address for --with-password");
    f.BoolVar(&o->passwordStdin, "password-stdin", "", false, "read the password from stdin (--with-password)");
    f.StringVar(&o->otp, "otp", "", "", "two-factor code (--with-password)");
    f.StringVar(&o->tokenName, "token-name", "", "",
                "name of the API token --with-password creates (default: zelk-cli@<host>)");
    f.StringVar(&o->tokenTTL, "token-ttl", "", "90d",
                "lifetime of the API token --with-password creates, e.g. 90d or 720h; 0 or never: no expiry");
    c->Run = [&app, o](cli::Command& cmd, const std::vector<std::string>& args) {
        // Works on a copy so that recording the given flags does not alter the object the flags
        // are bound to.
        LoginOptions opts = *o;
        opts.given = cmd.Given();
        runLogin(cmd.Context(), app, opts, args);
    };
    return c;
}

}  // namespace zelk::cmd
