// `zelk models services update`: changed settings of a model service, redeployed when it runs.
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

// Turns the flags given on the command line into a settings value and sends it for one existing
// service, then hands the answer and the wait flags to finishModelService. The flags are
// registered when the command is built but read only when it runs, so both steps work on one
// shared options object.
const char* const kUpdateExample =
    "  zelk models services update qwen --min-scale 1\n"
    "  zelk models services update qwen --gpu 2 --gpu-memory 40000";

struct ModelServiceUpdateOptions {
    modelSettingsFlags settings;
    modelWaitFlags wait;
};

void runModelServiceUpdate(std::stop_token ctx, App& app, const cli::Command& cmd, const ModelServiceUpdateOptions& o,
                           const std::string& ref) {
    auto settings = o.settings.settings(cmd);
    // Checked before the lookup, so a command line that changes nothing ends as a usage error
    // without an update request going out.
    if (settings.Empty()) throw usageError("give at least one setting to change (see --help)");
    auto [c, s] = findModelService(ctx, app, ref);
    auto updated = api::UpdateModelService(*c, ctx, s.ID, {}, settings);
    app.Progress("Updated {}: {}", updated.Name, updated.Status);
    // Moves the service away, so the progress line has to read its name and status before this.
    finishModelService(ctx, app, *c, std::move(updated), o.wait);
}

}  // namespace

std::unique_ptr<cli::Command> newModelServicesUpdateCmd(App& app) {
    // Owned jointly with the run closure: the flags write into this object after the function has
    // returned.
    auto uo = std::make_shared<ModelServiceUpdateOptions>();
    auto update = modelServiceCmd("update SERVICE",
                                  "Change settings of a model service; a running service is redeployed with them",
                                  [&app, uo](cli::Command& c, const std::string& ref) {
                                      runModelServiceUpdate(c.Context(), app, c, *uo, ref);
                                  });
    update->Example = kUpdateExample;
    uo->settings.registerFlags(*update);
    uo->wait.registerFlags(*update, "a redeployed service is ready", kModelWaitTimeout);
    return update;
}

}  // namespace zelk::cmd
