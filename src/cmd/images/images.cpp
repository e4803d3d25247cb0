// `zelk images`: the image registry of the regions (push, list, show, delete) and the
// unfinished uploads, in the order help lists them.
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/commands.hpp"
#include "cmd/images/images.hpp"

namespace zelk::cmd {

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

    group->AddCommand(newImagesLsCmd(app));
    group->AddCommand(newImagesGetCmd(app));
    group->AddCommand(newImagesRmCmd(app));
    group->AddCommand(newImagesUploadsCmd(app));
    return group;
}

}  // namespace zelk::cmd
