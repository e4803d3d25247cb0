// `zelk runtimes patches`: the platform's runtime patch feed.
#include "api/client.hpp"
#include "api/runtimes/runtime_patches.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/runtime_patches/patch_cells.hpp"
#include "cmd/runtimes/runtimes.hpp"
#include "output/printer.hpp"

namespace zelk::cmd {

namespace {

// Both filters are empty unless given and go to the API as they are; nothing is filtered on this
// side.
struct FeedOptions {
    std::string Runtime;
    std::string Version;
};

// Prints the rows first and then at most one note on the state of the feed.
void patchFeed(output::TableWriter& t, const api::RuntimePatchList& l) {
    t.Header("RUNTIME", "VERSION", "TAG", "LEVEL", "PUBLISHED", "DEADLINE", "CVES", "REASON");
    for (const auto& p : l.Patches) {
        // These four cells and the four from patchCells fill the eight columns, so a change to
        // that function's cells needs a change to this header. The reason is cut to 50.
        std::vector<std::string> row{p.Runtime, p.Version, p.Tag, p.Level};
        // The returned vector lives until the loop ends, so its cells can be moved out rather than
        // copied.
        for (auto& cell : patchCells(p, 50)) row.push_back(std::move(cell));
        t.Row(std::move(row));
    }
    // A feed that is off outranks its status, which is then not shown. The note appears even when
    // patches are listed above it.
    if (!l.Feed.Enabled)
        t.Note("The patch feed is off on this platform (no public key configured).");
    else if (l.Feed.Status.empty() || l.Feed.Status == "ok") {
        // An empty status counts as "ok", and then only an empty list gets a note. Any other
        // status is quoted below, with or without rows.
        if (l.Patches.empty()) t.Note("No runtime patches.");
    } else {
        t.Note("The patch feed's last check: {}.", l.Feed.Status);
    }
}

void runRuntimesPatches(std::stop_token ctx, App& app, const FeedOptions& o) {
    auto c = app.Client();
    api::RuntimePatchList l = api::ListRuntimePatches(*c, ctx, o.Runtime, o.Version);
    app.Printer().Print(l, [&](output::TableWriter& t) { patchFeed(t, l); });
}

}  // namespace

std::unique_ptr<cli::Command> runtimesPatchesCmd(App& app) {
    auto o = std::make_shared<FeedOptions>();
    auto c = std::make_unique<cli::Command>();
    c->Use = "patches";
    c->Short = "List the runtime patches of the feed: level, reason, CVEs and deadlines";
    c->Args = cli::NoArgs();
    c->Flags().StringVar(&o->Runtime, "runtime", "", "", "only this runtime (php, python, …)");
    c->Flags().StringVar(&o->Version, "version", "", "", "only this runtime version (8.3, 3.14, …)");
    c->Run = [&app, o](cli::Command& cmd, const std::vector<std::string>&) {
        runRuntimesPatches(cmd.Context(), app, *o);
    };
    return c;
}

}  // namespace zelk::cmd
