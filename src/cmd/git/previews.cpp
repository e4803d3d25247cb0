// `zelk git previews`: the preview environments of pull and merge requests under git, the same
// group as `zelk previews`: its subcommands `get`, `ls`, `redeploy` and `rm` are built by the files
// of that name in src/cmd/previews/.
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/git/git.hpp"
#include "cmd/previews/previews.hpp"

namespace zelk::cmd {

std::unique_ptr<cli::Command> newGitPreviewsCmd(App& app) {
    auto group = std::make_unique<cli::Command>();
    group->Use = "previews";
    buildPreviewsGroup(*group, app);
    return group;
}

}  // namespace zelk::cmd
