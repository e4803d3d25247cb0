// `zelk images ls`: the uploaded images, with the registry quota.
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
#include "util/words.hpp"

namespace zelk::cmd {

namespace {

// Both fields are optional filters. An empty region becomes an empty region id without a lookup,
// and kind is handed to ListImages as typed, with no check against the values its help names.
struct ImagesLsOptions {
    std::string region;
    std::string kind;
};

// "sha256:" and 12 hex digits of a long sha256 digest; anything else whole.
std::string shortDigest(const std::string& d) {
    // The prefix is 7 characters, so 19 keeps 12 digits after it: a full digest of 71 characters
    // is cut to 19, with no mark that it was cut. One of exactly 19 characters is returned whole.
    return d.starts_with("sha256:") && d.size() > 19 ? d.substr(0, 19) : d;
}

void runImagesLs(std::stop_token ctx, App& app, const ImagesLsOptions& o) {
    auto c = app.Client();
    // The region is resolved before the list is requested, so a region that can't be found ends
    // the command without listing.
    api::ImageList list = api::ListImages(*c, ctx, imagesRegionIDOf(ctx, *c, o.region), o.kind);
    app.Printer().Print(list.Images, [&](output::TableWriter& t) {
        t.Header("NAME", "REGION", "KIND", "PLATFORMS", "SIZE", "SCAN", "DIGEST");
        for (const auto& img : list.Images)
            t.Row(img.Name, output::Dash(img.RegionName), img.Kind, output::Dash(util::join(img.Platforms, ",")),
                  bytesText(img.SizeBytes), api::scanText(img), shortDigest(img.Digest));
        // The quota is optional and reaches the user only through these table notes, as the value
        // given to Print is the image list alone. A limit of zero or less prints the used size
        // without an "of".
        if (list.Quota) {
            if (list.Quota->LimitBytes > 0)
                t.Note("{} of {} used", bytesText(list.Quota->UsedBytes), bytesText(list.Quota->LimitBytes));
            else
                t.Note("{} used", bytesText(list.Quota->UsedBytes));
        }
    });
}

}  // namespace

std::unique_ptr<cli::Command> newImagesLsCmd(App& app) {
    auto lo = std::make_shared<ImagesLsOptions>();
    auto ls = std::make_unique<cli::Command>();
    ls->Use = "ls";
    ls->Aliases = {"list"};
    ls->Short = "List uploaded images";
    ls->Args = cli::NoArgs();
    ls->Flags().StringVar(&lo->region, "region", "", "", "only this region");
    ls->Flags().StringVar(&lo->kind, "kind", "", "", "only image, wasm or spin");
    // The closure shares ownership of the options and reads them when the command runs, by which
    // time the flags have been stored.
    ls->Run = [&app, lo](cli::Command& cmd, const std::vector<std::string>&) { runImagesLs(cmd.Context(), app, *lo); };
    return ls;
}

}  // namespace zelk::cmd
