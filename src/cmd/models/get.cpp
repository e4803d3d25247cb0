// `zelk models get`: one model of the library.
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

// Builds the command, small enough to do its work in Run: it looks the model up and prints it.
std::unique_ptr<cli::Command> newModelsGetCmd(App& app) {
    auto get = std::make_unique<cli::Command>();
    get->Use = "get MODEL";
    get->Short = "Show a model of the library (name, id or Hub id)";
    get->Args = cli::ExactArgs(1);
    get->Run = [&app](cli::Command& cmd, const std::vector<std::string>& args) {
        auto ctx = cmd.Context();
        auto c = app.Client();
        // The lookup returns the model itself, so no second request is needed; when it throws,
        // nothing has been printed.
        auto m = api::FindModel(*c, ctx, args[0]);
        // Uses the same modelDetail table as models add, so a change there shows in both commands.
        app.Printer().Print(m, [&](output::TableWriter& t) { modelDetail(t, m); });
    };
    return get;
}

}  // namespace zelk::cmd
