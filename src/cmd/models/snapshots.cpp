// `zelk models snapshots`: the offline copies of a model, listed, removed (`rm`) and their
// mirror or import logs (`logs`).
#include <optional>

#include "api/answer_id.hpp"
#include "api/client.hpp"
#include "api/errors.hpp"
#include "api/lookups/lookups.hpp"
#include "api/models/models.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/commands.hpp"
#include "cmd/models/models.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

using output::Dash;

namespace {

// Lists the offline copies of a model and acts on single ones. Removal and logs both start in
// mdlaSnapshot, which finds the model, lists its copies and picks one, so the requests that follow
// go by ids the server gave and not by what was typed. The listing needs the model alone and skips
// that step. For machine output, removal and logs build a JSON document of their own, while the
// listing hands its list to the printer.
const char* const kSnapshotRmLong =
    "Removes the copy's files from the region's model volume. SNAPSHOT is the copy's id or its\n"
    "region. A copy that offline model services use is refused (exit code 5).";

// Carries the client along with what was found through it, so a caller sends its next request on
// the same client.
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
    // The whole list is searched by id before any region is looked at, so an exact id wins even
    // over an earlier entry whose region has the same text. An entry is moved out only right
    // before the return, so no loop goes on over a moved-from element.
    for (auto& s : list)
        if (s.ID == ref) {
            r.snapshot = std::move(s);
            return r;
        }
    // The region's id must match exactly, its name in any case: "EU-1" finds a copy in "eu-1".
    // With several copies in one region, the first listed is taken.
    for (auto& s : list)
        if (s.RegionID == ref || api::EqualFold(s.RegionName, ref)) {
            r.snapshot = api::requireID(std::move(s), "snapshot");  // removed and read by its id
            return r;
        }
    // Reached for an empty list too; the error carries the model's name and the reference as
    // typed.
    throw api::NotFoundError("offline copy of " + r.model.Name, ref);
}

void runModelSnapshotRemove(std::stop_token ctx, App& app, bool yes, const std::string& model, const std::string& ref) {
    auto r = mdlaSnapshot(ctx, app, model, ref);
    // A blank name becomes "-" in the question and the progress line only; the JSON document keeps
    // the name as the server gave it.
    const std::string region = util::trimSpace(r.snapshot.RegionName).empty() ? "-" : r.snapshot.RegionName;
    // The result is not looked at, so only an exception from here keeps the delete below from
    // going out.
    app.confirm("Remove the offline copy of " + r.model.Name + " in " + region, yes);
    api::DeleteSnapshot(*r.c, ctx, r.model.ID, r.snapshot.ID);
    app.Progress("Removed the offline copy of {} in {}.", r.model.Name, region);
    auto printer = app.Printer();
    // Without machine output the progress line is the whole report.
    if (printer.Machine())
        printer.Print(Json{{"model", r.model.Name},
                           {"snapshot", r.snapshot.ID},
                           {"region", r.snapshot.RegionName},
                           {"deleted", true}});
}

void runModelsSnapshots(std::stop_token ctx, App& app, const std::string& model) {
    auto c = app.Client();
    auto m = api::FindModel(*c, ctx, model);
    auto list = api::ListSnapshots(*c, ctx, m.ID);
    app.Printer().Print(list, [&](output::TableWriter& t) {
        t.Header("ID", "REGION", "STATUS", "REVISION", "SIZE", "FILES", "COMPLETED");
        // The revision is cut to 12 for the table alone; the list passed to the printer keeps it
        // whole. A file count of 0 shows as "-".
        for (const auto& s : list)
            t.Row(s.ID, Dash(s.RegionName), s.Status, output::Truncate(Dash(s.Revision), 12), modelSize(s.SizeBytes),
                  s.FilesCount > 0 ? std::to_string(s.FilesCount) : "-", Dash(s.CompletedAt));
    });
}

void runModelSnapshotLogs(std::stop_token ctx, App& app, const std::string& model, const std::string& snapshot) {
    auto r = mdlaSnapshot(ctx, app, model, snapshot);
    std::string logs = api::SnapshotLogs(*r.c, ctx, r.model.ID, r.snapshot.ID);
    auto printer = app.Printer();
    // Comes before the check for empty logs, so a script gets its document, with the copy's
    // status, even when there is no log text.
    if (printer.Machine()) {
        printer.Print(Json{{"model", r.model.Name},
                           {"snapshot", r.snapshot.ID},
                           {"region", r.snapshot.RegionName},
                           {"status", r.snapshot.Status},
                           {"logs", logs}});
        return;
    }
    // Logs made of whitespace alone count as none.
    if (util::trimSpace(logs).empty()) {
        app.Progress("No logs (the Job of the copy has ended and its pod is gone, or it has not started).");
        return;
    }
    writeLogs(app, logs);
}

std::unique_ptr<cli::Command> newModelSnapshotRmCmd(App& app) {
    // On the heap because the flag writes to it and the closure reads it after this function has
    // returned.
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

}  // namespace

std::unique_ptr<cli::Command> newModelsSnapshotsCmd(App& app) {
    auto snapshots = std::make_unique<cli::Command>();
    snapshots->Use = "snapshots MODEL";
    snapshots->Short = "List the offline copies of a model";
    snapshots->Args = cli::ExactArgs(1);
    snapshots->Run = [&app](cli::Command& cmd, const std::vector<std::string>& args) {
        runModelsSnapshots(cmd.Context(), app, args[0]);
    };
    snapshots->AddCommand(newModelSnapshotRmCmd(app));
    auto logs = std::make_unique<cli::Command>();
    logs->Use = "logs MODEL SNAPSHOT";
    logs->Short = "Logs of the mirror or import Job of an offline copy";
    logs->Example = "  zelk models snapshots logs minilm eu-1";
    logs->Args = cli::ExactArgs(2);
    logs->Run = [&app](cli::Command& cmd, const std::vector<std::string>& args) {
        runModelSnapshotLogs(cmd.Context(), app, args[0], args[1]);
    };
    // The parent takes ownership here, so the command has to be fully set up before this line.
    snapshots->AddCommand(std::move(logs));
    return snapshots;
}

}  // namespace zelk::cmd
