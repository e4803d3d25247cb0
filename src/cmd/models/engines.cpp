// `zelk models engines`: the serving engines and the tasks they serve.
#include <fmt/format.h>
#include <fmt/ranges.h>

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

using output::Truncate;

namespace {

// Fetches the engine catalog with one request and prints it; the table has one row for each
// engine.
void runModelsEngines(std::stop_token ctx, App& app) {
    auto c = app.Client();
    auto catalog = api::ModelEngines(*c, ctx);
    app.Printer().Print(catalog, [&](output::TableWriter& t) {
        t.Header("ENGINE", "LABEL", "DEVICES", "API", "TASKS");
        // The joined task list is cut to 60 because it can be long enough to spoil the table; the
        // catalog given to Print is not shortened, nor is the device list.
        for (const auto& [name, e] : catalog.Engines)  // a std::map: sorted by name
            t.Row(name, e.Label, fmt::format("{}", fmt::join(e.Devices, ", ")), e.API,
                  Truncate(fmt::format("{}", fmt::join(e.Tasks, ", ")), 60));
    });
}

}  // namespace

// Builds the command. It has no flags, so Run captures only app, by reference, and app must
// outlive it.
std::unique_ptr<cli::Command> newModelsEnginesCmd(App& app) {
    auto engines = std::make_unique<cli::Command>();
    engines->Use = "engines";
    engines->Short = "List the serving engines and the tasks they serve";
    engines->Args = cli::NoArgs();
    engines->Run = [&app](cli::Command& cmd, const std::vector<std::string>&) { runModelsEngines(cmd.Context(), app); };
    return engines;
}

}  // namespace zelk::cmd
