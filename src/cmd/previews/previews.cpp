// `zelk previews`: the preview environments of pull and merge requests; alone it lists them.
// `zelk git previews` is the same group under git.
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/commands.hpp"
#include "cmd/previews/previews.hpp"

namespace zelk::cmd {

namespace {

const char* kPreviewsLong =
    "When previews are on (zelk git set --previews), every open pull or merge request of the\n"
    "connected repository gets a preview environment with its own URL.\n"
    "\n"
    "PREVIEW is the request number (12, #12 or pr-12), the preview's id or its branch.";

}  // namespace

void buildPreviewsGroup(cli::Command& group, App& app) {
    group.Aliases = {"preview"};
    group.Short = "Preview environments of pull and merge requests";
    group.Long = kPreviewsLong;
    group.Args = cli::NoArgs();
    group.Run = [&app](cli::Command& c, const std::vector<std::string>&) {
        runPreviewsList(c.Context(), app, PreviewsListOptions{});
    };

    group.AddCommand(newPreviewsLsCmd(app));
    group.AddCommand(newPreviewsGetCmd(app));
    group.AddCommand(newPreviewsRedeployCmd(app));
    group.AddCommand(newPreviewsRmCmd(app));
}

std::unique_ptr<cli::Command> newPreviewsCmd(App& app) {
    auto group = std::make_unique<cli::Command>();
    group->Use = "previews";
    buildPreviewsGroup(*group, app);
    return group;
}

}  // namespace zelk::cmd
