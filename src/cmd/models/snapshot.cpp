// `zelk models snapshot`: an offline copy of a model in a region, made and waited for.
#include <optional>

#include "api/client.hpp"
#include "api/errors.hpp"
#include "api/lookups/lookups.hpp"
#include "api/models/models.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/helpers/kept_on_server.hpp"
#include "cmd/root/commands.hpp"
#include "cmd/models/models.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"
#include "util/fileio.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

using output::Dash;

namespace {

const char* const kSnapshotLong =
    "Mirrors the model's pinned commit into the region's model volume. Offline model services\n"
    "serve that copy without network access. A copy whose mirror failed is mirrored again; a\n"
    "ready copy stays as it is.";

void printModelSnapshot(App& app, const api::ModelSnapshot& s) {
    app.Printer().Print(s, [&](output::TableWriter& t) {
        t.KV("Snapshot", s.ID);
        t.KV("Region", Dash(s.RegionName));
        t.KV("Status", s.Status);
        if (!s.Message.empty()) t.KV("Message", s.Message);
        t.KV("Revision", Dash(s.Revision));
        t.KV("Size", modelSize(s.SizeBytes));
        if (s.FilesCount > 0) t.KV("Files", std::to_string(s.FilesCount));
    });
}

struct ModelsSnapshotOptions {
    std::string region;
    modelWaitFlags wait;
};

void runModelsSnapshot(std::stop_token ctx, App& app, const ModelsSnapshotOptions& o, const std::string& ref) {
    auto c = app.Client();
    auto m = api::FindModel(*c, ctx, ref);
    auto region = api::FindRegion(*c, ctx, o.region);
    auto s = madeOnce(app, {"offline copy of " + m.Name + " in " + region.Name, "created",
                            {"zelk", "models", "snapshots", outside(m.Name)}},
                      [&] { return api::CreateSnapshot(*c, ctx, m.ID, region.ID); });
    // The copy goes on on the server: printed, or named where the output did not show it. Its
    // progress line names it by model and region alone, so the owner names it on any way out.
    KeptOnServer kept(app, {.what = "offline copy",
                            .id = s.ID,
                            .command = {"zelk", "models", "snapshots", "rm", outside(m.Name), outside(s.ID), "--yes"},
                            .progressNamesIt = false});
    app.Progress("Offline copy of {} in {}: {}", m.Name, region.Name, s.Status);
    if (!o.wait.waits() || s.Status == "ready") return kept.print([&] { printModelSnapshot(app, s); });
    std::optional<api::ModelSnapshot> last;
    try {
        s = api::WaitSnapshot(*c, ctx, m.ID, s.ID, app.waitOptions(o.wait.timeout, "Snapshot"), &last);
    } catch (const std::exception& e) {
        // A copy that ended in failure, the limit or Ctrl+C is shown before the error, as the
        // last poll saw it; a failed request shows none. The wait's error wins over a print error.
        const bool ended = find_in_chain<api::FailedError>(e) || find_in_chain<api::TimeoutError>(e) ||
                           find_in_chain<CanceledError>(e);
        if (last && ended) kept.show([&] { printModelSnapshot(app, *last); });
        throw;
    }
    kept.print([&] { printModelSnapshot(app, s); });
}

}  // namespace

std::unique_ptr<cli::Command> newModelsSnapshotCmd(App& app) {
    auto o = std::make_shared<ModelsSnapshotOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "snapshot MODEL";
    cmd->Short = "Make an offline copy of a Hub model in a region (closed circuit, air-gapped serving)";
    cmd->Long = kSnapshotLong;
    cmd->Args = cli::ExactArgs(1);
    cmd->Flags().StringVar(&o->region, "region", "", "", "region (name or id; default: the only active region)");
    o->wait.registerFlags(*cmd, "the copy is ready", std::chrono::hours(1));
    cmd->Run = [&app, o](cli::Command& c, const std::vector<std::string>& args) {
        runModelsSnapshot(c.Context(), app, *o, args[0]);
    };
    return cmd;
}

}  // namespace zelk::cmd
