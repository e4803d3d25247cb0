// zelk uptime: the synthetic checks of a project (the group lists them); incidents, results and
// manual probes hang under the same group.
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/commands.hpp"
#include "cmd/uptime/uptime.hpp"
#include "cmd/uptime/uptime_checks.hpp"

namespace zelk::cmd {

namespace {

// Assembles the uptime command group. newUptimeCmd builds the parent with its help texts, gives it
// a default action and attaches the subcommands, each built by its own function with the same App.
// The group owns them once they are added.
const char* kUptimeLong =
    "An uptime check probes a path of the project's endpoint (or an absolute URL) from the Zelk\n"
    "API or from the agents of chosen regions. It is down after --failure-threshold failed probes\n"
    "in a row, which opens an incident and fires the uptime_down alert rules. Reading needs\n"
    "metrics.view, changes uptime.manage.";

const char* kUptimeExample =
    "  zelk uptime create health --path /health --interval 30s --expect 200\n"
    "  zelk uptime results health --hours 72\n"
    "  zelk uptime incidents --open";

}  // namespace

std::unique_ptr<cli::Command> newUptimeCmd(App& app) {
    auto group = std::make_unique<cli::Command>();
    group->Use = "uptime";
    group->Short = "Synthetic uptime checks of a project, their results and incidents";
    group->Long = kUptimeLong;
    group->Example = kUptimeExample;
    group->Args = cli::NoArgs();
    // Without a subcommand the group calls the same runUptimeList as ls, so both print the same
    // list. app is captured by reference and must outlive the group.
    group->Run = [&app](cli::Command& cmd, const std::vector<std::string>&) { runUptimeList(cmd.Context(), app); };

    // Each call hands over a temporary unique_ptr, so no subcommand is owned here.
    group->AddCommand(newUptimeLsCmd(app));
    group->AddCommand(newUptimeCreateCmd(app));
    group->AddCommand(newUptimeUpdateCmd(app));
    group->AddCommand(newUptimeRmCmd(app));
    group->AddCommand(newUptimeIncidentsCmd(app));
    group->AddCommand(newUptimeResultsCmd(app));
    group->AddCommand(newUptimeRunCmd(app));
    return group;
}

}  // namespace zelk::cmd
