// `zelk models ls`: the models of the library.
#include "api/client.hpp"
#include "api/lookups/lookups.hpp"
#include "api/models/models.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/models/models.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

using output::Dash;

// Fetches the models of the library and prints them, one table row per model. The bare `models`
// group runs this same function, so a change to the columns shows in both commands. An empty
// origin or task is shown through Dash, while sizes and copies go through the shared view helpers,
// which have their own text for nothing.
void runModelsList(std::stop_token ctx, App& app) {
    auto c = app.Client();
    auto models = api::ListModels(*c, ctx);
    app.Printer().Print(models, [&](output::TableWriter& t) {
        t.Header("NAME", "SOURCE", "MODEL", "TASK", "SIZE", "OFFLINE COPIES", "SERVICES");
        for (const auto& m : models)
            t.Row(m.Name, m.Source, Dash(modelOrigin(m)), Dash(m.Task), modelSize(m.SizeBytes),
                  modelSnapshotsLabel(m.Snapshots), std::to_string(m.ServicesCount));
    });
}

std::unique_ptr<cli::Command> newModelsLsCmd(App& app) {
    auto ls = std::make_unique<cli::Command>();
    ls->Use = "ls";
    ls->Aliases = {"list"};
    ls->Short = "List the models of the library";
    ls->Args = cli::NoArgs();
    // app is held by reference, so it must outlive the command.
    ls->Run = [&app](cli::Command& cmd, const std::vector<std::string>&) { runModelsList(cmd.Context(), app); };
    return ls;
}

}  // namespace zelk::cmd
