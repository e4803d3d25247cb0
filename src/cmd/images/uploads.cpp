// `zelk images uploads`: the unfinished uploads, listed (`ls`) or aborted (`rm`).
#include <map>
#include <memory>

#include "api/client.hpp"
#include "api/images/uploads.hpp"
#include "api/lookups/lookups.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/images/images.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

// Two requests with different weight: a failure to list the uploads ends the command, while a
// failure to list the regions only costs the region names.
void runImagesUploadsLs(std::stop_token ctx, App& app) {
    auto c = app.Client();
    std::vector<api::ImageUpload> uploads = api::ListImageUploads(*c, ctx);
    std::map<std::string, std::string> regionNames;
    try {
        // If ListRegions throws, the map stays empty and the lookup below misses for each upload.
        for (const auto& r : api::ListRegions(*c, ctx)) regionNames[r.ID] = r.Name;
    } catch (const std::exception&) {
        // Names are a nicety: the ids stand in for them.
    }
    app.Printer().Print(uploads, [&](output::TableWriter& t) {
        t.Header("ID", "NAME", "REGION", "FILE", "RECEIVED", "STATUS");
        for (const auto& u : uploads) {
            auto it = regionNames.find(u.KnativeRegionID);
            // Falls back in two steps: the region's name, then its id, then the dash when the
            // upload has no region id.
            std::string region = it != regionNames.end() ? it->second : output::Dash(u.KnativeRegionID);
            t.Row(u.ID, output::Dash(u.Name), region, output::Dash(u.Filename),
                  bytesText(u.UploadedBytes) + " / " + bytesText(u.SizeBytes), u.Status);
        }
        // The note belongs to the table alone; the value passed to Print is still the empty list.
        if (uploads.empty()) t.Note("No unfinished uploads.");
    });
}

// Asks once for the whole set, then aborts the ids one after another in the order given.
void runImagesUploadsRm(std::stop_token ctx, App& app, bool yes, const std::vector<std::string>& ids) {
    // The question comes before the client is created, so nothing is sent until it has been
    // answered. It gives the number of ids, not the ids themselves.
    app.confirm("Abort " + countLabel(static_cast<int64_t>(ids.size()), "upload"), yes);
    auto c = app.Client();
    for (const auto& id : ids) {
        // An exception here ends the loop: if the second of three ids fails, the first stays
        // aborted with its line already shown, and the third is not tried.
        api::AbortImageUpload(*c, ctx, id);
        app.Progress("Aborted upload {}.", id);
    }
    Json value = Json::object();
    // Reached only when no abort has thrown, which is why the ids can be reported just as they
    // were given.
    value["aborted"] = ids;
    // The table callback is empty because the progress lines have already told a reader what was
    // done; the value serves the structured output.
    app.Printer().Print(value, [](output::TableWriter&) {});
}

}  // namespace

std::unique_ptr<cli::Command> newImagesUploadsCmd(App& app) {
    auto group = std::make_unique<cli::Command>();
    group->Use = "uploads";
    group->Short = "Unfinished uploads: list them, or abort one";
    group->Long =
        "Uploads that have not finished: still receiving chunks, or being verified and pushed by the\n"
        "region. `zelk images push` of the same file resumes one; `uploads rm` aborts it and frees\n"
        "the region's receiver.";
    group->Example = "  zelk images uploads\n  zelk images uploads rm 01J… --yes";
    group->Args = cli::NoArgs();
    // The bare group runs the same listing as its ls subcommand.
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

    // A shared bool, because the flag keeps a raw pointer to it; the copy held by the Run closure
    // below keeps that pointer valid.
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

}  // namespace zelk::cmd
