// `zelk images push`: uploads a file into a region registry with progress lines.
#include <memory>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "api/client.hpp"
#include "api/images/uploads.hpp"
#include "api/lookups/lookups.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/helpers/kept_on_server.hpp"
#include "cmd/images/images.hpp"
#include "output/printer.hpp"
#include "util/gotext.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

struct ImagesPushOptions {
    std::string region;
    std::string name;
    std::string format;
};

// Resolves the region, checks the format, then lets PushImage do the transfer while two callbacks
// report back: one drives the progress lines, the other records the upload's id for the error
// path.
void runImagesPush(std::stop_token ctx, App& app, const ImagesPushOptions& o, const std::string& file) {
    auto c = app.Client();
    // An empty --region is looked up as well, unlike in imagesRegionIDOf, because a push needs a
    // concrete region id.
    api::Region region = api::FindRegion(*c, ctx, o.region);
    // An empty format is accepted next to the four names and goes on to PushImage unchanged. The
    // check sits before the push, so a mistyped format uploads nothing.
    if (!o.format.empty() && o.format != "auto" && o.format != "docker" && o.format != "oci" &&
        o.format != "wasm")
        throw usageErrorf("unknown --format {} (auto, docker, oci or wasm)", util::quote(o.format));

    // Shared, so that each copy of the Progress callback works on the same PushProgress; separate
    // copies would each have their own last_ and could repeat lines.
    auto progress = std::make_shared<PushProgress>(app, file, region.Name);
    // A push that fails or is stopped leaves its upload for the next push of the file to resume.
    std::string started;
    // Declared outside the try block because the printer below needs it after a successful push.
    api::UploadedImage img;
    try {
        img = api::PushImage(*c, ctx, file,
                             {.RegionID = region.ID,
                              .Name = o.name,
                              .Format = o.format,
                              .PollInterval = app.PollInterval,
                              .Progress = [progress](const std::string& phase, int64_t done, int64_t total) {
                                  (*progress)(phase, done, total);
                              },
                              .Started = [&](const std::string& id) { started = id; }});
    } catch (const std::exception& e) {
        // An empty id means the Started callback never delivered one, so there is no upload to
        // name in a removal command, and the hint points at the list of uploads instead.
        if (started.empty()) {
            // The start's answer lost: what it makes is an unfinished upload, which a push of
            // the same file resumes.
            warnIfMaybeMade(app, e, {"upload of " + file, "started", {"zelk", "images", "uploads"}});
        } else {
            // With an id known, the user is told how to remove the upload that stays behind.
            warnKeptOnServer(app, "upload", started, {"zelk", "images", "uploads", "rm", outside(started), "--yes"});
            // The completion's answer lost: the image may be there.
            warnIfMaybeMade(app, e, {"image", "pushed", scopedListing({"zelk", "images", "ls"}, {{"--region", o.region}})});
        }
        // A bare throw passes on the same exception with its type intact, so the hints above add
        // to the error and don't replace it.
        throw;
    }

    app.Printer().Print(img, [&](output::TableWriter& t) {
        t.KV("Image", img.Name);
        t.KV("Region", output::Dash(img.RegionName));
        t.KV("Kind", img.Kind);
        t.KV("Platforms", output::Dash(fmt::format("{}", fmt::join(img.Platforms, ", "))));
        t.KV("Digest", img.Digest);
        t.KV("Reference", img.ImageRef);
        if (!img.Note.empty()) t.Note(img.Note);
    });
}

}  // namespace

// last_ holds either the last upload line printed or the last status handled, and the branches
// below compare against it to avoid repeats.
void PushProgress::operator()(const std::string& phase, int64_t done, int64_t total) {
    // Returns without setting last_, so resume notices are not checked for repeats.
    if (phase == "resume") {
        app_.Progress("Resuming an earlier upload of {} at {}", file_, bytesText(done));
        return;
    }
    if (phase == "uploading") {
        // Without a positive total there is no percentage to give, and a zero would be a division
        // by zero below.
        if (total <= 0) return;
        // Integer division rounds down: 199 of 1000 gives 19, which is not shown, and 200 gives
        // 20, which is.
        int64_t pct = done * 100 / total;
        std::string line =
            fmt::format("Uploading {}: {}% ({} / {})", file_, pct, bytesText(done), bytesText(total));
        // Three equal chunks give 33, 66 and 100 percent, so only the last is printed; the second
        // condition keeps the final line even if no other step hit a multiple of ten. As the line
        // holds the byte counts too, two reports at the same percentage both appear when their
        // sizes read differently.
        if (line != last_ && (pct % 10 == 0 || done == total)) {
            app_.Progress("{}", line);
            last_ = std::move(line);
        }
        return;
    }
    // A status reported many times in a row prints once, but one that comes back after a different
    // status prints again.
    if (phase == last_) return;
    // A status that none of these names match is printed as it came, so a new one still shows up.
    if (phase == "preparing") app_.Progress("Starting the receiver in {}…", region_);
    else if (phase == "verifying") app_.Progress("Verifying the file in {}…", region_);
    else if (phase == "pushing") app_.Progress("Pushing into the registry of {}…", region_);
    else if (phase == "completed") app_.Progress("Uploaded.");
    else app_.Progress("{}", phase);
    // Set for the unnamed statuses too, which keeps them from repeating as well.
    last_ = phase;
}

std::unique_ptr<cli::Command> newImagesPushCmd(App& app) {
    auto o = std::make_shared<ImagesPushOptions>();
    auto push = std::make_unique<cli::Command>();
    push->Use = "push <file>";
    push->ArgForm = cli::BytesArgs();  // file names, as given
    push->Short = "Upload a docker save / OCI layout tar or a .wasm file (resumes an interrupted upload)";
    push->Example =
        "  docker save myapp:1.0 -o myapp.tar\n"
        "  zelk images push myapp.tar --region eu-1 --name myapp:1.0\n"
        "  zelk images push q.wasm --name q-interpreter:1.0";
    push->Args = cli::ExactArgs(1);
    push->Flags().StringVar(&o->region, "region", "", "", "region to upload into (default: the only active region)");
    push->Flags().StringVar(&o->name, "name", "", "", "repository[:tag] (default: from the file name, tag latest)");
    push->Flags().StringVar(&o->format, "format", "", "", "auto, docker, oci or wasm (default: detected from the file)");
    push->Run = [&app, o](cli::Command& cmd, const std::vector<std::string>& args) {
        runImagesPush(cmd.Context(), app, *o, args[0]);
    };
    return push;
}

}  // namespace zelk::cmd
