// `zelk runtimes rm`: a registered runtime deleted.
#include "api/client.hpp"
#include "api/runtimes/runtimes_catalog.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/runtimes/runtimes.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

std::unique_ptr<cli::Command> runtimesRmCmd(App& app) {
    // The flag keeps only a raw pointer to this bool, so the closure's shared copy is what keeps
    // it alive until Run.
    auto yes = std::make_shared<bool>(false);
    auto c = std::make_unique<cli::Command>();
    c->Use = "rm RUNTIME";
    c->Aliases = {"remove", "delete"};
    c->Short = "Delete a registered runtime (refused while projects use it)";
    c->Args = cli::ExactArgs(1);
    c->Flags().BoolVar(yes.get(), "yes", "y", false, "do not ask for confirmation");
    c->Run = [&app, yes](cli::Command& cmd, const std::vector<std::string>& args) {
        auto client = app.Client();
        // Must stay before the delete. No result is looked at, so a refusal can stop the command
        // only by throwing.
        app.confirm("Delete the runtime " + args[0], *yes);
        api::DeleteRuntime(*client, cmd.Context(), args[0]);
        app.Progress("Deleted runtime {}.", args[0]);
        // The machine form names the deleted runtime; the table view is left empty because the
        // progress line already says it.
        app.Printer().Print(Json{{"deleted", args[0]}}, [](output::TableWriter&) {});
    };
    return c;
}

}  // namespace zelk::cmd
