// `zelk network`: a project's access mode with its allow list, and the projects of its region
// allowed to call it on the internal network.
#include <fmt/ranges.h>

#include "api/client.hpp"
#include "api/network/network.hpp"
#include "api/projects/projects_types.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/commands.hpp"
#include "cmd/errors.hpp"
#include "output/printer.hpp"
#include "projectfile/text.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

// Shows and changes who may reach a project. Each run function takes the project from the app and
// sends its requests by the project's id. Showing and setting share printNetwork, so a change is
// reported in the same form as a plain read. The bare `network` and `network callers` commands run
// the same functions as their `show` and `ls` subcommands, so a change to one of these functions
// reaches both spellings.
const char* kNetworkLong =
    "Who reaches a project: from outside the cluster (access mode public, allowlist or internal)\n"
    "and from other projects of the region (the allow list of its internal callers).\n"
    "A project's own pods are known by their address; a caller elsewhere sends the\n"
    "project's ZELK_INTERNAL_TOKEN in the X-Zelk-Internal-Token header.";

// Holds the flags as typed; runNetworkSet decides which combinations go on to the server. An empty
// access means that the flag was left out or given empty.
struct NetworkSetOptions {
    std::string access;
    std::vector<std::string> allowCIDRs;
};

struct NetworkCallersRmOptions {
    bool yes = false;
};

// Keeps the order of the items and gives an empty string for an empty list, so a caller that wants
// other words for that case has to choose them itself.
std::string joinComma(const std::vector<std::string>& items) { return fmt::format("{}", fmt::join(items, ", ")); }

void networkTable(output::TableWriter& t, const api::Network& n) {
    t.KV("Access", n.AccessMode);
    // The row depends on the mode and not on the list: in allowlist mode it is printed even when
    // the list is empty, in the other modes it is left out.
    if (n.AccessMode == "allowlist") t.KV("Allowed ranges", joinComma(n.AllowedCIDRs));
    t.KV("Internal name", n.InternalName);
    t.KV("Internal URL", n.InternalURL);
    std::vector<std::string> callers;
    for (const auto& c : n.Callers) callers.push_back(c.Caller);
    t.KV("Allowed callers", callers.empty() ? "(none: the project calls itself only)" : joinComma(callers));
    // Three states: a missing value and true print nothing, and only a value that is present and
    // false brings the note. The first test also keeps the dereference from touching an empty
    // optional.
    if (n.Enforced.has_value() && !*n.Enforced)
        t.Note("An operator set the region to audit the internal network: calls the allow list refuses are "
               "admitted and logged.");
    // The variable and header names come from the server's answer, while the long help text spells
    // them out; a change of either name has to be made in the help text as well.
    t.Note("A project's own pods are known by their address; a caller elsewhere sends the project's {} in the {} "
           "header.",
           n.TokenEnv, n.TokenHeader);
}

void printNetwork(App& app, const api::Network& n) {
    app.Printer().Print(n, [&](output::TableWriter& t) { networkTable(t, n); });
}

void runNetworkShow(std::stop_token ctx, App& app) {
    auto [c, p] = app.Project(ctx);
    printNetwork(app, api::GetNetwork(*c, ctx, p.ID));
}

void runNetworkSet(std::stop_token ctx, App& app, const NetworkSetOptions& o) {
    // The mode is checked as typed: the server knows only the lower-case words.
    if (o.access == "allowlist") {
        // This check and its counterpart below run before the project is resolved, so a wrong
        // combination of flags costs no request.
        if (o.allowCIDRs.empty()) throw usageError("--access allowlist needs at least one --allow-cidr");
    } else if (o.access == "public" || o.access == "internal") {
        // Ranges given with another mode are refused, not dropped: `--access public` with one
        // --allow-cidr ends here.
        if (!o.allowCIDRs.empty()) throw usageError("--allow-cidr applies to --access allowlist");
    } else {
        // Also reached without --access, whose default is the empty string, and for "Public",
        // since the comparison is exact.
        throw usageError("--access is public, allowlist or internal");
    }
    auto [c, p] = app.Project(ctx);
    api::Network n = api::SetNetwork(*c, ctx, p.ID, o.access, o.allowCIDRs);
    // Reports the mode from the answer and not the typed word, so the line shows what the server
    // now holds.
    app.Progress("Access mode of {}: {}", p.Name, n.AccessMode);
    printNetwork(app, n);
}

void runNetworkCallersLs(std::stop_token ctx, App& app) {
    auto [c, p] = app.Project(ctx);
    api::Network n = api::GetNetwork(*c, ctx, p.ID);
    // The list is wrapped in an object under "callers", so machine output has a named field at the
    // top and not a bare array.
    Json doc = Json::object();
    doc["callers"] = n.Callers;
    app.Printer().Print(doc, [&](output::TableWriter& t) {
        t.Header("CALLER", "ORGANIZATION", "GRANT");
        for (const auto& caller : n.Callers)
            t.Row(caller.Caller, caller.Organization, caller.CrossTenant ? "other organization" : "");
        // Tests the list after the rows, so an empty one gives the header followed by this note.
        if (n.Callers.empty()) t.Note("No project may call {} yet; it calls itself only.", n.InternalName);
    });
}

void runNetworkCallersAdd(std::stop_token ctx, App& app, const std::string& caller) {
    auto [c, p] = app.Project(ctx);
    // The name goes out as typed, short or with its organization; the lines below use the full
    // record from the answer.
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
    // Brings the argument to the full lower-case form. In a project of the organization "acme", "
    // Shop " becomes "shop" and then "shop.acme", while "shop.other" already has a dot and stays.
    // The network is read only for the short form, to learn the organization. This comes before
    // the question, so the user confirms the exact name that is sent for removal.
    std::string caller = projectfile::toLower(projectfile::trimSpace(arg));
    if (caller.find('.') == std::string::npos) caller += "." + api::GetNetwork(*c, ctx, p.ID).Organization;
    // Must stay ahead of the removal: its result is not used, so a refusal can stop the command
    // only by an exception.
    app.confirm("Stop " + caller + " from calling " + p.Name, o.yes);
    api::RemoveNetworkCaller(*c, ctx, p.ID, caller);
    app.Progress("{} may no longer call {}.", caller, p.Name);
}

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
    // Ownership passes to the group, and ls is empty from here on; the same holds for the other
    // subcommands added this way.
    group->AddCommand(std::move(ls));

    auto add = std::make_unique<cli::Command>();
    add->Use = "add CALLER";
    add->Short = "Allow a project to call this one (a project name, or <project>.<organization>)";
    add->Args = cli::ExactArgs(1);
    add->Run = [&app](cli::Command& c, const std::vector<std::string>& args) {
        runNetworkCallersAdd(c.Context(), app, args[0]);
    };
    group->AddCommand(std::move(add));

    // Kept alive by the run closure, since the flag writes into it long after this function has
    // returned.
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

}  // namespace

std::unique_ptr<cli::Command> newNetworkCmd(App& app) {
    auto group = std::make_unique<cli::Command>();
    group->Use = "network";
    group->Short = "Access mode and internal callers of a project";
    group->Long = kNetworkLong;
    group->Args = cli::NoArgs();
    group->Run = [&app](cli::Command& c, const std::vector<std::string>&) { runNetworkShow(c.Context(), app); };

    auto show = std::make_unique<cli::Command>();
    show->Use = "show";
    show->Short = "Show the access mode, the internal URL and the allowed callers";
    show->Args = cli::NoArgs();
    show->Run = [&app](cli::Command& c, const std::vector<std::string>&) { runNetworkShow(c.Context(), app); };
    group->AddCommand(std::move(show));

    auto o = std::make_shared<NetworkSetOptions>();
    auto set = std::make_unique<cli::Command>();
    set->Use = "set";
    set->Short = "Set the access mode: public, allowlist (with --allow-cidr) or internal";
    set->Args = cli::NoArgs();
    set->Flags().StringVar(&o->access, "access", "", "", "public, allowlist or internal");
    // Repeated flags collect in one list. The entries are not parsed on this side; runNetworkSet
    // checks only whether there are any.
    set->Flags().StringArrayVar(&o->allowCIDRs, "allow-cidr", "", {},
                                "an IP address or CIDR range the public URL answers (repeatable)");
    set->Run = [&app, o](cli::Command& c, const std::vector<std::string>&) { runNetworkSet(c.Context(), app, *o); };
    group->AddCommand(std::move(set));

    group->AddCommand(newNetworkCallersCmd(app));
    return group;
}

}  // namespace zelk::cmd
