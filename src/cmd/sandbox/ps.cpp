// `zelk sandbox ps`: the background processes of a sandbox.
#include "api/client.hpp"
#include "api/sandbox/sandbox_processes.hpp"
#include "api/sandbox/sandbox_types.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/sandbox/sandbox.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

// Lists the background processes of the sandbox named by the single argument. Run fetches them and
// hands the list to the printer; for a table, processRows fills the rows from that same list,
// captured by reference and alive until Print returns.
std::unique_ptr<cli::Command> newSandboxPsCmd(App& app) {
    auto c = std::make_unique<cli::Command>();
    c->Use = "ps ID";
    c->Aliases = {"processes"};
    c->Short = "List the background processes of a sandbox";
    c->Args = cli::ExactArgs(1);
    c->Run = [&app](cli::Command& cmd, const std::vector<std::string>& args) {
        auto client = app.Client();
        auto list = api::ListSandboxProcesses(*client, cmd.Context(), args[0]);
        app.Printer().Print(list, [&](output::TableWriter& t) { processRows(t, list); });
    };
    return c;
}

}  // namespace zelk::cmd
