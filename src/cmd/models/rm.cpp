// `zelk models rm`: removing a model and its offline copies from the library.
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

namespace {

// Finds the model, asks for consent and then deletes it. The lookup comes first so that the
// question shows the model's own name and the deletion uses its id, whatever reference was typed.
// No result of confirm is looked at, so only an exception from it can keep the deletion from
// running.
void runModelsRemove(std::stop_token ctx, App& app, bool yes, const std::string& ref) {
    auto c = app.Client();
    auto m = api::FindModel(*c, ctx, ref);
    app.confirm("Remove the model " + m.Name + " and its offline copies", yes);
    api::DeleteModel(*c, ctx, m.ID);
    app.Progress("Removed {}.", m.Name);
}

}  // namespace

std::unique_ptr<cli::Command> newModelsRmCmd(App& app) {
    // Shared with the Run lambda, so the flag's target still exists when the command is parsed and
    // run.
    auto yes = std::make_shared<bool>(false);
    auto rm = std::make_unique<cli::Command>();
    rm->Use = "rm MODEL";
    rm->Aliases = {"remove", "delete"};
    rm->Short = "Remove a model and its offline copies from the library";
    rm->Args = cli::ExactArgs(1);
    rm->Flags().BoolVar(yes.get(), "yes", "y", false, "do not ask for confirmation");
    rm->Run = [&app, yes](cli::Command& cmd, const std::vector<std::string>& args) {
        runModelsRemove(cmd.Context(), app, *yes, args[0]);
    };
    return rm;
}

}  // namespace zelk::cmd
