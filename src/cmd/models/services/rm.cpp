// `zelk models services rm`: a model service torn down and deleted.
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

// Finds the service, asks for confirmation under its resolved name, and only then deletes it by
// ID. The order matters: the prompt names what was found rather than what was typed, and an
// exception from the lookup or the confirmation leaves the service untouched.
void runModelServiceRemove(std::stop_token ctx, App& app, bool yes, const std::string& ref) {
    auto [c, s] = findModelService(ctx, app, ref);
    app.confirm("Delete the model service " + s.Name, yes);
    api::DeleteModelService(*c, ctx, s.ID);
    app.Progress("Deleted {}.", s.Name);
}

}  // namespace

std::unique_ptr<cli::Command> newModelServicesRmCmd(App& app) {
    // The flag writes here and the closure reads it at run time, so both need it to outlive this
    // function.
    auto yes = std::make_shared<bool>(false);
    auto rm = modelServiceCmd("rm SERVICE", "Tear a model service down and delete it",
                              [&app, yes](cli::Command& c, const std::string& ref) {
                                  runModelServiceRemove(c.Context(), app, *yes, ref);
                              });
    rm->Aliases = {"remove", "delete"};
    rm->Flags().BoolVar(yes.get(), "yes", "y", false, "do not ask for confirmation");
    return rm;
}

}  // namespace zelk::cmd
