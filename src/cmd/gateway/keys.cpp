// zelk gateway keys: the API keys consumers call with. A new or rotated key is printed once;
// no later answer carries it.
#include <chrono>

#include <fmt/format.h>

#include "api/client.hpp"
#include "api/gateways/consumers.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/gateway/gateway.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/helpers/printed_credential.hpp"
#include "output/printer.hpp"
#include "util/gotext.hpp"
#include "util/json.hpp"
#include "util/text.hpp"
#include "util/timefmt.hpp"

namespace zelk::cmd {

namespace {

// Route items ROUTE[:METHOD,…] as key scopes; with a gateway the route part is looked up
// among its routes, otherwise it is taken as the route's id.
std::vector<api::KeyScope> parseScopes(const std::vector<std::string>& items, const api::Gateway* gateway) {
    std::vector<api::KeyScope> scopes;
    for (const auto& item : items) {
        // The first colon splits the item: "/orders:get,post" gives the route "/orders" and the
        // methods GET and POST. Without a colon, find returns npos and substr takes the whole item
        // as the route.
        auto colon = item.find(':');
        std::string route = item.substr(0, colon);
        // Without a gateway the text goes out just as typed, so a path is turned into a route id
        // only when a gateway was given.
        api::KeyScope scope{.RouteID = gateway ? resolveRoute(*gateway, route).ID : route};
        if (colon != std::string::npos) {
            std::string methods = item.substr(colon + 1);
            size_t start = 0;
            // Each pass takes the piece up to the next comma or the end. For "get,post" start goes
            // 0, 4, 9, and 9 is past the size of 8, so the loop ends; the last piece leaves start
            // at size + 1.
            while (start <= methods.size()) {
                size_t comma = methods.find(',', start);
                if (comma == std::string::npos) comma = methods.size();
                std::string m =
                    util::asciiUpper(util::trimSpace(std::string_view(methods).substr(start, comma - start)));
                // Pieces are trimmed and empty ones dropped, so "get, ,post," gives just GET and
                // POST.
                if (!m.empty()) scope.Methods.push_back(std::move(m));
                start = comma + 1;
            }
        }
        scopes.push_back(std::move(scope));
    }
    return scopes;
}

// The expiry of a key as an RFC 3339 time in UTC: a time, a date (midnight UTC) or a duration
// forward from now; empty for none.
std::string expiryArg(const std::string& text, util::TimePoint now) {
    std::string v(util::trimSpace(text));
    if (v.empty()) return "";
    // The forms are tried in a fixed order and the first that parses wins: full time, then date,
    // then duration. Only the last one uses `now`.
    if (auto t = util::parseRFC3339(v)) return util::formatRFC3339(*t);
    if (auto t = util::parseDate(v)) return util::formatRFC3339(*t);
    try {
        // The cast brings the duration to the tick of TimePoint, so the sum stays a TimePoint.
        // With `now` at 2026-10-01 12:00 UTC, "90d" gives 2026-12-30 12:00 UTC.
        return util::formatRFC3339(now + std::chrono::duration_cast<util::TimePoint::duration>(parseDays(v)));
    } catch (const Error&) {
    }
    // Reached only when all three forms failed. The Error of parseDays is dropped so that the
    // message names the flag and the forms it takes.
    throw usageErrorf("--expires {} is neither a time (2027-01-01) nor a duration (90d)", util::quote(v));
}

// The minutes the old key keeps working: none for an empty text (the server's default), 0 for
// "0". A shorter overlap than a minute counts as one, so that only "0" revokes at once.
std::optional<int64_t> overlapMinutes(const std::string& text) {
    if (text.empty()) return std::nullopt;
    if (text == "0") return 0;
    Duration d;
    try {
        d = parseDays(text);
    } catch (const Error&) {
        throw usageErrorf("--overlap {} is not a duration (30m, 24h, 7d or 0)", util::quote(text));
    }
    // The cast cuts off toward zero: 24 hours give 1440, 90 seconds give 1, and 30 seconds give 0,
    // which the next line raises to 1.
    int64_t minutes = std::chrono::duration_cast<std::chrono::minutes>(d).count();
    return minutes > 0 ? minutes : 1;
}

// The key is shown once: should printing it fail, the error names the key made (`done`), so
// it can be revoked.
void printKeyOnce(App& app, const api::APIKey& key, const std::string& done, const std::string& report) {
    // The check stands inside the callback and before Print, so a failure there is handled like a
    // failed print, and happens before the key has gone to the printer.
    printDone(app, done, [&] {
        checkPrintedCredential("an API key", key.Key);
        app.Printer().Print(key, [&](output::TableWriter& t) {
            // The key stands alone on its line, with an empty note before the report, so that it
            // can be copied whole.
            t.Note(key.Key);
            t.Note("");
            t.Note(report);
        });
    });
}

void runKeysList(std::stop_token ctx, App& app, const std::string& consumerID) {
    auto client = app.Client();
    auto keys = api::ListAPIKeys(*client, ctx, consumerID);
    app.Printer().Print(keys, [&](output::TableWriter& t) {
        t.Header("ID", "NAME", "PREFIX", "ROUTES", "STATUS", "EXPIRES", "LAST USED");
        // Only the prefix of a key is shown, with an ellipsis. An empty scope list is shown as
        // "all"; otherwise the cell is the number of scopes, not their routes.
        for (const auto& k : keys)
            t.Row(k.ID, k.Name, k.Prefix + "…", k.Scopes.empty() ? "all" : std::to_string(k.Scopes.size()), k.Status,
                  output::Dash(k.ExpiresAt), output::Dash(k.LastUsedAt));
    });
}

// Filled through pointers that newGatewayKeysCmd binds to the flags. An empty gateway means that
// no gateway is looked up and the routes are taken as ids.
struct KeyCreateOptions {
    std::string name, gateway, plan, expires;
    std::vector<std::string> routes;
};

// Checks the name and the expiry before any request, then resolves the gateway and the scopes, and
// creates the key last, so bad input throws before a key exists.
void runKeysCreate(std::stop_token ctx, App& app, const KeyCreateOptions& o, const std::string& consumerID) {
    if (o.name.empty()) throw usageError("--name is required");
    std::string expires = expiryArg(o.expires, app.Now());
    auto client = app.Client();
    // Holds the gateway for as long as parseScopes reads it through the pointer below; empty, it
    // becomes a null pointer.
    std::optional<api::Gateway> gateway;
    if (!o.gateway.empty()) gateway = resolveGateway(ctx, *client, o.gateway);
    api::APIKeyInput in{.Name = o.name,
                        .Scopes = parseScopes(o.routes, gateway ? &*gateway : nullptr),
                        .PlanID = o.plan,
                        .ExpiresAt = expires};
    // From here on the key exists and its text is only in this answer, so what follows must go
    // through printKeyOnce.
    auto key = api::CreateAPIKey(*client, ctx, consumerID, in);
    printKeyOnce(app, key, fmt::format("key {} was created (id {})", util::quote(key.Name), key.ID),
                 fmt::format("Key {} ({}) created. It is shown this once: give it to the consumer now.", key.Name,
                             key.ID));
}

// The overlap is parsed first, so a bad value throws before the key is replaced. An empty optional
// and 0 are different requests and must not be merged.
void runKeysRotate(std::stop_token ctx, App& app, const std::string& overlap, const std::string& id) {
    auto minutes = overlapMinutes(overlap);
    auto client = app.Client();
    auto key = api::RotateAPIKey(*client, ctx, id, minutes);
    printKeyOnce(app, key,
                 fmt::format("key {} was created (id {}){}", util::quote(key.Name), key.ID,
                             key.RotatedFrom.empty() ? "" : " to replace " + key.RotatedFrom),
                 fmt::format("New key {} replaces {}. It is shown this once: give it to the consumer now.", key.ID,
                             key.RotatedFrom));
}

// The result of confirm is not read, so a refusal can stop the revocation only by an exception; it
// has to stay ahead of the request.
void runKeysRevoke(std::stop_token ctx, App& app, bool yes, const std::string& id) {
    app.confirm(fmt::format("Revoke key {}? It cannot be undone", id), yes);
    auto client = app.Client();
    auto key = api::RevokeAPIKey(*client, ctx, id);
    app.Printer().Print(key, [&](output::TableWriter& t) { t.Note("Key {}… ({}) revoked.", key.Prefix, key.ID); });
}

}  // namespace

// Builds the group and its four commands. Each Run callback holds `app` by reference, so the App
// must outlive the command tree.
std::unique_ptr<cli::Command> newGatewayKeysCmd(App& app) {
    auto group = gatewayLeaf("keys", "API keys of consumers: create (shown once), rotate, revoke", nullptr);
    group->Aliases = {"key"};

    auto ls = gatewayLeaf("ls CONSUMER", "List a consumer's keys (never the keys themselves)", cli::ExactArgs(1));
    ls->Aliases = {"list"};
    ls->Run = [&app](cli::Command& cmd, const std::vector<std::string>& args) {
        runKeysList(cmd.Context(), app, args[0]);
    };
    group->AddCommand(std::move(ls));

    // The flags write through raw pointers into this object and Run reads it later. The shared
    // pointer captured by Run keeps it alive after this function returns.
    auto ko = std::make_shared<KeyCreateOptions>();
    auto create = gatewayLeaf("create CONSUMER", "Create a key; it is printed once — hand it to the consumer", cli::ExactArgs(1));
    create->Long =
        "--route limits the key to a route (id, or path with --gateway), optionally to methods:\n"
        "--route /orders:GET,POST. Without --route the key opens every route the consumer may call.";
    create->Example =
        "  zelk gateway keys create con_123 --name production\n"
        "  zelk gateway keys create con_123 --name reports --gateway eu-1 --route /reports:GET --expires 90d";
    auto& kf = create->Flags();
    kf.StringVar(&ko->name, "name", "", "", "name of the key (required)");
    kf.StringArrayVar(&ko->routes, "route", "", {}, "only this route: ROUTE[:METHOD,…] (repeatable)");
    kf.StringVar(&ko->gateway, "gateway", "", "", "gateway the --route paths belong to (id, region or host)");
    kf.StringVar(&ko->plan, "plan", "", "", "a plan of the key's own (plan id)");
    kf.StringVar(&ko->expires, "expires", "", "", "expiry: RFC 3339, a date or a duration (90d)");
    create->Run = [&app, ko](cli::Command& cmd, const std::vector<std::string>& args) {
        runKeysCreate(cmd.Context(), app, *ko, args[0]);
    };
    group->AddCommand(std::move(create));

    auto overlap = std::make_shared<std::string>();
    auto rotate = gatewayLeaf("rotate KEY", "Replace a key; the old one keeps working for --overlap", cli::ExactArgs(1));
    rotate->Example =
        "  zelk gateway keys rotate key_123\n"
        "  zelk gateway keys rotate key_123 --overlap 0   # the old key stops at once";
    // The empty default is passed on as "not given", which leaves the length of the overlap to the
    // server; "0" is a value of its own.
    rotate->Flags().StringVar(overlap.get(), "overlap", "", "",
                              "how long the old key keeps working (default 24h; 0: revoked now)");
    rotate->Run = [&app, overlap](cli::Command& cmd, const std::vector<std::string>& args) {
        runKeysRotate(cmd.Context(), app, *overlap, args[0]);
    };
    group->AddCommand(std::move(rotate));

    auto yes = std::make_shared<bool>(false);
    auto revoke = gatewayLeaf("revoke KEY", "Revoke a key: the gateway refuses it within seconds (cannot be undone)",
                       cli::ExactArgs(1));
    revoke->Flags().BoolVar(yes.get(), "yes", "y", false, "do not ask");
    revoke->Run = [&app, yes](cli::Command& cmd, const std::vector<std::string>& args) {
        runKeysRevoke(cmd.Context(), app, *yes, args[0]);
    };
    group->AddCommand(std::move(revoke));
    return group;
}

}  // namespace zelk::cmd
