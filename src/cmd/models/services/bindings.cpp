// `zelk models services bindings`: the projects that use a model service.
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

// Resolves the SERVICE argument to a model service, asks the API for its bindings by ID, and hands
// the list to the printer with a callback that lays it out as a table. The command built below
// supplies the context, the app and the argument.
void runModelServiceBindings(std::stop_token ctx, App& app, const std::string& ref) {
    auto [c, s] = findModelService(ctx, app, ref);
    auto list = api::ModelServiceBindings(*c, ctx, s.ID);
    app.Printer().Print(list, [&](output::TableWriter& t) {
        t.Header("PROJECT", "ALIAS", "MOUNT WEIGHTS");
        // The PROJECT cell falls back to the project ID when a binding carries no project, or one
        // with an empty name.
        for (const auto& b : list)
            t.Row(b.Project && !b.Project->Name.empty() ? b.Project->Name : b.ProjectID, b.Alias,
                  yesOrBlank(b.MountWeights));
    });
}

}  // namespace

std::unique_ptr<cli::Command> newModelServicesBindingsCmd(App& app) {
    return modelServiceCmd("bindings SERVICE", "List the projects that use a model service",
                           [&app](cli::Command& c, const std::string& ref) {
                               runModelServiceBindings(c.Context(), app, ref);
                           });
}

}  // namespace zelk::cmd
