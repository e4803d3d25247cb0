// `zelk env ls`: the project's variables, plain values masked unless asked for, secret values
// only with --reveal, and where each secret is kept.
#include "api/client.hpp"
#include "api/projects/projects_types.hpp"
#include "api/secrets/secrets.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/env/env.hpp"
#include "cmd/helpers.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"

namespace zelk::cmd {

namespace {

// Turns each variable into a table row through small cell functions, while flags collected along
// the way decide which notes follow the table. Secret values are requested from the API only with
// --reveal; plain values are masked here, at display time. The cell function reports masking
// through its reference parameter, which it sets but never clears, so one masked row is enough for
// the note.
std::string valueCell(const api::EnvVar& v, bool show, bool& masked) {
    if (v.Secret) {
        // Tested before Revealed, so a store reference shows this text even with --reveal.
        if (v.Source == "external") return "(in the store)";
        return v.Revealed ? v.Value : "(write-only)";
    }
    // An empty value has nothing to hide; returning it here also keeps it from triggering the
    // masking note.
    if (show || v.Value.empty()) return v.Value;
    masked = true;
    return maskValue(v.Value);
}

std::string updatedCell(const api::EnvVar& v) {
    if (!v.Secret) return "-";
    std::string s = output::Dash(v.UpdatedAt);
    // The author is optional: without one, or with an empty name, the cell holds just the time.
    if (v.UpdatedBy && !v.UpdatedBy->Name.empty()) s += " by " + v.UpdatedBy->Name;
    return s;
}

void runLs(std::stop_token ctx, App& app, bool showValues, bool reveal) {
    auto [c, p] = app.Project(ctx);
    auto vars = api::EnvDetails(*c, ctx, p, reveal);
    // The printer receives the variables unmasked; masking exists only in the table callback.
    app.Printer().Print(vars, [&](output::TableWriter& t) {
        t.Header("NAME", "VALUE", "SECRET", "SOURCE", "UPDATED");
        bool masked = false, database = false, openbao = false, failed = false;
        for (const auto& v : vars) {
            // Here --reveal implies --show-values, so plain values are not masked either.
            t.Row(v.Name, valueCell(v, showValues || reveal, masked), v.Secret ? "yes" : "", envSource(v),
                  updatedCell(v));
            database = database || v.StoredIn == "database";
            openbao = openbao || v.StoredIn == "openbao";
            failed = failed || (v.Sync && v.Sync->Status == "failed");
        }
        if (masked) t.Note("Values are masked; --show-values prints them.");
        if (database)
            t.Note("\"database\": a value written before pass-through, still in Zelk's database until `php artisan "
                   "secrets:move-to-region` moves it.");
        if (openbao) t.Note("\"openbao\": a value in the region's own OpenBao; `zelk regions openbao` shows it.");
        if (failed)
            t.Note("A reference did not sync: `zelk env ls -o json` shows the store's message; `zelk env sync` tries "
                   "again.");
    });
}

const char* kLsExample =
    "  zelk env ls\n"
    "  zelk env ls --show-values\n"
    "  zelk env ls --reveal -o json    # needs secrets.view_values; every read is audited";

}  // namespace

// For a reference the cell joins its text and the sync state, so a Status of "failed" appends "
// (failed)". Other secrets show where they are stored, and whatever remains gets a dash.
std::string envSource(const api::EnvVar& v) {
    if (v.Secret && v.Source == "external") {
        std::string s = api::referenceText(v.Reference);
        if (v.Sync && !v.Sync->Status.empty()) s += " (" + v.Sync->Status + ")";
        return s;
    }
    if (v.Secret && !v.StoredIn.empty()) return v.StoredIn;
    return "-";
}

std::unique_ptr<cli::Command> newEnvLsCmd(App& app) {
    struct LsFlags {
        bool showValues = false, reveal = false;
    };
    // Shared ownership keeps the flag targets valid until the command runs, also when the group
    // runs its copy of this function.
    auto lf = std::make_shared<LsFlags>();
    auto ls = std::make_unique<cli::Command>();
    ls->Use = "ls";
    ls->Aliases = {"list"};
    ls->Short = "List variables (secret values only with --reveal)";
    ls->Example = kLsExample;
    ls->Args = cli::NoArgs();
    ls->Flags().BoolVar(&lf->showValues, "show-values", "", false, "print the values of plain variables");
    ls->Flags().BoolVar(&lf->reveal, "reveal", "", false,
                        "also read secret values back (needs secrets.view_values; each read is audited)");
    ls->Run = [&app, lf](cli::Command& c, const std::vector<std::string>&) {
        runLs(c.Context(), app, lf->showValues, lf->reveal);
    };
    return ls;
}

}  // namespace zelk::cmd
