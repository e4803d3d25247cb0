// zelk loadtest get: one load test with its results.
#include "api/client.hpp"
#include "api/observability/loadtests.hpp"
#include "api/projects/projects_types.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/loadtest/loadtest.hpp"

namespace zelk::cmd {

std::unique_ptr<cli::Command> newLoadTestGetCmd(App& app) {
    auto get = std::make_unique<cli::Command>();
    get->Use = "get ID";
    get->Aliases = {"show"};
    get->Short = "One load test with its results";
    get->Args = cli::ExactArgs(1);
    get->Run = [&app](cli::Command& c, const std::vector<std::string>& args) {
        auto ctx = c.Context();
        // The project is settled first because the request takes its id beside the id of the test.
        auto [client, p] = app.Project(ctx);
        // The answer goes straight to the view that cancel also uses, so both commands show a test
        // in the same form.
        printLoadTest(app, api::GetLoadTest(*client, ctx, p.ID, args[0]));
    };
    return get;
}

}  // namespace zelk::cmd
