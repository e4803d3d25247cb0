// The `zelk images` group: the constructors of its subcommands, and what they share: the progress
// lines of a push and the lookup of an image by reference.
#pragma once

#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

namespace zelk::cli {
class Command;
}
namespace zelk::api {
class Client;
struct UploadedImage;
}  // namespace zelk::api

namespace zelk::cmd {

struct App;

// Turns the phases of a push into lines on standard error: the resume point, the upload at
// every 10 % a chunk boundary hits (and at the end), and each new status once.
class PushProgress {
public:
    PushProgress(App& app, std::string file, std::string region)
        : app_(app), file_(std::move(file)), region_(std::move(region)) {}
    void operator()(const std::string& phase, int64_t done, int64_t total);

private:
    App& app_;
    std::string file_;
    std::string region_;
    std::string last_;  // the last line or status handled, quiet or not
};

std::unique_ptr<cli::Command> newImagesPushCmd(App& app);
std::unique_ptr<cli::Command> newImagesLsCmd(App& app);
std::unique_ptr<cli::Command> newImagesGetCmd(App& app);
std::unique_ptr<cli::Command> newImagesRmCmd(App& app);
std::unique_ptr<cli::Command> newImagesUploadsCmd(App& app);

// The --region and --yes of the commands that name one image.
struct ImagesRefOptions {
    std::string region;
    bool yes = false;
};
inline constexpr const char* kImageRegionHelp = "region of the image (when the name is uploaded in several)";

// The id of the region a reference names; empty for an empty reference.
std::string imagesRegionIDOf(std::stop_token ctx, const api::Client& c, const std::string& ref);
// The image a reference names, from the list of the region when one is given.
api::UploadedImage imagesFindImage(std::stop_token ctx, const api::Client& c, const std::string& region,
                                   const std::string& ref);

}  // namespace zelk::cmd
