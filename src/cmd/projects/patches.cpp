// `zelk projects patches`: a project's runtime patch state and the newest patches of its
// runtime version.
#include <fmt/format.h>

#include "api/client.hpp"
#include "api/runtimes/runtime_patches.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/scopes/project_view.hpp"
#include "cmd/projects/projects.hpp"
#include "cmd/runtime_patches/patch_cells.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"

namespace zelk::cmd {

namespace {

// Shows how one project stands with runtime patches. The command's Run calls runProjectsPatches,
// which resolves the project through patchProject, fetches its patches once and gives that answer
// to the printer with projectPatches as its table view. The table goes from the summary rows to
// one row per patch, then notes for links, migrations and the legend. A project without a patch
// state gets only its name and an explanation, so everything after that check can rely on the
// state.
void projectPatches(output::TableWriter& t, const api::Project& p, const api::ProjectRuntimePatches& r) {
    if (!r.State) {
        t.KV("Project", p.Name);
        t.Note("No runtime patch concerns {} (a CaaS project, or its runtime version has no patches).", p.Name);
        return;
    }
    const api::RuntimePatchState& s = *r.State;
    t.KV("Project", p.Name + " (" + runtimeLabel(p) + ")");
    t.KV("Runtime patch", patchStateLabel(s));
    t.KV("Running", output::Dash(api::Label(s.Current)));
    t.KV("Newest", output::Dash(api::Label(s.Latest)));
    // The deadline row appears only when there is one, and its bracket tells whether the project
    // will be moved at that time or automatic migration is off.
    if (!s.DeadlineAt.empty())
        t.KV("Deadline", patchTime(s.DeadlineAt) + " (" +
                             (r.AutoMigrate ? "Zelk redeploys the project onto the newest patch then"
                                            : "automatic migration is off") +
                             ")");
    t.Header("", "TAG", "LEVEL", "PUBLISHED", "DEADLINE", "CVES", "REASON");
    for (const auto& patch : r.Patches) {
        std::string mark;
        // Running takes precedence over pinned: a patch that is both shows "*", so "p" marks a pin
        // that is not running yet.
        if (s.Current && s.Current->ID == patch.ID) mark = "*";
        else if (s.Pin && s.Pin->ID == patch.ID) mark = "p";
        std::vector<std::string> row{mark, patch.Tag, patch.Level};
        // The header has seven columns and three are filled above, so patchCells has to supply the
        // last four in header order: published, deadline, CVEs, reason.
        for (auto& cell : patchCells(patch, 60)) row.push_back(std::move(cell));
        t.Row(std::move(row));
    }
    // Links come as notes below the table, keyed by tag, and patches without one are skipped.
    for (const auto& patch : r.Patches)
        if (!patch.URL.empty()) t.Note("{}: {}", patch.Tag, patch.URL);
    for (const auto& m : r.Migrations) {
        std::string line = fmt::format("Migration {} onto {}: {}", m.Trigger, output::Dash(m.PatchID), m.Status);
        if (!m.Message.empty()) line += " — " + m.Message;
        t.Note(std::move(line));
    }
    t.Note("* runs now, p pinned. `zelk projects patch apply` moves to the newest, `zelk projects patch pin` pins one.");
}

void runProjectsPatches(std::stop_token ctx, App& app, const std::vector<std::string>& args) {
    auto [c, p] = patchProject(ctx, app, args);
    api::ProjectRuntimePatches r = api::GetProjectRuntimePatches(*c, ctx, p.ID);
    // The lambda captures p and r by reference, which holds because both live until Print returns.
    app.Printer().Print(r, [&](output::TableWriter& t) { projectPatches(t, p, r); });
}

}  // namespace

std::unique_ptr<cli::Command> newProjectsPatchesCmd(App& app) {
    auto patches = std::make_unique<cli::Command>();
    patches->Use = "patches [PROJECT]";
    patches->Short = "Show a project's runtime patch state and the newest patches of its runtime version";
    patches->Args = cli::MaximumNArgs(1);
    patches->Run = [&app](cli::Command& cmd, const std::vector<std::string>& args) {
        runProjectsPatches(cmd.Context(), app, args);
    };
    return patches;
}

}  // namespace zelk::cmd
