// zelk loadtest: load tests of the project (the group compares the last runs); running, showing
// and cancelling one are its subcommands.
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/commands.hpp"
#include "cmd/loadtest/loadtest.hpp"

namespace zelk::cmd {

// Builds the group and attaches its four subcommands. The group has a Run of its own, so it does
// something useful without a subcommand, and NoArgs is its rule against stray words.
std::unique_ptr<cli::Command> newLoadTestCmd(App& app) {
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "loadtest";
    cmd->Aliases = {"load-test"};
    cmd->Short = "Load tests of the project: run one, follow it, compare the last runs";
    cmd->Long =
        "Load tests of the project. The platform runs the test with k6 inside the project's region: a number of\n"
        "concurrent users send one request (GET, or POST with a small body) to a path of the project's URL for a\n"
        "fixed time. The results report latency percentiles, the error rate, requests per second, the pods the\n"
        "project scaled to and its cold starts.\n\n"
        "The server allows 10, 50 or 100 users for 30s, 1m or 5m, one running test per project, a daily number of\n"
        "tests per organisation and a small body. The test traffic is metered and billed like any other traffic\n"
        "of the project.\n\n"
        "Reading needs metrics.view, running a test projects.deploy.";
    cmd->Args = cli::NoArgs();
    // Lists the last 5 runs, well inside the 1 to 50 that runLoadTestList is declared for. The
    // closure holds only a reference to app, so app must outlive the command.
    cmd->Run = [&app](cli::Command& c, const std::vector<std::string>&) { runLoadTestList(c.Context(), app, 5); };

    cmd->AddCommand(newLoadTestLsCmd(app));
    cmd->AddCommand(newLoadTestRunCmd(app));
    cmd->AddCommand(newLoadTestGetCmd(app));
    cmd->AddCommand(newLoadTestCancelCmd(app));
    // The caller receives sole ownership of the group, and the subcommands go with it.
    return cmd;
}

}  // namespace zelk::cmd
