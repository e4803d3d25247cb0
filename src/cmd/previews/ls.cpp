// `zelk previews ls`: the project's previews, newest request first; also the group's own action.
#include <algorithm>

#include <fmt/format.h>

#include "api/client.hpp"
#include "api/git/previews.hpp"
#include "api/projects/projects_types.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/previews/previews.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

// Fetches a project's previews, sorts them by request number and prints them as a table or as
// data. The listing function is not local to this place because the bare group command runs it
// too, with default options.
void previewTable(output::TableWriter& t, const std::vector<api::GitPreview>& previews) {
    t.Header("PR", "BRANCH", "STATUS", "COMMIT", "AUTHOR", "DEPLOYED", "URL");
    for (const auto& p : previews)
        t.Row(fmt::format("#{}{}", p.Number, p.IsFork ? " (fork)" : ""), output::Dash(p.Branch), p.Status,
              output::Dash(p.ShortSHA), output::Dash(p.Author), gitAge(p.LastDeployedAt), output::Dash(p.URL));
    // A second pass puts the messages below the complete table. Ready previews are skipped, even
    // when they carry a message.
    for (const auto& p : previews)
        if (!p.StatusMessage.empty() && p.Status != "ready")
            t.Note("#{} {}: {}", p.Number, p.Status, p.StatusMessage);
}

}  // namespace

void runPreviewsList(std::stop_token ctx, App& app, const PreviewsListOptions& o) {
    auto [c, p] = app.Project(ctx);
    auto previews = api::ListPreviews(*c, ctx, p.ID, o.all);
    // Sorting comes before printing, so table and data output share the order: 12, 9, 3. Entries
    // with equal numbers keep the order the server sent.
    std::stable_sort(previews.begin(), previews.end(),
                     [](const api::GitPreview& a, const api::GitPreview& b) { return a.Number > b.Number; });
    app.Printer().Print(previews, [&](output::TableWriter& t) {
        previewTable(t, previews);
        if (previews.empty()) t.Note("No previews. Previews need a connected repository and zelk git set --previews.");
    });
}

std::unique_ptr<cli::Command> newPreviewsLsCmd(App& app) {
    // Shared with the Run function because the flag below writes through a raw pointer into this
    // object.
    auto lo = std::make_shared<PreviewsListOptions>();
    auto ls = std::make_unique<cli::Command>();
    ls->Use = "ls";
    ls->Aliases = {"list"};
    ls->Short = "List the project's previews";
    ls->Args = cli::NoArgs();
    ls->Run = [&app, lo](cli::Command& c, const std::vector<std::string>&) { runPreviewsList(c.Context(), app, *lo); };
    ls->Flags().BoolVar(&lo->all, "all", "", false, "deleted previews too");
    return ls;
}

}  // namespace zelk::cmd
