// `zelk models services stop`: a model service stopped, its settings kept.
#include "api/client.hpp"
#include "api/models/services.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/models/models.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

// Resolves the typed reference first, because the stop request goes by the service's id. The name
// and status reported, and the service printed, come from the answer to that request and not from
// the earlier lookup, so they show the state after the stop.
void runModelServiceStop(std::stop_token ctx, App& app, const std::string& ref) {
    auto [c, s] = findModelService(ctx, app, ref);
    auto stopped = api::StopModelService(*c, ctx, s.ID);
    app.Progress("Model service {}: {}", stopped.Name, stopped.Status);
    printModelService(app, stopped);
}

}  // namespace

std::unique_ptr<cli::Command> newModelServicesStopCmd(App& app) {
    return modelServiceCmd("stop SERVICE",
                           "Stop a model service (its settings stay; start it again with `start`)",
                           [&app](cli::Command& c, const std::string& ref) {
                               // The closure holds app by reference, so app has to outlive the
                               // returned command.
                               runModelServiceStop(c.Context(), app, ref);
                           });
}

}  // namespace zelk::cmd
