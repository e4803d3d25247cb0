// `zelk models services get`: one model service.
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

void runModelServiceGet(std::stop_token ctx, App& app, const std::string& ref) {
    auto [c, s] = findModelService(ctx, app, ref);
    if (!s.Model) {
        // List answers may leave the model summary out; the service itself carries it.
        try {
            s = api::GetModelService(*c, ctx, s.ID);
        } catch (const std::exception&) {
            if (ctx.stop_requested()) throw;
        }
    }
    printModelService(app, s);
}

}  // namespace

std::unique_ptr<cli::Command> newModelServicesGetCmd(App& app) {
    return modelServiceCmd("get SERVICE", "Show a model service", [&app](cli::Command& c, const std::string& ref) {
                           runModelServiceGet(c.Context(), app, ref);
                       });
}

}  // namespace zelk::cmd
