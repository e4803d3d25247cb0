// `zelk models services start`: a stopped or failed model service deployed again and waited for.
#include "api/client.hpp"
#include "api/models/services.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/helpers/kept_on_server.hpp"
#include "cmd/models/models.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

// Deploys the service found by reference, reports its status, then hands over to the shared
// finishing step with the wait flags. The command built below registers those flags and passes
// them in at run time.
void runModelServiceStart(std::stop_token ctx, App& app, const modelWaitFlags& w, const std::string& ref) {
    auto [c, s] = findModelService(ctx, app, ref);
    // The deploy request runs inside madeOnce, which is also given the service's name and the `ls`
    // command as words for its messages.
    auto started = madeOnce(app, {"model service " + s.Name, "started", {"zelk", "models", "services", "ls"}},
                            [&] { return api::DeployModelService(*c, ctx, s.ID); });
    // Started, it runs (and costs) until stopped: printed, or named where the print fails.
    KeptOnServer kept(app, {"model service", started.Name, {"zelk", "models", "services", "stop", outside(started.ID)},
                            "stops", "started"});
    // The guard already exists here, so an exception from this line or from the wait unwinds
    // through it.
    app.Progress("Model service {}: {}", started.Name, started.Status);
    // The service is moved away only now, after the guard and the progress line have read its
    // name, ID and status. The guard is lent by pointer and outlives the call.
    finishModelService(ctx, app, *c, std::move(started), w, &kept);
}

}  // namespace

std::unique_ptr<cli::Command> newModelServicesStartCmd(App& app) {
    // The registered flags and the closure refer to this one object, which the closure keeps alive
    // until the command runs.
    auto startWait = std::make_shared<modelWaitFlags>();
    auto start = modelServiceCmd("start SERVICE", "Deploy a stopped (or failed) model service",
                                 [&app, startWait](cli::Command& c, const std::string& ref) {
                                     runModelServiceStart(c.Context(), app, *startWait, ref);
                                 });
    start->Aliases = {"deploy"};
    startWait->registerFlags(*start, "the service is ready", kModelWaitTimeout);
    return start;
}

}  // namespace zelk::cmd
