// zelk loadtest cancel: stopping a running load test.
#include "api/client.hpp"
#include "api/observability/loadtests.hpp"
#include "api/projects/projects_types.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/loadtest/loadtest.hpp"

namespace zelk::cmd {

std::unique_ptr<cli::Command> newLoadTestCancelCmd(App& app) {
    auto cancel = std::make_unique<cli::Command>();
    cancel->Use = "cancel ID";
    cancel->Aliases = {"stop"};
    cancel->Short = "Stop a running load test";
    cancel->Args = cli::ExactArgs(1);
    cancel->Run = [&app](cli::Command& c, const std::vector<std::string>& args) {
        auto ctx = c.Context();
        // Yields the client and the project together; the load test is addressed by the project's
        // id as well as its own.
        auto [client, p] = app.Project(ctx);
        auto lt = api::CancelLoadTest(*client, ctx, p.ID, args[0]);
        // Shows the status the server returned, not an assumed "cancelled", and the results follow
        // from that same answer without a second request.
        app.Progress("Load test {}: {}.", lt.ID, lt.Status);
        printLoadTest(app, lt);
    };
    return cancel;
}

}  // namespace zelk::cmd
