// `zelk previews rm`: a preview deleted now (a new commit of the request creates it again).
#include <fmt/format.h>

#include "api/client.hpp"
#include "api/git/previews.hpp"
#include "api/projects/projects_types.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/previews/previews.hpp"
#include "output/printer.hpp"
#include "output/cells.hpp"

namespace zelk::cmd {

namespace {

// Deletes one preview of the current project and prints the result. The command builder binds
// `--yes` to a shared options object, and its run handler passes that object and the PREVIEW
// argument to the worker function. The worker resolves the project, looks the preview up, asks for
// confirmation, and then sends the delete.
struct PreviewsRemoveOptions {
    bool yes = false;
};

void runPreviewsRemove(std::stop_token ctx, App& app, const PreviewsRemoveOptions& o, const std::string& ref) {
    auto [c, p] = app.Project(ctx);
    api::GitPreview found = api::FindPreview(*c, ctx, p.ID, ref);
    // This check comes before the question, so repeating the command asks nothing, sends no second
    // delete and still prints the preview.
    if (found.Status == "deleted") {
        app.Progress("Preview #{} is already deleted.", found.Number);
        return printPreview(app, found);
    }
    app.confirm(fmt::format("Delete preview #{} ({}) of {}", found.Number, output::Dash(found.URL), p.Name), o.yes);
    api::GitPreview gone = api::DeletePreview(*c, ctx, p.ID, found.ID);
    if (gone.ID.empty()) gone = found;  // an answer without the preview: report the one deleted
    app.Progress("Deleted preview #{}.", gone.Number);
    printPreview(app, gone);
}

}  // namespace

std::unique_ptr<cli::Command> newPreviewsRmCmd(App& app) {
    // The flag set keeps a raw pointer into this object; the copy captured by Run keeps it alive
    // after the builder returns.
    auto mo = std::make_shared<PreviewsRemoveOptions>();
    auto rm = std::make_unique<cli::Command>();
    rm->Use = "rm PREVIEW";
    rm->Aliases = {"remove", "delete"};
    rm->Short = "Delete a preview now (a new commit of the request creates it again)";
    rm->Args = cli::ExactArgs(1);
    rm->Run = [&app, mo](cli::Command& c, const std::vector<std::string>& args) {
        runPreviewsRemove(c.Context(), app, *mo, args[0]);
    };
    rm->Flags().BoolVar(&mo->yes, "yes", "y", false, "do not ask for confirmation");
    return rm;
}

}  // namespace zelk::cmd
