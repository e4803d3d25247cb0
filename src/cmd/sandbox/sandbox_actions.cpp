// The shape of `zelk sandbox pause`, `resume` and `keepalive`: one call on a sandbox by id, a
// line that says what became of it, and the sandbox under -o json|yaml.
#include "api/client.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/sandbox/sandbox.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

std::unique_ptr<cli::Command> sandboxActionCmd(App& app, const std::string& word, const std::string& shortHelp,
                                               SandboxCall call, const std::string& done) {
    auto c = std::make_unique<cli::Command>();
    c->Use = word + " ID";
    c->Short = shortHelp;
    c->Args = cli::ExactArgs(1);
    c->Run = [&app, call, done](cli::Command& cmd, const std::vector<std::string>& args) {
        auto client = app.Client();
        api::Sandbox s = call(*client, cmd.Context(), args[0]);
        app.Progress("Sandbox {} {} (status {}).", s.ID, done, s.Status);
        app.Printer().Print(s, [](output::TableWriter&) {});
    };
    return c;
}

}  // namespace zelk::cmd
