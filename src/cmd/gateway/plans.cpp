// zelk gateway plans: the rate limits and quotas that consumers and keys use.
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

// The values of the limit flags; each counts only when given.
struct limitFlags {
    // The zeros are only placeholders: runPlansCreate asks whether the flag was given, and a 0
    // that was given is refused.
    int64_t perSecond = 0, burst = 0, perMinute = 0, perDay = 0, perMonth = 0;
};

// The flags of `create`; the plan's name is not here, as it comes as the positional argument.
struct PlanCreateOptions {
    std::string gateway, description;
    limitFlags limits;
};

void runPlansList(std::stop_token ctx, App& app, const std::string& gatewayRef) {
    auto client = app.Client();
    // Without a reference no gateway is looked up and an empty id goes to the list call; with one,
    // the id, region or host is resolved to the gateway's id first.
    std::string gatewayID = gatewayRef.empty() ? "" : resolveGateway(ctx, *client, gatewayRef).ID;
    auto plans = api::ListAPIPlans(*client, ctx, gatewayID);
    app.Printer().Print(plans, [&](output::TableWriter& t) {
        t.Header("ID", "NAME", "SCOPE", "LIMITS");
        for (const auto& p : plans) t.Row(p.ID, p.Name, p.Scope, p.String());
    });
}

// Checks the limits before any request, then resolves the gateway and creates the plan, so a bad
// limit throws before a plan exists.
void runPlansCreate(cli::Command& cmd, App& app, const PlanCreateOptions& o, const std::string& name) {
    api::APIPlanInput in{.Name = name, .Description = o.description};
    const auto& l = o.limits;
    auto& limits = in.Limits;
    // Each tuple ties a flag name to its value and to the field it fills. The tuples are copied,
    // but the slot is a pointer, so the write reaches in.Limits. All five must have the same type
    // for the list to be deduced, so a new limit needs an int64_t value and the same field type.
    // The names must match those bound in newGatewayPlansCmd.
    for (auto [flag, value, slot] : {std::tuple{"per-second", l.perSecond, &limits.RatePerSecond},
                                     std::tuple{"burst", l.burst, &limits.Burst},
                                     std::tuple{"per-minute", l.perMinute, &limits.RatePerMinute},
                                     std::tuple{"per-day", l.perDay, &limits.QuotaPerDay},
                                     std::tuple{"per-month", l.perMonth, &limits.QuotaPerMonth}}) {
        // A limit whose flag was left out stays unset in the input instead of being sent as 0.
        if (!cmd.Changed(flag)) continue;
        // With --per-minute 0 the flag counts as given and the value is refused; --per-minute 1 is
        // the lowest that passes.
        if (value < 1) throw usageError("limits are at least 1");
        *slot = value;
    }
    // Runs after the loop, when both fields have their final values, so the order of the flags
    // does not matter: --burst 50 alone throws, --per-second 20 --burst 50 passes.
    if (limits.Burst && !limits.RatePerSecond) throw usageError("--burst needs --per-second");
    auto ctx = cmd.Context();
    auto client = app.Client();
    // Without --gateway the GatewayID is left as it was, which makes the plan one of the
    // organization.
    if (!o.gateway.empty()) in.GatewayID = resolveGateway(ctx, *client, o.gateway).ID;
    auto plan = api::CreateAPIPlan(*client, ctx, in);
    app.Printer().Print(plan, [&](output::TableWriter& t) {
        t.Note("Plan {} ({}): {}.", plan.Name, plan.ID, plan.String());
    });
}

// The result of confirm is not read, so only an exception from it keeps the plan from being
// deleted; it must come before the request.
void runPlansRemove(std::stop_token ctx, App& app, bool yes, const std::string& id) {
    app.confirm(fmt::format("Delete plan {}?", id), yes);
    auto client = app.Client();
    api::DeleteAPIPlan(*client, ctx, id);
    // The result of the delete call is not used, so a small object with the id is built here for
    // the printer.
    app.Printer().Print(Json{{"deleted", id}}, [&](output::TableWriter& t) { t.Note("Plan {} deleted.", id); });
}

}  // namespace

std::unique_ptr<cli::Command> newGatewayPlansCmd(App& app) {
    auto group = std::make_unique<cli::Command>();
    group->Use = "plans";
    group->Aliases = {"plan"};
    group->Short = "Plans: rate limits and quotas of consumers";

    // Shared by `plans` and `plans ls`: both run the same callback, which reads the reference from
    // here.
    auto gatewayRef = std::make_shared<std::string>();
    auto ls = std::make_unique<cli::Command>();
    ls->Use = "ls";
    ls->Aliases = {"list"};
    ls->Short = "List plans (--gateway: the gateway's and the organization's)";
    ls->Args = cli::NoArgs();
    ls->Flags().StringVar(gatewayRef.get(), "gateway", "", "", "gateway (id, region or host)");
    // Stored in both Run members below, so that `plans` without a subcommand lists the plans too.
    // Each copy holds its own share of gatewayRef.
    auto list = [&app, gatewayRef](cli::Command& cmd, const std::vector<std::string>&) {
        runPlansList(cmd.Context(), app, *gatewayRef);
    };
    ls->Run = list;
    group->Run = list;
    // Gives the group the flags of `ls`, as the shared callback reads --gateway in both places. It
    // must come before the next line, which moves `ls` away.
    copyFlags(*group, *ls);
    group->AddCommand(std::move(ls));

    // Bound to the flags by raw pointer and captured by Run, which keeps it alive as long as the
    // command can run.
    auto o = std::make_shared<PlanCreateOptions>();
    auto create = std::make_unique<cli::Command>();
    create->Use = "create NAME";
    create->Short = "Create a plan of a gateway (or, without --gateway, of the organization)";
    create->Example =
        "  zelk gateway plans create free --gateway eu-1 --per-minute 60 --per-day 1000\n"
        "  zelk gateway plans create pro --per-second 20 --burst 50 --per-month 5000000";
    create->Args = cli::ExactArgs(1);
    auto& f = create->Flags();
    f.StringVar(&o->gateway, "gateway", "", "", "the plan's gateway (id, region or host)");
    f.StringVar(&o->description, "description", "", "", "what the plan offers");
    f.Int64Var(&o->limits.perSecond, "per-second", "", 0, "requests per second");
    f.Int64Var(&o->limits.burst, "burst", "", 0, "requests at once above the per-second rate (default: the rate)");
    f.Int64Var(&o->limits.perMinute, "per-minute", "", 0, "requests per minute (sliding window)");
    f.Int64Var(&o->limits.perDay, "per-day", "", 0, "requests per day (UTC)");
    f.Int64Var(&o->limits.perMonth, "per-month", "", 0, "requests per calendar month (UTC)");
    create->Run = [&app, o](cli::Command& cmd, const std::vector<std::string>& args) {
        runPlansCreate(cmd, app, *o, args[0]);
    };
    group->AddCommand(std::move(create));

    auto yes = std::make_shared<bool>(false);
    auto rm = std::make_unique<cli::Command>();
    rm->Use = "rm PLAN";
    rm->Aliases = {"delete"};
    rm->Short = "Delete a plan no consumer or key uses";
    rm->Args = cli::ExactArgs(1);
    rm->Flags().BoolVar(yes.get(), "yes", "y", false, "do not ask");
    rm->Run = [&app, yes](cli::Command& cmd, const std::vector<std::string>& args) {
        runPlansRemove(cmd.Context(), app, *yes, args[0]);
    };
    group->AddCommand(std::move(rm));
    return group;
}

}  // namespace zelk::cmd
