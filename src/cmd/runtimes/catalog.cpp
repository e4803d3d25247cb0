// zelk runtimes catalog: the built-in runtimes of the platform's catalog and which of them the
// platform offers; `set` offers all of them (also later ones) or a selection.
#include <fmt/format.h>

#include "api/client.hpp"
#include "api/runtimes/runtime_sources.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/runtimes/runtimes.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"
#include "util/text.hpp"
#include "util/words.hpp"

namespace zelk::cmd {

namespace {

// The table view: the catalog's facts as key and value, then one row per runtime, then the legend
// of the OFFLINE column.
void builtinCatalogDetail(output::TableWriter& t, const api::BuiltinCatalog& c) {
    const auto& s = c.Source;
    // Only the mode "bundle" is told apart; any other value reads as Zelk's catalog.
    t.KV("Catalog", c.Mode == "bundle" ? "the API image's offline catalog (Zelk's catalog has not been read)"
                                       : "Zelk's catalog");
    t.KV("Source", s.Name + " " + s.URL);
    std::string status = s.Status;
    // Turns a status like a_b into "a b". It runs before the error text is appended, so
    // underscores in that text stay as they are.
    for (auto& ch : status)
        if (ch == '_') ch = ' ';
    if (!s.Error.empty()) status += ": " + s.Error;
    // A revision of white space alone shows as "-"; any other is printed untrimmed.
    status += ", revision " + (util::trimSpace(s.Revision).empty() ? std::string("-") : s.Revision);
    status += ", read " + gitAge(s.SyncedAt) + " ago";
    t.KV("Status", status);
    // The selection is optional and has three readings: absent means every runtime, an empty list
    // shows as "only -", and python with nodejs shows as "only python, nodejs".
    std::string offered = c.BuiltinRuntimes
                              ? "only " + (c.BuiltinRuntimes->empty() ? std::string("-") : util::join(*c.BuiltinRuntimes, ", "))
                              : "every runtime of the catalog, also those it gains later";
    if (!c.Saved) offered += " (not saved: EXECUTOR_RUNTIMES or the default applies)";
    t.KV("Built-in runtimes", offered);
    t.Header("RUNTIME", "NAME", "OFFERED", "OFFLINE");
    for (const auto& r : c.Runtimes) t.Row(r.ID, r.Name, yesOrBlank(r.Offered), yesOrBlank(r.InBundle));
    t.Note("OFFLINE: in the API image's offline catalog.");
}

void printCatalog(App& app, const api::BuiltinCatalog& c) {
    app.Printer().Print(c, [&](output::TableWriter& t) { builtinCatalogDetail(t, c); });
}

// The two flags exclude each other, which runCatalogSet checks before it makes a client.
struct CatalogSetOptions {
    bool all = false;
    std::vector<std::string> only;
};

void runCatalogSet(std::stop_token ctx, App& app, const CatalogSetOptions& o) {
    // Holds the trimmed items that are not blank, in the order given and with repeats kept: "
    // python", "" and "nodejs" leave python and nodejs.
    std::vector<std::string> ids;
    for (const auto& item : o.only)
        if (auto id = util::trimmed(item); !id.empty()) ids.push_back(id);
    // An --only of blank items alone counts as no list.
    const bool listed = !o.only.empty() && !(o.only.size() == 1 && o.only[0].empty());
    // Equal values mean both flags or neither, so this one comparison covers both usage errors.
    if (o.all == listed) throw usageError("give --all or --only");
    // Reached when items were given but none survived the trimming, such as two empty items or a
    // single one of spaces. Without this stop an empty selection would be sent.
    if (listed && ids.empty()) throw usageError("--only needs runtime ids");
    auto c = app.Client();
    // Left absent for --all, which is how the API call tells every runtime, later ones included,
    // from a fixed list.
    std::optional<std::vector<std::string>> choice;
    if (!o.all) choice = ids;
    // The wrapper returns what the lambda returns and only changes the error of a server without
    // runtime sources; the returned catalog is printed below.
    auto cat = runtimeSourcesReworded([&] { return api::SetBuiltinRuntimes(*c, ctx, choice); });
    if (o.all) app.Progress("The platform offers every built-in runtime of the catalog.");
    else app.Progress("The platform offers the built-in runtimes {}.", util::join(ids, ", "));
    printCatalog(app, cat);
}

}  // namespace

std::unique_ptr<cli::Command> runtimeCatalogCmd(App& app) {
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "catalog";
    cmd->Short = "Show the built-in catalog and which built-in runtimes the platform offers (runtimes.manage)";
    cmd->Long =
        "The built-in runtimes come from Zelk's signed catalog (the default runtime source) as last read;\n"
        "while it cannot be read, from the offline catalog built into the API's image. The platform offers\n"
        "every runtime of the catalog, also those it gains later, or a selection. A built-in runtime left out\n"
        "is not offered for new projects; projects that use it keep deploying.";
    cmd->Args = cli::NoArgs();
    cmd->Run = [&app](cli::Command& c, const std::vector<std::string>&) {
        auto client = app.Client();
        auto cat = runtimeSourcesReworded([&] { return api::GetBuiltinCatalog(*client, c.Context()); });
        printCatalog(app, cat);
    };

    // Bound to the flags of `set` alone; the parent command takes no options and just shows the
    // catalog.
    auto o = std::make_shared<CatalogSetOptions>();
    auto set = std::make_unique<cli::Command>();
    set->Use = "set --all | --only ID,…";
    set->Short = "Offer every built-in runtime of the catalog, or only some";
    set->Example =
        "  zelk runtimes catalog set --all\n"
        "  zelk runtimes catalog set --only python,nodejs";
    set->Args = cli::NoArgs();
    set->Run = [&app, o](cli::Command& c, const std::vector<std::string>&) { runCatalogSet(c.Context(), app, *o); };
    set->Flags().BoolVar(&o->all, "all", "", false, "every runtime of the catalog, also those it gains later");
    set->Flags().StringSliceVar(&o->only, "only", "", {}, "only these built-in runtimes (comma-separated or repeated)");
    // Hands `set` to its parent and leaves the local pointer null, so its flags and Run must be in
    // place by now.
    cmd->AddCommand(std::move(set));
    return cmd;
}

}  // namespace zelk::cmd
