// `zelk runtimes builds`: the region image builds of a runtime's dockerfile and git versions.
#include "api/client.hpp"
#include "api/runtimes/runtimes_catalog.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/runtimes/runtimes.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

// Starts nothing, unlike `build`: it reads the builds with one call and shows them in the same
// table view.
std::unique_ptr<cli::Command> runtimesBuildsCmd(App& app) {
    auto c = std::make_unique<cli::Command>();
    c->Use = "builds RUNTIME";
    c->Short = "List the region image builds of a runtime's dockerfile and git versions";
    c->Args = cli::ExactArgs(1);
    // app is held by reference and must outlive the command. The inner lambda borrows the local
    // builds, so it has to run before this closure returns.
    c->Run = [&app](cli::Command& cmd, const std::vector<std::string>& args) {
        auto client = app.Client();
        std::vector<api::RuntimeBuild> builds = api::RuntimeBuilds(*client, cmd.Context(), args[0]);
        app.Printer().Print(builds, [&](output::TableWriter& t) { runtimeBuildsTable(t, builds); });
    };
    return c;
}

}  // namespace zelk::cmd
