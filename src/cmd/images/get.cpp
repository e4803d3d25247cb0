// `zelk images get`: one uploaded image, its references, digest, platforms, layers and scan.
#include <memory>

#include <fmt/format.h>

#include "api/client.hpp"
#include "api/images/images.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/images/images.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"
#include "util/timefmt.hpp"
#include "util/words.hpp"

namespace zelk::cmd {

namespace {

// Works in two requests: the reference is resolved to an id through imagesFindImage, then the
// image is fetched by that id. An unknown reference therefore ends the command before GetImage is
// called.
void runImagesGet(std::stop_token ctx, App& app, const ImagesRefOptions& o, const std::string& ref) {
    auto c = app.Client();
    api::UploadedImage found = imagesFindImage(ctx, *c, o.region, ref);
    // Only the id of the list entry is carried over; each row below is filled from this second
    // answer.
    api::UploadedImage img = api::GetImage(*c, ctx, found.ID);
    app.Printer().Print(img, [&](output::TableWriter& t) {
        t.KV("Name", img.Name);
        t.KV("ID", img.ID);
        t.KV("Region", output::Dash(img.RegionName));
        t.KV("Kind", fmt::format("{} (from {})", img.Kind, output::Dash(img.SourceFormat)));
        t.KV("Image ref", output::Dash(img.ImageRef));
        t.KV("Tag ref", output::Dash(img.TagRef));
        t.KV("Digest", output::Dash(img.Digest));
        t.KV("Media type", output::Dash(img.MediaType));
        t.KV("Platforms", output::Dash(util::join(img.Platforms, ", ")));
        // A layer count of zero leaves the row out instead of printing a 0.
        if (img.Layers > 0) t.KV("Layers", std::to_string(img.Layers));
        t.KV("Size", bytesText(img.SizeBytes));
        // The archive size alone decides whether this row appears, so an image with a size but no
        // file name still gets one, with the dash in place of the name.
        if (img.ArchiveBytes > 0)
            t.KV("Uploaded file",
                 fmt::format("{} ({})", output::Dash(img.SourceFilename), bytesText(img.ArchiveBytes)));
        t.KV("Scan", api::scanText(img));
        if (!img.Note.empty()) t.KV("Note", img.Note);
        // The creation time is optional, and without it the row is dropped.
        if (img.CreatedAt) {
            std::string at = util::formatRFC3339(img.CreatedAt->At);
            // Only the first T, the one between date and time, turns into a space: a value ending
            // in T10:30:00Z is shown with " 10:30:00Z" at its end.
            if (auto tpos = at.find('T'); tpos != std::string::npos) at[tpos] = ' ';
            t.KV("Uploaded", at);
        }
    });
}

}  // namespace

std::unique_ptr<cli::Command> newImagesGetCmd(App& app) {
    // Held by shared pointer because flag parsing writes into it and Run reads it after this
    // function has returned; the copy in the closure keeps it alive.
    auto go = std::make_shared<ImagesRefOptions>();
    auto get = std::make_unique<cli::Command>();
    get->Use = "get <name|id>";
    get->Short = "Show an uploaded image: references, digest, platforms, layers, scan";
    get->Long =
        "Show an uploaded image (repository:tag — :latest when the tag is left out — or its id).\n"
        "image_ref pins the digest in the region registry: what a CaaS project or a runtime version\n"
        "runs; tag_ref moves when the name is uploaded again.";
    get->Example =
        "  zelk images get myapp:1.0 --region eu-1\n"
        "  zelk images get myapp:1.0 -o json | jq -r .image_ref";
    get->Args = cli::ExactArgs(1);
    get->Flags().StringVar(&go->region, "region", "", "", kImageRegionHelp);
    // args[0] needs no check here, since ExactArgs(1) above is the rule for the argument count.
    get->Run = [&app, go](cli::Command& cmd, const std::vector<std::string>& args) {
        runImagesGet(cmd.Context(), app, *go, args[0]);
    };
    return get;
}

}  // namespace zelk::cmd
