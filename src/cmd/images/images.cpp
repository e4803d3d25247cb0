// `zelk images`: the image registry of the regions (list, show, delete) and the unfinished
// uploads (list, abort); `push` lives in push.cpp.
#include <map>
#include <memory>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "api/client.hpp"
#include "api/images/images.hpp"
#include "api/images/uploads.hpp"
#include "api/lookups.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/commands.hpp"
#include "cmd/helpers.hpp"
#include "cmd/images/images.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"
#include "util/timefmt.hpp"

namespace zelk::cmd {

namespace {

struct ImagesLsOptions {
    std::string region;
    std::string kind;
};

struct ImagesRefOptions {
    std::string region;
    bool yes = false;
};

std::string joinedOrDash(const std::vector<std::string>& items, const char* sep) {
    return output::Dash(fmt::format("{}", fmt::join(items, sep)));
}

// "sha256:" and 12 hex digits of a long sha256 digest; anything else whole.
std::string shortDigest(const std::string& d) {
    return d.starts_with("sha256:") && d.size() > 19 ? d.substr(0, 19) : d;
}

std::string regionIDOf(std::stop_token ctx, const api::Client& c, const std::string& ref) {
    return ref.empty() ? "" : api::FindRegion(c, ctx, ref).ID;
}

// The image a reference names, from the list of the region when one is given.
api::UploadedImage findImage(std::stop_token ctx, const api::Client& c, const std::string& region,
                             const std::string& ref) {
    std::string regionID = regionIDOf(ctx, c, region);
    api::ImageList list = api::ListImages(c, ctx, regionID, "");
    return api::FindImage(list.Images, ref, regionID);
}

void runImagesLs(std::stop_token ctx, App& app, const ImagesLsOptions& o) {
    auto c = app.Client();
    api::ImageList list = api::ListImages(*c, ctx, regionIDOf(ctx, *c, o.region), o.kind);
    app.Printer().Print(list.Images, [&](output::TableWriter& t) {
        t.Header("NAME", "REGION", "KIND", "PLATFORMS", "SIZE", "SCAN", "DIGEST");
        for (const auto& img : list.Images)
            t.Row(img.Name, output::Dash(img.RegionName), img.Kind, joinedOrDash(img.Platforms, ","),
                  bytesText(img.SizeBytes), api::scanText(img), shortDigest(img.Digest));
        if (list.Quota) {
            if (list.Quota->LimitBytes > 0)
                t.Note("{} of {} used", bytesText(list.Quota->UsedBytes), bytesText(list.Quota->LimitBytes));
            else
                t.Note("{} used", bytesText(list.Quota->UsedBytes));
        }
    });
}

void runImagesGet(std::stop_token ctx, App& app, const ImagesRefOptions& o, const std::string& ref) {
    auto c = app.Client();
    api::UploadedImage found = findImage(ctx, *c, o.region, ref);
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
        t.KV("Platforms", joinedOrDash(img.Platforms, ", "));
        if (img.Layers > 0) t.KV("Layers", std::to_string(img.Layers));
        t.KV("Size", bytesText(img.SizeBytes));
        if (img.ArchiveBytes > 0)
            t.KV("Uploaded file",
                 fmt::format("{} ({})", output::Dash(img.SourceFilename), bytesText(img.ArchiveBytes)));
        t.KV("Scan", api::scanText(img));
        if (!img.Note.empty()) t.KV("Note", img.Note);
        if (img.CreatedAt) {
            std::string at = util::formatRFC3339(img.CreatedAt->At);
            if (auto tpos = at.find('T'); tpos != std::string::npos) at[tpos] = ' ';
            t.KV("Uploaded", at);
        }
    });
}

void runImagesRm(std::stop_token ctx, App& app, const ImagesRefOptions& o, const std::string& ref) {
    auto c = app.Client();
    api::UploadedImage img = findImage(ctx, *c, o.region, ref);
    std::string region = output::Dash(img.RegionName);
    app.confirm(fmt::format("Delete {} from {}", img.Name, region), o.yes);
    api::DeleteImage(*c, ctx, img.ID);
    app.Progress("Deleted {} from {}.", img.Name, region);
}

void runImagesUploadsLs(std::stop_token ctx, App& app) {
    auto c = app.Client();
    std::vector<api::ImageUpload> uploads = api::ListImageUploads(*c, ctx);
    std::map<std::string, std::string> regionNames;
    try {
        for (const auto& r : api::ListRegions(*c, ctx)) regionNames[r.ID] = r.Name;
    } catch (const std::exception&) {
        // Names are a nicety: the ids stand in for them.
    }
    app.Printer().Print(uploads, [&](output::TableWriter& t) {
        t.Header("ID", "NAME", "REGION", "FILE", "RECEIVED", "STATUS");
        for (const auto& u : uploads) {
            auto it = regionNames.find(u.KnativeRegionID);
            std::string region = it != regionNames.end() ? it->second : output::Dash(u.KnativeRegionID);
            t.Row(u.ID, output::Dash(u.Name), region, output::Dash(u.Filename),
                  bytesText(u.UploadedBytes) + " / " + bytesText(u.SizeBytes), u.Status);
        }
        if (uploads.empty()) t.Note("No unfinished uploads.");
    });
}

void runImagesUploadsRm(std::stop_token ctx, App& app, bool yes, const std::vector<std::string>& ids) {
    app.confirm("Abort " + countLabel(static_cast<int64_t>(ids.size()), "upload"), yes);
    auto c = app.Client();
    for (const auto& id : ids) {
        api::AbortImageUpload(*c, ctx, id);
        app.Progress("Aborted upload {}.", id);
    }
    Json value = Json::object();
    value["aborted"] = ids;
    app.Printer().Print(value, [](output::TableWriter&) {});
}

std::unique_ptr<cli::Command> uploadsCmd(App& app) {
    auto group = std::make_unique<cli::Command>();
    group->Use = "uploads";
    group->Short = "Unfinished uploads: list them, or abort one";
    group->Long =
        "Uploads that have not finished: still receiving chunks, or being verified and pushed by the\n"
        "region. `zelk images push` of the same file resumes one; `uploads rm` aborts it and frees\n"
        "the region's receiver.";
    group->Example = "  zelk images uploads\n  zelk images uploads rm 01J… --yes";
    group->Args = cli::NoArgs();
    group->Run = [&app](cli::Command& cmd, const std::vector<std::string>&) {
        runImagesUploadsLs(cmd.Context(), app);
    };

    auto ls = std::make_unique<cli::Command>();
    ls->Use = "ls";
    ls->Aliases = {"list"};
    ls->Short = "List unfinished uploads";
    ls->Args = cli::NoArgs();
    ls->Run = [&app](cli::Command& cmd, const std::vector<std::string>&) { runImagesUploadsLs(cmd.Context(), app); };
    group->AddCommand(std::move(ls));

    auto yes = std::make_shared<bool>(false);
    auto rm = std::make_unique<cli::Command>();
    rm->Use = "rm ID...";
    rm->Aliases = {"abort", "delete"};
    rm->Short = "Abort unfinished uploads";
    rm->Args = cli::MinimumNArgs(1);
    rm->Flags().BoolVar(yes.get(), "yes", "y", false, "do not ask for confirmation");
    rm->Run = [&app, yes](cli::Command& cmd, const std::vector<std::string>& args) {
        runImagesUploadsRm(cmd.Context(), app, *yes, args);
    };
    group->AddCommand(std::move(rm));
    return group;
}

}  // namespace

std::unique_ptr<cli::Command> newImagesCmd(App& app) {
    auto group = std::make_unique<cli::Command>();
    group->Use = "images";
    group->Aliases = {"image"};
    group->Short = "Upload container images and WebAssembly modules into a region registry";
    group->Long =
        "Uploaded images (docs/images.md) are docker save archives, OCI image-layout tars (gzip'ed or\n"
        "not, multi-platform included) or .wasm modules, sent through Zelk into a region's registry — the\n"
        "way regions without internet access get images. CaaS projects run them, runtime versions\n"
        "name them (upload:), wasm-exec functions package uploaded modules (wasm.upload).";
    group->Args = cli::NoArgs();

    group->AddCommand(newImagesPushCmd(app));

    auto lo = std::make_shared<ImagesLsOptions>();
    auto ls = std::make_unique<cli::Command>();
    ls->Use = "ls";
    ls->Aliases = {"list"};
    ls->Short = "List uploaded images";
    ls->Args = cli::NoArgs();
    ls->Flags().StringVar(&lo->region, "region", "", "", "only this region");
    ls->Flags().StringVar(&lo->kind, "kind", "", "", "only image, wasm or spin");
    ls->Run = [&app, lo](cli::Command& cmd, const std::vector<std::string>&) { runImagesLs(cmd.Context(), app, *lo); };
    group->AddCommand(std::move(ls));

    const char* regionHelp = "region of the image (when the name is uploaded in several)";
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
    get->Flags().StringVar(&go->region, "region", "", "", regionHelp);
    get->Run = [&app, go](cli::Command& cmd, const std::vector<std::string>& args) {
        runImagesGet(cmd.Context(), app, *go, args[0]);
    };
    group->AddCommand(std::move(get));

    auto ro = std::make_shared<ImagesRefOptions>();
    auto rm = std::make_unique<cli::Command>();
    rm->Use = "rm <name|id>";
    rm->Aliases = {"delete"};
    rm->Short = "Delete an uploaded image and its manifest in the region registry";
    rm->Args = cli::ExactArgs(1);
    rm->Flags().StringVar(&ro->region, "region", "", "", regionHelp);
    rm->Flags().BoolVar(&ro->yes, "yes", "y", false, "do not ask for confirmation");
    rm->Run = [&app, ro](cli::Command& cmd, const std::vector<std::string>& args) {
        runImagesRm(cmd.Context(), app, *ro, args[0]);
    };
    group->AddCommand(std::move(rm));

    group->AddCommand(uploadsCmd(app));
    return group;
}

}  // namespace zelk::cmd
