// `zelk models upload DIR`: sends a model folder in chunks into a region's model volume,
// where it becomes the model's offline copy. A failed upload stays open for --resume; Ctrl+C
// aborts it. A completion whose answer is lost names the listing of the model's offline copies.
#include <optional>

#include <fmt/format.h>

#include "api/answer_id.hpp"
#include "api/client.hpp"
#include "api/errors.hpp"
#include "api/lookups/lookups.hpp"
#include "api/models/models.hpp"
#include "api/models/uploads.hpp"
#include "api/wait.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/helpers/kept_on_server.hpp"
#include "cmd/helpers/pasted_command.hpp"
#include "cmd/models/models.hpp"
#include "output/printer.hpp"
#include "platform/platform.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

const char* const kUploadLong =
    "Every file of DIR, subfolders included, goes in chunks through the Zelk API into the\n"
    "region's model volume and becomes the model's offline copy there. The model must have\n"
    "source upload; a --model that names no library model is created with --task. The region\n"
    "checks every file's sha256 unless --no-checksum is given.\n"
    "\n"
    "An upload that fails stays open for 24 hours: --resume ID continues it. Ctrl+C aborts it.";

const char* const kUploadExample =
    "  zelk models upload ./bge-small --model bge-small --task feature-extraction --region air-1\n"
    "  zelk models upload ./bge-small --model bge-small --region air-1 --resume 01JB7X0M4W2D3E5F6G7H8J9K0A";

// How long the abort after Ctrl+C may take, apart from the cancelled command.
constexpr auto abortLimit = std::chrono::seconds(30);

struct ModelsUploadOptions {
    std::string model, task, library, region, resume;
    bool noChecksum = false;
    Duration timeout = std::chrono::minutes(10);
};

// One line when a file is finished, otherwise one whenever the overall percentage enters
// another band of ten (the first chunk always prints).
class UploadProgressPrinter {
public:
    explicit UploadProgressPrinter(App& app) : app_(app) {}
    void operator()(const api::UploadProgress& p) {
        const int64_t pct = p.Total <= 0 ? 100 : p.Done * 100 / p.Total;
        if (p.FileBytes == p.FileSize) {
            last_ = pct;
            app_.Progress("  {} ({}) uploaded, {}%", p.File, modelSize(p.FileSize), pct);
            return;
        }
        if (pct / 10 == last_ / 10) return;
        last_ = pct;
        app_.Progress("  {} {} / {}, {}%", p.File, modelSize(p.FileBytes), modelSize(p.FileSize), pct);
    }

private:
    App& app_;
    int64_t last_ = -10;
};

// The library model to upload into; a missing one is created when --task says what it is.
api::AIModel uploadTarget(std::stop_token ctx, App& app, const api::Client& c, const ModelsUploadOptions& o) {
    try {
        return api::FindModel(c, ctx, o.model);
    } catch (const std::exception& e) {
        if (!find_in_chain<api::NotFoundError>(e)) throw;
    }
    if (o.task.empty()) throw usageErrorf("the model {} does not exist: give --task to create it", o.model);
    // The files go into the new model by its id.
    auto m = madeOnce(app, {"model " + o.model, "created", {"zelk", "models", "ls"}}, [&] {
        return api::requireID(api::AddModel(c, ctx, {.Source = "upload", .Name = o.model, .Task = o.task, .Library = o.library}),
                              "POST /models");
    });
    app.Progress("Created the model {} (source upload).", m.Name);
    return m;
}

void runModelsUpload(std::stop_token ctx, App& app, const ModelsUploadOptions& o, const std::string& given) {
    const std::string dir = platform::givenPath(given);
    if (o.model.empty())
        throw usageError("--model is required (the model to upload into; created with --task when it does not exist)");
    auto c = app.Client();
    api::ModelDirScan scan = api::ScanModelDir(ctx, dir, !o.noChecksum);
    for (const auto& p : scan.Empty) app.Warn("{} is empty and is not uploaded", p);
    for (const auto& p : scan.Links) app.Warn("{} is a symbolic link and is not uploaded", p);
    if (scan.Files.empty()) throw usageErrorf("{} holds no files to upload", dir);

    auto region = api::FindRegion(*c, ctx, o.region);
    auto m = uploadTarget(ctx, app, *c, o);
    if (m.Source != "upload")
        throw usageErrorf("{} is a {} model; files are uploaded into models of source upload", m.Name, m.Source);

    int64_t total = 0;
    for (const auto& f : scan.Files) total += f.Size;
    app.Progress("Uploading {} in {} ({}) into {} in {}", countLabel(static_cast<int64_t>(scan.Files.size()), "file"),
                 modelSize(total), o.resume.empty() ? "new upload" : "resuming " + o.resume, m.Name, region.Name);

    std::string startedID;
    std::optional<api::ModelUpload> held;
    bool completing = false;
    UploadProgressPrinter progress(app);
    std::pair<api::ModelUpload, api::ModelSnapshot> result;
    // The completion makes the offline copy, which this listing shows.
    const PastedCommand copies = {"zelk", "models", "snapshots", outside(m.Name)};
    try {
        result = api::UploadModel(*c, ctx, m.ID, region.ID, scan.Files,
                                  {.ResumeID = o.resume,
                                   .Ready = app.waitOptions(o.timeout, "Receiver"),
                                   .Progress = [&](const api::UploadProgress& p) { progress(p); },
                                   .Started = [&](const api::ModelUpload& u) { startedID = u.ID; },
                                   .Completing = [&] { completing = true; }},
                                  &held);
    } catch (const std::exception& e) {
        if (const auto* done = find_in_chain<api::CompletedUploadError>(e))
            std::throw_with_nested(Error(fmt::format("{}; {} shows its offline copy", done->what(), shellJoinQuoted(copies))));
        const std::string id = !startedID.empty() ? startedID : held ? held->ID : "";
        // A completion that went out may have made the copy, its answer lost or the command
        // stopped: the listing shows whether it did, and a resume either completes the upload
        // or says that it was.
        const bool maybeCompleted = completing && api::lostAfterSending(e);
        if (completing) warnIfMaybeMade(app, e, {"offline copy of " + m.Name + " in " + region.Name, "created", copies});
        auto warnResume = [&] {
            app.Warn("the upload {} stays open for 24 hours{}: continue it with {}", id,
                     maybeCompleted ? " unless it was completed" : "",
                     shellJoinQuoted({"zelk", "models", "upload", outside(dir), "--model", outside(m.Name), "--region",
                                      outside(region.Name), "--resume", outside(id)}));
        };
        if (ctx.stop_requested() && !id.empty()) {
            // The command's context is cancelled: the abort gets a context of its own.
            api::WaitClock clock(std::stop_token{}, abortLimit);
            bool aborted = false;
            try {
                api::AbortUpload(*c, clock.token(), m.ID, id);
                aborted = true;
            } catch (const std::exception&) {
            }
            if (aborted) app.Progress("Aborted the upload {}.", id);
            else warnResume();
            throw SentinelError(errAborted);
        }
        // An upload of another model or region is not this folder's to resume.
        if (!id.empty() && !find_in_chain<api::ForeignUploadError>(e)) warnResume();
        throw;
    }

    const auto& [up, snap] = result;
    app.Progress("Upload complete: the offline copy of {} in {} is {}.", m.Name, region.Name, snap.Status);
    app.Printer().Print(Json{{"upload", up}, {"snapshot", snap}}, [&](output::TableWriter& t) {
        t.KV("Model", m.Name);
        t.KV("Region", region.Name);
        t.KV("Upload", up.ID);
        t.KV("Snapshot", snap.ID + " (" + snap.Status + ")");
        t.KV("Files", std::to_string(up.Files.size()));
        t.KV("Size", modelSize(total));
        t.Note("");
        t.Note("Serve it offline: {}",
               shellJoin({"zelk", "models", "deploy", outside(m.Name), "--mode", "offline", "--region", outside(region.Name)}));
    });
}

}  // namespace

std::unique_ptr<cli::Command> newModelsUploadCmd(App& app) {
    auto o = std::make_shared<ModelsUploadOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "upload DIR";
    cmd->ArgForm = cli::BytesArgs();  // file names, as given
    cmd->Short = "Upload a model folder into a region (air-gapped regions)";
    cmd->Long = kUploadLong;
    cmd->Example = kUploadExample;
    cmd->Args = cli::ExactArgs(1);
    auto& f = cmd->Flags();
    f.StringVar(&o->model, "model", "", "", "model to upload into (name or id; created with --task when it does not exist)");
    f.StringVar(&o->task, "task", "", "",
                "pipeline tag of a model the upload creates (feature-extraction, text-generation, …)");
    f.StringVar(&o->library, "library", "", "", "library of a model the upload creates");
    f.StringVar(&o->region, "region", "", "", "region (name or id; default: the only active region)");
    f.StringVar(&o->resume, "resume", "", "", "continue the open upload with this id");
    f.BoolVar(&o->noChecksum, "no-checksum", "", false, "do not compute and check sha256 checksums");
    f.DurationVar(&o->timeout, "timeout", "", std::chrono::minutes(10), "how long to wait for the region's receiver");
    cmd->Run = [&app, o](cli::Command& c, const std::vector<std::string>& args) {
        runModelsUpload(c.Context(), app, *o, args[0]);
    };
    return cmd;
}

}  // namespace zelk::cmd
