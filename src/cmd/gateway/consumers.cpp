// zelk gateway consumers and keys: who calls the gateways' routes, and the API keys they call
// with. A new or rotated key is printed once; no later answer carries it.
#include <chrono>
#include <tuple>

#include <fmt/format.h>

#include "api/client.hpp"
#include "api/gateways/consumers.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/errors.hpp"
#include "cmd/gateway/gateway.hpp"
#include "cmd/helpers.hpp"
#include "output/printer.hpp"
#include "projectfile/text.hpp"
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
        auto colon = item.find(':');
        std::string route = item.substr(0, colon);
        api::KeyScope scope{.RouteID = gateway ? resolveRoute(*gateway, route).ID : route};
        if (colon != std::string::npos) {
            std::string methods = item.substr(colon + 1);
            size_t start = 0;
            while (start <= methods.size()) {
                size_t comma = methods.find(',', start);
                if (comma == std::string::npos) comma = methods.size();
                std::string m =
                    projectfile::toUpperASCII(util::trimSpace(std::string_view(methods).substr(start, comma - start)));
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
    if (auto t = util::parseRFC3339(v)) return util::formatRFC3339(*t);
    if (auto t = util::parseDate(v)) return util::formatRFC3339(*t);
    try {
        return util::formatRFC3339(now + std::chrono::duration_cast<util::TimePoint::duration>(parseDays(v)));
    } catch (const Error&) {
    }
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
    int64_t minutes = std::chrono::duration_cast<std::chrono::minutes>(d).count();
    return minutes > 0 ? minutes : 1;
}

std::string gatewayIDOf(std::stop_token ctx, const api::Client& client, const std::string& ref) {
    return ref.empty() ? "" : resolveGateway(ctx, client, ref).ID;
}

void printKeyOnce(App& app, const api::APIKey& key, const std::string& report) {
    app.Printer().Print(key, [&](output::TableWriter& t) {
        t.Note(key.Key);
        t.Note("");
        t.Note(report);
    });
}

void runConsumersList(std::stop_token ctx, App& app, const std::string& gatewayRef) {
    auto client = app.Client();
    auto consumers = api::ListAPIConsumers(*client, ctx, gatewayIDOf(ctx, *client, gatewayRef));
    app.Printer().Print(consumers, [&](output::TableWriter& t) {
        t.Header("ID", "NAME", "SCOPE", "EXTERNAL ID", "PLAN", "KEYS", "STATUS");
        for (const auto& c : consumers)
            t.Row(c.ID, c.Name, c.Scope, output::Dash(c.ExternalID), c.Plan ? c.Plan->Name : "-",
                  c.Keys ? fmt::format("{}/{}", c.Keys->Active, c.Keys->Total) : "-", c.Status);
    });
}

struct ConsumerOptions {
    std::string gateway, name, email, externalID, jwtSubject, plan, status;
};

void runConsumersCreate(std::stop_token ctx, App& app, const ConsumerOptions& o, const std::string& name) {
    auto client = app.Client();
    api::APIConsumerInput in{.GatewayID = gatewayIDOf(ctx, *client, o.gateway),
                             .Name = name,
                             .Email = o.email,
                             .ExternalID = o.externalID,
                             .JWTSubject = o.jwtSubject,
                             .PlanID = o.plan};
    auto c = api::CreateAPIConsumer(*client, ctx, in);
    app.Printer().Print(c, [&](output::TableWriter& t) {
        t.Note("Consumer {} ({}) created. `zelk gateway keys create {} --name …` gives it a key.", c.Name, c.ID, c.ID);
    });
}

void runConsumersUpdate(cli::Command& cmd, App& app, const ConsumerOptions& o, const std::string& id) {
    // Only the flags given are sent; an empty value clears the member (null), except the name
    // and the status, which are sent as they are.
    Json body = Json::object();
    for (auto [flag, key, value, clears] :
         {std::tuple{"name", "name", &o.name, false}, std::tuple{"email", "email", &o.email, true},
          std::tuple{"external-id", "external_id", &o.externalID, true},
          std::tuple{"jwt-subject", "jwt_subject", &o.jwtSubject, true},
          std::tuple{"plan", "plan_id", &o.plan, true}, std::tuple{"status", "status", &o.status, false}}) {
        if (!cmd.Changed(flag)) continue;
        if (clears && value->empty()) body[key] = nullptr;
        else body[key] = *value;
    }
    if (body.empty()) throw usageError("nothing to change");
    if (body.contains("status") && o.status != "active" && o.status != "suspended")
        throw usageError("--status must be active or suspended");
    auto ctx = cmd.Context();
    auto client = app.Client();
    auto c = api::UpdateAPIConsumer(*client, ctx, id, body);
    app.Printer().Print(c, [&](output::TableWriter& t) { t.Note("Consumer {} updated ({}).", c.Name, c.Status); });
}

void runConsumersRemove(std::stop_token ctx, App& app, bool yes, const std::string& id) {
    app.confirm(fmt::format("Delete consumer {} and all its keys?", id), yes);
    auto client = app.Client();
    api::DeleteAPIConsumer(*client, ctx, id);
    app.Printer().Print(Json{{"deleted", id}}, [&](output::TableWriter& t) { t.Note("Consumer {} deleted.", id); });
}

void runKeysList(std::stop_token ctx, App& app, const std::string& consumerID) {
    auto client = app.Client();
    auto keys = api::ListAPIKeys(*client, ctx, consumerID);
    app.Printer().Print(keys, [&](output::TableWriter& t) {
        t.Header("ID", "NAME", "PREFIX", "ROUTES", "STATUS", "EXPIRES", "LAST USED");
        for (const auto& k : keys)
            t.Row(k.ID, k.Name, k.Prefix + "…", k.Scopes.empty() ? "all" : std::to_string(k.Scopes.size()), k.Status,
                  output::Dash(k.ExpiresAt), output::Dash(k.LastUsedAt));
    });
}

struct KeyCreateOptions {
    std::string name, gateway, plan, expires;
    std::vector<std::string> routes;
};

void runKeysCreate(std::stop_token ctx, App& app, const KeyCreateOptions& o, const std::string& consumerID) {
    if (o.name.empty()) throw usageError("--name is required");
    std::string expires = expiryArg(o.expires, app.Now());
    auto client = app.Client();
    std::optional<api::Gateway> gateway;
    if (!o.gateway.empty()) gateway = resolveGateway(ctx, *client, o.gateway);
    api::APIKeyInput in{.Name = o.name,
                        .Scopes = parseScopes(o.routes, gateway ? &*gateway : nullptr),
                        .PlanID = o.plan,
                        .ExpiresAt = expires};
    auto key = api::CreateAPIKey(*client, ctx, consumerID, in);
    printKeyOnce(app, key,
                 fmt::format("Key {} ({}) created. It is shown this once: give it to the consumer now.", key.Name,
                             key.ID));
}

void runKeysRotate(std::stop_token ctx, App& app, const std::string& overlap, const std::string& id) {
    auto minutes = overlapMinutes(overlap);
    auto client = app.Client();
    auto key = api::RotateAPIKey(*client, ctx, id, minutes);
    printKeyOnce(app, key,
                 fmt::format("New key {} replaces {}. It is shown this once: give it to the consumer now.", key.ID,
                             key.RotatedFrom));
}

void runKeysRevoke(std::stop_token ctx, App& app, bool yes, const std::string& id) {
    app.confirm(fmt::format("Revoke key {}? It cannot be undone", id), yes);
    auto client = app.Client();
    auto key = api::RevokeAPIKey(*client, ctx, id);
    app.Printer().Print(key, [&](output::TableWriter& t) { t.Note("Key {}… ({}) revoked.", key.Prefix, key.ID); });
}

std::unique_ptr<cli::Command> leaf(const std::string& use, const std::string& short_, cli::ArgsFunc args) {
    auto c = std::make_unique<cli::Command>();
    c->Use = use;
    c->Short = short_;
    c->Args = std::move(args);
    return c;
}

}  // namespace

std::unique_ptr<cli::Command> newGatewayConsumersCmd(App& app) {
    auto group = leaf("consumers", "Consumers of the API: who gets keys and plans", nullptr);
    group->Aliases = {"consumer"};

    auto lo = std::make_shared<std::string>();
    auto ls = leaf("ls", "List consumers (--gateway: the gateway's and the organization's)", cli::NoArgs());
    ls->Aliases = {"list"};
    ls->Flags().StringVar(lo.get(), "gateway", "", "", "gateway (id, region or host)");
    auto list = [&app, lo](cli::Command& cmd, const std::vector<std::string>&) {
        runConsumersList(cmd.Context(), app, *lo);
    };
    ls->Run = list;
    group->Run = list;
    copyFlags(*group, *ls);
    group->AddCommand(std::move(ls));

    auto co = std::make_shared<ConsumerOptions>();
    auto create = leaf("create NAME", "Create a consumer of a gateway (or, without --gateway, of the organization)",
                       cli::ExactArgs(1));
    create->Example =
        "  zelk gateway consumers create acme --gateway eu-1 --external-id CUST-1042 --plan plan_pro\n"
        "  zelk gateway consumers create partner-app --jwt-subject partner-app";
    auto& cf = create->Flags();
    cf.StringVar(&co->gateway, "gateway", "", "", "the consumer's gateway (id, region or host)");
    cf.StringVar(&co->email, "email", "", "", "contact e-mail");
    cf.StringVar(&co->externalID, "external-id", "", "", "customer number of your invoicing system");
    cf.StringVar(&co->jwtSubject, "jwt-subject", "", "", "JWT routes: the claim value that names this consumer");
    cf.StringVar(&co->plan, "plan", "", "", "plan id");
    create->Run = [&app, co](cli::Command& cmd, const std::vector<std::string>& args) {
        runConsumersCreate(cmd.Context(), app, *co, args[0]);
    };
    group->AddCommand(std::move(create));

    auto uo = std::make_shared<ConsumerOptions>();
    auto update = leaf("update CONSUMER", "Change a consumer: name, contact, external id, JWT subject, plan, status",
                       cli::ExactArgs(1));
    update->Example =
        "  zelk gateway consumers update con_123 --plan plan_enterprise\n"
        "  zelk gateway consumers update con_123 --status suspended";
    auto& uf = update->Flags();
    uf.StringVar(&uo->name, "name", "", "", "new name");
    uf.StringVar(&uo->email, "email", "", "", "contact e-mail (\"\" clears it)");
    uf.StringVar(&uo->externalID, "external-id", "", "", "customer number (\"\" clears it)");
    uf.StringVar(&uo->jwtSubject, "jwt-subject", "", "", "JWT subject (\"\" clears it)");
    uf.StringVar(&uo->plan, "plan", "", "", "plan id (\"\" removes the plan)");
    uf.StringVar(&uo->status, "status", "", "", "active or suspended (suspended: every key answers 403)");
    update->Run = [&app, uo](cli::Command& cmd, const std::vector<std::string>& args) {
        runConsumersUpdate(cmd, app, *uo, args[0]);
    };
    group->AddCommand(std::move(update));

    auto yes = std::make_shared<bool>(false);
    auto rm = leaf("rm CONSUMER", "Delete a consumer and its keys (its usage stays in the reports)", cli::ExactArgs(1));
    rm->Aliases = {"delete"};
    rm->Flags().BoolVar(yes.get(), "yes", "y", false, "do not ask");
    rm->Run = [&app, yes](cli::Command& cmd, const std::vector<std::string>& args) {
        runConsumersRemove(cmd.Context(), app, *yes, args[0]);
    };
    group->AddCommand(std::move(rm));
    return group;
}

std::unique_ptr<cli::Command> newGatewayKeysCmd(App& app) {
    auto group = leaf("keys", "API keys of consumers: create (shown once), rotate, revoke", nullptr);
    group->Aliases = {"key"};

    auto ls = leaf("ls CONSUMER", "List a consumer's keys (never the keys themselves)", cli::ExactArgs(1));
    ls->Aliases = {"list"};
    ls->Run = [&app](cli::Command& cmd, const std::vector<std::string>& args) {
        runKeysList(cmd.Context(), app, args[0]);
    };
    group->AddCommand(std::move(ls));

    auto ko = std::make_shared<KeyCreateOptions>();
    auto create = leaf("create CONSUMER", "Create a key; it is printed once — hand it to the consumer", cli::ExactArgs(1));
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
    auto rotate = leaf("rotate KEY", "Replace a key; the old one keeps working for --overlap", cli::ExactArgs(1));
    rotate->Example =
        "  zelk gateway keys rotate key_123\n"
        "  zelk gateway keys rotate key_123 --overlap 0   # the old key stops at once";
    rotate->Flags().StringVar(overlap.get(), "overlap", "", "",
                              "how long the old key keeps working (default 24h; 0: revoked now)");
    rotate->Run = [&app, overlap](cli::Command& cmd, const std::vector<std::string>& args) {
        runKeysRotate(cmd.Context(), app, *overlap, args[0]);
    };
    group->AddCommand(std::move(rotate));

    auto yes = std::make_shared<bool>(false);
    auto revoke = leaf("revoke KEY", "Revoke a key: the gateway refuses it within seconds (cannot be undone)",
                       cli::ExactArgs(1));
    revoke->Flags().BoolVar(yes.get(), "yes", "y", false, "do not ask");
    revoke->Run = [&app, yes](cli::Command& cmd, const std::vector<std::string>& args) {
        runKeysRevoke(cmd.Context(), app, *yes, args[0]);
    };
    group->AddCommand(std::move(revoke));
    return group;
}

}  // namespace zelk::cmd
