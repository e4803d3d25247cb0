// Offline copies of library models in regions: `models snapshot` (make one and wait for it),
// `models snapshots` (list), `models snapshots rm` and `models snapshots logs`.
#include <optional>

#include "api/client.hpp"
#include "api/errors.hpp"
#include "api/lookups.hpp"
#include "api/models/models.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/commands.hpp"
#include "cmd/models/models.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

using output::Dash;

namespace {

const char* const kSnapshotLong =
    "Mirrors the model's pinned commit into the region's model volume. Offline model services\n"
    "serve that copy without network access. A copy whose mirror failed is mirrored again; a\n"
    "ready copy stays as it is.";

const char* const kSnapshotRmLong =
    "Removes the copy's files from the region's model volume. SNAPSHOT is the copy's id or its\n"
    "region. A copy that offline model services use is refused (exit code 5).";

struct ModelsSnapshotOptions {
    std::string region;
    modelWaitFlags wait;
};

void runModelsSnapshot(std::stop_token ctx, App& app, const ModelsSnapshotOptions& o, const std::string& ref) {
    auto c = app.Client();
    auto m = api::FindModel(*c, ctx, ref);
    auto region = api::FindRegion(*c, ctx, o.region);
    auto s = api::CreateSnapshot(*c, ctx, m.ID, region.ID);
    app.Progress("Offline copy of {} in {}: {}", m.Name, region.Name, s.Status);
    if (!o.wait.waits() || s.Status == "ready") {
        printModelSnapshot(app, s);
        return;
    }
    std::optional<api::ModelSnapshot> last;
    try {
        s = api::WaitSnapshot(*c, ctx, m.ID, s.ID, app.waitOptions(o.wait.timeout, "Snapshot"), &last);
    } catch (const std::exception& e) {
        // A copy that ended in failure, the limit or Ctrl+C is shown before the error, as the
        // last poll saw it; a failed request shows none. The wait's error wins over a print error.
        const bool ended = find_in_chain<api::FailedError>(e) || find_in_chain<api::TimeoutError>(e) ||
                           find_in_chain<CanceledError>(e);
        if (last && ended) {
            try {
                printModelSnapshot(app, *last);
            } catch (const std::exception&) {
            }
        }
        throw;
    }
    printModelSnapshot(app, s);
}

struct SnapshotRef {
    std::shared_ptr<api::Client> c;
    api::AIModel model;
    api::ModelSnapshot snapshot;
};

// The model, then its copy: by the copy's id, else by its region's id or name (any case).
SnapshotRef mdlaSnapshot(std::stop_token ctx, App& app, const std::string& modelRef, const std::string& ref) {
    SnapshotRef r{.c = app.Client(), .model = {}, .snapshot = {}};
    r.model = api::FindModel(*r.c, ctx, modelRef);
    auto list = api::ListSnapshots(*r.c, ctx, r.model.ID);
    for (auto& s : list)
        if (s.ID == ref) {
            r.snapshot = std::move(s);
            return r;
        }
    for (auto& s : list)
        if (s.RegionID == ref || api::EqualFold(s.RegionName, ref)) {
            r.snapshot = std::move(s);
            return r;
        }
    throw api::NotFoundError("offline copy of " + r.model.Name, ref);
}

void runModelSnapshotRemove(std::stop_token ctx, App& app, bool yes, const std::string& model, const std::string& ref) {
    auto r = mdlaSnapshot(ctx, app, model, ref);
    const std::string region = util::trimSpace(r.snapshot.RegionName).empty() ? "-" : r.snapshot.RegionName;
    app.confirm("Remove the offline copy of " + r.model.Name + " in " + region, yes);
    api::DeleteSnapshot(*r.c, ctx, r.model.ID, r.snapshot.ID);
    app.Progress("Removed the offline copy of {} in {}.", r.model.Name, region);
    auto printer = app.Printer();
    if (printer.Machine())
        printer.Print(Json{{"model", r.model.Name},
                           {"snapshot", r.snapshot.ID},
                           {"region", r.snapshot.RegionName},
                           {"deleted", true}});
}

}  // namespace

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

void runModelsSnapshots(std::stop_token ctx, App& app, const std::string& model) {
    auto c = app.Client();
    auto m = api::FindModel(*c, ctx, model);
    auto list = api::ListSnapshots(*c, ctx, m.ID);
    app.Printer().Print(list, [&](output::TableWriter& t) {
        t.Header("ID", "REGION", "STATUS", "REVISION", "SIZE", "FILES", "COMPLETED");
        for (const auto& s : list)
            t.Row(s.ID, Dash(s.RegionName), s.Status, output::Truncate(Dash(s.Revision), 12), modelSize(s.SizeBytes),
                  s.FilesCount > 0 ? std::to_string(s.FilesCount) : "-", Dash(s.CompletedAt));
    });
}

void runModelSnapshotLogs(std::stop_token ctx, App& app, const std::string& model, const std::string& snapshot) {
    auto r = mdlaSnapshot(ctx, app, model, snapshot);
    std::string logs = api::SnapshotLogs(*r.c, ctx, r.model.ID, r.snapshot.ID);
    auto printer = app.Printer();
    if (printer.Machine()) {
        printer.Print(Json{{"model", r.model.Name},
                           {"snapshot", r.snapshot.ID},
                           {"region", r.snapshot.RegionName},
                           {"status", r.snapshot.Status},
                           {"logs", logs}});
        return;
    }
    if (util::trimSpace(logs).empty()) {
        app.Progress("No logs (the Job of the copy has ended and its pod is gone, or it has not started).");
        return;
    }
    writeLogs(app, logs);
}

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

std::unique_ptr<cli::Command> newModelSnapshotRmCmd(App& app) {
    auto yes = std::make_shared<bool>(false);
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "rm MODEL SNAPSHOT";
    cmd->Aliases = {"remove", "delete"};
    cmd->Short = "Remove an offline copy of a model (models.manage; refused while services use it)";
    cmd->Long = kSnapshotRmLong;
    cmd->Example = "  zelk models snapshots rm minilm eu-1 --yes";
    cmd->Args = cli::ExactArgs(2);
    cmd->Flags().BoolVar(yes.get(), "yes", "y", false, "do not ask for confirmation");
    cmd->Run = [&app, yes](cli::Command& c, const std::vector<std::string>& args) {
        runModelSnapshotRemove(c.Context(), app, *yes, args[0], args[1]);
    };
    return cmd;
}

}  // namespace zelk::cmd
