// The `zelk previews` group (also `zelk git previews`): the constructors of its subcommands and
// what several of them share.
#pragma once

#include <memory>
#include <stop_token>

namespace zelk::api {
struct GitPreview;
}
namespace zelk::cli {
class Command;
}

namespace zelk::cmd {

struct App;

// The flags of `zelk previews ls`; the group alone lists with their defaults.
struct PreviewsListOptions {
    bool all = false;
};
void runPreviewsList(std::stop_token ctx, App& app, const PreviewsListOptions& o);

// Everything of the previews group but its name: aliases, help, the listing it runs alone and
// its subcommands. `zelk previews` and `zelk git previews` are built alike with it.
void buildPreviewsGroup(cli::Command& group, App& app);

std::unique_ptr<cli::Command> newPreviewsLsCmd(App& app);
std::unique_ptr<cli::Command> newPreviewsGetCmd(App& app);
std::unique_ptr<cli::Command> newPreviewsRedeployCmd(App& app);
std::unique_ptr<cli::Command> newPreviewsRmCmd(App& app);

// Prints a preview's detail view (or its machine form).
void printPreview(App& app, const api::GitPreview& p);

}  // namespace zelk::cmd
