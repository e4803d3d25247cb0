// `zelk previews get`: one preview.
#include "api/client.hpp"
#include "api/git/previews.hpp"
#include "api/projects/projects_types.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/previews/previews.hpp"
#include "output/printer.hpp"

namespace zelk::cmd {

namespace {

// Looks a preview up by the user's reference within the project that app resolves, then prints it
// with the view shared by the other preview commands. The lookup needs the project's ID, so the
// project must be resolved first.
void runPreviewsGet(std::stop_token ctx, App& app, const std::string& ref) {
    auto [c, p] = app.Project(ctx);
    printPreview(app, api::FindPreview(*c, ctx, p.ID, ref));
}

}  // namespace

std::unique_ptr<cli::Command> newPreviewsGetCmd(App& app) {
    auto get = std::make_unique<cli::Command>();
    get->Use = "get PREVIEW";
    get->Short = "Show a preview";
    get->Args = cli::ExactArgs(1);
    get->Run = [&app](cli::Command& c, const std::vector<std::string>& args) {
        runPreviewsGet(c.Context(), app, args[0]);
    };
    return get;
}

}  // namespace zelk::cmd
