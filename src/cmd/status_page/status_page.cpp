// zelk status-page: the organisation's public status page (the group shows it).
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/commands.hpp"
#include "cmd/status_page/status_page.hpp"

namespace zelk::cmd {

namespace {

// Builds the `status-page` group, which shows the page when run alone through the same
// runStatusPageGet that its get subcommand uses, and attaches get and set below it.
const char* kStatusPageLong =
    "The status page shows the uptime checks marked for it (`zelk uptime update CHECK\n"
    "--status-page`), their daily uptime and the incident history. Needs status_page.manage.";

}  // namespace

std::unique_ptr<cli::Command> newStatusPageCmd(App& app) {
    auto group = std::make_unique<cli::Command>();
    group->Use = "status-page";
    group->Short = "Show and change the organization's public status page";
    group->Long = kStatusPageLong;
    group->Args = cli::NoArgs();
    // The handler holds app by reference, so app must outlive the command tree.
    group->Run = [&app](cli::Command& cmd, const std::vector<std::string>&) { runStatusPageGet(cmd.Context(), app); };

    group->AddCommand(newStatusPageGetCmd(app));
    group->AddCommand(newStatusPageSetCmd(app));
    return group;
}

}  // namespace zelk::cmd
