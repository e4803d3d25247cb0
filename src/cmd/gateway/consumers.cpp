// zelk gateway consumers: who calls the gateways' routes, listed, created, changed and removed.
#include <tuple>

#include <fmt/format.h>

#include "api/client.hpp"
#include "api/gateways/consumers.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/gateway/gateway.hpp"
#include "cmd/helpers/helpers.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

// Lists, creates, changes and deletes API consumers and builds the command group for them.
// Handlers read their flags from shared objects, call the API and print the result. List and
// create first turn an optional gateway reference into an id, while update and remove pass the
// consumer's id on as typed. Update sends a partial JSON body, so it needs the parsed command
// itself to tell a flag that was left out from one given as empty.
std::string gatewayIDOf(std::stop_token ctx, const api::Client& client, const std::string& ref) {
    // An empty reference stays an empty id and costs no request; it stands for no particular
    // gateway. Otherwise resolveGateway finds the id or throws a usage error.
    return ref.empty() ? "" : resolveGateway(ctx, client, ref).ID;
}

void runConsumersList(std::stop_token ctx, App& app, const std::string& gatewayRef) {
    auto client = app.Client();
    auto consumers = api::ListAPIConsumers(*client, ctx, gatewayIDOf(ctx, *client, gatewayRef));
    app.Printer().Print(consumers, [&](output::TableWriter& t) {
        t.Header("ID", "NAME", "SCOPE", "EXTERNAL ID", "PLAN", "KEYS", "STATUS");
        // Plan and key counts may be absent and then show as "-". With 2 active keys of 5 the KEYS
        // column reads 2/5.
        for (const auto& c : consumers)
            t.Row(c.ID, c.Name, c.Scope, output::Dash(c.ExternalID), c.Plan ? c.Plan->Name : "-",
                  c.Keys ? fmt::format("{}/{}", c.Keys->Active, c.Keys->Total) : "-", c.Status);
    });
}

// Flag targets for both create and update, each with its own instance. Create takes the name as an
// argument and binds neither name nor status; update binds everything but the gateway.
struct ConsumerOptions {
    std::string gateway, name, email, externalID, jwtSubject, plan, status;
};

void runConsumersCreate(std::stop_token ctx, App& app, const ConsumerOptions& o, const std::string& name) {
    auto client = app.Client();
    // The name comes from the positional argument, not from o.name, which create leaves empty.
    // Designated initializers have to follow the order in which the struct declares its members,
    // so keep that order when adding one.
    api::APIConsumerInput in{.GatewayID = gatewayIDOf(ctx, *client, o.gateway),
                             .Name = name,
                             .Email = o.email,
                             .ExternalID = o.externalID,
                             .JWTSubject = o.jwtSubject,
                             .PlanID = o.plan};
    auto c = api::CreateAPIConsumer(*client, ctx, in);
    app.Printer().Print(c, [&](output::TableWriter& t) {
        t.Note("Consumer {} ({}) created. {} gives it a key.", c.Name, c.ID,
               shellJoinQuoted({"zelk", "gateway", "keys", "create", outside(c.ID), "--name", placeholder("…")}));
    });
}

// Builds the body from the flags and checks it before a client is created, so both usage errors
// come without a request.
void runConsumersUpdate(cli::Command& cmd, App& app, const ConsumerOptions& o, const std::string& id) {
    // Only the flags given are sent; an empty value clears the member (null), except the name
    // and the status, which are sent as they are.
    Json body = Json::object();
    // Each row holds the flag, its JSON key, the option's address and whether empty means null.
    // Flag and key can differ: `--plan plan_pro` sends {"plan_id": "plan_pro"} and `--plan ""`
    // sends {"plan_id": null}. A new flag needs a row here as well as its binding in the
    // constructor.
    for (auto [flag, key, value, clears] :
         {std::tuple{"name", "name", &o.name, false}, std::tuple{"email", "email", &o.email, true},
          std::tuple{"external-id", "external_id", &o.externalID, true},
          std::tuple{"jwt-subject", "jwt_subject", &o.jwtSubject, true},
          std::tuple{"plan", "plan_id", &o.plan, true}, std::tuple{"status", "status", &o.status, false}}) {
        // The options default to empty strings, so the value alone can't show whether a flag was
        // given. Without this test, changing only the name would also clear the e-mail, external
        // id, JWT subject and plan.
        if (!cmd.Changed(flag)) continue;
        if (clears && value->empty()) body[key] = nullptr;
        else body[key] = *value;
    }
    if (body.empty()) throw usageError("nothing to change");
    // Asks the body, not o.status, because the option is also empty when the flag is absent. An
    // explicit `--status ""` is in the body and is refused here.
    if (body.contains("status") && o.status != "active" && o.status != "suspended")
        throw usageError("--status must be active or suspended");
    auto ctx = cmd.Context();
    auto client = app.Client();
    auto c = api::UpdateAPIConsumer(*client, ctx, id, body);
    app.Printer().Print(c, [&](output::TableWriter& t) { t.Note("Consumer {} updated ({}).", c.Name, c.Status); });
}

void runConsumersRemove(std::stop_token ctx, App& app, bool yes, const std::string& id) {
    // The question comes before the client is created and names the consumer as the user typed it;
    // the --yes value goes along.
    app.confirm(fmt::format("Delete consumer {} and all its keys?", id), yes);
    auto client = app.Client();
    api::DeleteAPIConsumer(*client, ctx, id);
    // The inner pair makes this an object, {"deleted": id}, rather than an array.
    app.Printer().Print(Json{{"deleted", id}}, [&](output::TableWriter& t) { t.Note("Consumer {} deleted.", id); });
}

}  // namespace

std::unique_ptr<cli::Command> newGatewayConsumersCmd(App& app) {
    auto group = gatewayLeaf("consumers", "Consumers of the API: who gets keys and plans", nullptr);
    group->Aliases = {"consumer"};

    // Holds the --gateway value for both `consumers` and `consumers ls`, whose handlers share it.
    auto lo = std::make_shared<std::string>();
    auto ls = gatewayLeaf("ls", "List consumers (--gateway: the gateway's and the organization's)", cli::NoArgs());
    ls->Aliases = {"list"};
    ls->Flags().StringVar(lo.get(), "gateway", "", "", "gateway (id, region or host)");
    auto list = [&app, lo](cli::Command& cmd, const std::vector<std::string>&) {
        runConsumersList(cmd.Context(), app, *lo);
    };
    ls->Run = list;
    group->Run = list;
    // Gives the group the flags of ls, so `zelk gateway consumers --gateway eu-1` lists as well.
    // This has to come before the next line, which moves ls away and leaves the pointer null.
    copyFlags(*group, *ls);
    group->AddCommand(std::move(ls));

    auto co = std::make_shared<ConsumerOptions>();
    auto create = gatewayLeaf("create NAME", "Create a consumer of a gateway (or, without --gateway, of the organization)",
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

    // A separate object from create's, so defaults and values of one command don't reach the
    // other.
    auto uo = std::make_shared<ConsumerOptions>();
    auto update = gatewayLeaf("update CONSUMER", "Change a consumer: name, contact, external id, JWT subject, plan, status",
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
    // Passes the command rather than just its context, since runConsumersUpdate asks it which
    // flags were given.
    update->Run = [&app, uo](cli::Command& cmd, const std::vector<std::string>& args) {
        runConsumersUpdate(cmd, app, *uo, args[0]);
    };
    group->AddCommand(std::move(update));

    auto yes = std::make_shared<bool>(false);
    auto rm = gatewayLeaf("rm CONSUMER", "Delete a consumer and its keys (its usage stays in the reports)", cli::ExactArgs(1));
    rm->Aliases = {"delete"};
    rm->Flags().BoolVar(yes.get(), "yes", "y", false, "do not ask");
    rm->Run = [&app, yes](cli::Command& cmd, const std::vector<std::string>& args) {
        runConsumersRemove(cmd.Context(), app, *yes, args[0]);
    };
    group->AddCommand(std::move(rm));
    return group;
}

}  // namespace zelk::cmd
