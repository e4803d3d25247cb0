// `zelk network callers`: the projects allowed to call this one on the internal network, with
// ls, add and rm kept together.
#include "api/client.hpp"
#include "api/network/network.hpp"
#include "api/projects/projects_types.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/network/network.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace {

// Builds the command group that lists, admits and removes the projects allowed to call the
// selected one. The run functions take the command's stop token and the App, get a client and the
// project from app.Project, make their API call and then report through Progress or the Printer.
// The group without a subcommand runs the same listing as ls. The flag held here is written by the
// parser after newNetworkCallersCmd has returned, so it lives in a shared object that the rm
// handler keeps alive.
struct NetworkCallersRmOptions {
    bool yes = false;
};

void runNetworkCallersLs(std::stop_token ctx, App& app) {
    auto [c, p] = app.Project(ctx);
    api::Network n = api::GetNetwork(*c, ctx, p.ID);
    // The list is wrapped in an object under the key callers, so structured output carries that
    // part of the network and leaves out the rest; the table is drawn from n itself.
    Json doc = Json::object();
    doc["callers"] = n.Callers;
    app.Printer().Print(doc, [&](output::TableWriter& t) {
        t.Header("CALLER", "ORGANIZATION", "GRANT");
        for (const auto& caller : n.Callers)
            t.Row(caller.Caller, caller.Organization, caller.CrossTenant ? "other organization" : "");
        // Comes after the header, so an empty list shows the column titles followed by this
        // explanation.
        if (n.Callers.empty()) t.Note("No project may call {} yet; it calls itself only.", n.InternalName);
    });
}

void runNetworkCallersAdd(std::stop_token ctx, App& app, const std::string& caller) {
    auto [c, p] = app.Project(ctx);
    // The argument goes to the server as typed, unlike in rm; the messages and the table use the
    // entry the server returns, not the argument.
    api::NetworkCaller added = api::AddNetworkCaller(*c, ctx, p.ID, caller);
    if (added.CrossTenant)
        app.Progress("{} (organization {}) may call {}: a grant to another organization.", added.Caller,
                     added.Organization, p.Name);
    else
        app.Progress("{} may call {}.", added.Caller, p.Name);
    app.Printer().Print(added, [&](output::TableWriter& t) {
        t.KV("Caller", added.Caller);
        t.KV("Organization", added.Organization);
    });
}

void runNetworkCallersRm(std::stop_token ctx, App& app, const NetworkCallersRmOptions& o, const std::string& arg) {
    auto [c, p] = app.Project(ctx);
    // Trimmed and lower-cased first, so that the confirmation, the request and the final message
    // all show the same form: " Shop.Acme " becomes "shop.acme".
    std::string caller = util::simpleLower(util::trimmed(arg));
    // A name without a dot is taken to be in the project's own organization: "shop" becomes
    // "shop.acme" when the network's Organization is "acme". A name with a dot is used as it is
    // and saves the extra GetNetwork request.
    if (caller.find('.') == std::string::npos) caller += "." + api::GetNetwork(*c, ctx, p.ID).Organization;
    // Must stay ahead of the removal. Its result is not used, so a refusal can stop the command
    // only by an exception.
    app.confirm("Stop " + caller + " from calling " + p.Name, o.yes);
    api::RemoveNetworkCaller(*c, ctx, p.ID, caller);
    app.Progress("{} may no longer call {}.", caller, p.Name);
}

}  // namespace

std::unique_ptr<cli::Command> newNetworkCallersCmd(App& app) {
    auto group = std::make_unique<cli::Command>();
    group->Use = "callers";
    group->Aliases = {"caller"};
    group->Short = "The projects allowed to call this one on the internal network";
    group->Args = cli::NoArgs();
    group->Run = [&app](cli::Command& c, const std::vector<std::string>&) { runNetworkCallersLs(c.Context(), app); };

    auto ls = std::make_unique<cli::Command>();
    ls->Use = "ls";
    ls->Aliases = {"list"};
    ls->Short = "List the allowed callers";
    ls->Args = cli::NoArgs();
    ls->Run = [&app](cli::Command& c, const std::vector<std::string>&) { runNetworkCallersLs(c.Context(), app); };
    group->AddCommand(std::move(ls));

    auto add = std::make_unique<cli::Command>();
    add->Use = "add CALLER";
    add->Short = "Allow a project to call this one (a project name, or <project>.<organization>)";
    add->Args = cli::ExactArgs(1);
    add->Run = [&app](cli::Command& c, const std::vector<std::string>& args) {
        runNetworkCallersAdd(c.Context(), app, args[0]);
    };
    group->AddCommand(std::move(add));

    auto o = std::make_shared<NetworkCallersRmOptions>();
    auto rm = std::make_unique<cli::Command>();
    rm->Use = "rm CALLER";
    rm->Aliases = {"remove", "delete"};
    rm->Short = "Stop a project from calling this one";
    rm->Args = cli::ExactArgs(1);
    rm->Flags().BoolVar(&o->yes, "yes", "y", false, "do not ask for confirmation");
    rm->Run = [&app, o](cli::Command& c, const std::vector<std::string>& args) {
        runNetworkCallersRm(c.Context(), app, *o, args[0]);
    };
    group->AddCommand(std::move(rm));
    return group;
}

}  // namespace zelk::cmd
