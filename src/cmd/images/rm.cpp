// `zelk images rm`: deleting an uploaded image from its region registry.
#include <memory>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "api/client.hpp"
#include "api/images/images.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/images/images.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

void runImagesRm(std::stop_token ctx, App& app, const ImagesRefOptions& o, const std::string& ref) {
    auto c = app.Client();
    // The image is looked up before the question is asked, so the prompt shows its real name and
    // region even when the user typed an id.
    api::UploadedImage img = imagesFindImage(ctx, *c, o.region, ref);
    std::string region = output::Dash(img.RegionName);
    // The result of confirm is not looked at, so a refusal has to leave by exception; the call
    // must stay ahead of DeleteImage.
    app.confirm(fmt::format("Delete {} from {}", img.Name, region), o.yes);
    // Deletes by the id found above, so the image removed is the one named in the prompt, not a
    // second match of the reference.
    api::DeleteImage(*c, ctx, img.ID);
    app.Progress("Deleted {} from {}.", img.Name, region);
}

}  // namespace

std::unique_ptr<cli::Command> newImagesRmCmd(App& app) {
    // Shared with the Run closure, which needs the flag values after this function has returned.
    auto ro = std::make_shared<ImagesRefOptions>();
    auto rm = std::make_unique<cli::Command>();
    rm->Use = "rm <name|id>";
    rm->Aliases = {"delete"};
    rm->Short = "Delete an uploaded image and its manifest in the region registry";
    rm->Args = cli::ExactArgs(1);
    rm->Flags().StringVar(&ro->region, "region", "", "", kImageRegionHelp);
    rm->Flags().BoolVar(&ro->yes, "yes", "y", false, "do not ask for confirmation");
    rm->Run = [&app, ro](cli::Command& cmd, const std::vector<std::string>& args) {
        runImagesRm(cmd.Context(), app, *ro, args[0]);
    };
    return rm;
}

}  // namespace zelk::cmd
