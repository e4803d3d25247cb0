// zelk alerts: the group of channels, rules, fired events and deliveries.
#include "cli/command.hpp"
#include "cmd/alerts/alerts.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/commands.hpp"

namespace zelk::cmd {

namespace {

// Builds the `alerts` command group: the texts here are its long help and its examples, and
// newAlertsCmd hangs four subcommands under it, each made by a factory of its own. The group sets
// no Run handler, so the work is done by the subcommands.
const char* kAlertsLong =
    "Alert rules fire on region capacity, uptime incidents, error rate, p95 latency or cold\n"
    "start rate (the last three need tracing) and send to channels: email, Slack, Teams,\n"
    "Telegram or a signed webhook. Channel secrets are write-only. Needs alerts.manage.";

const char* kAlertsExample =
    "  zelk alerts channels create oncall --type slack --webhook-url @slack-url.txt\n"
    "  zelk alerts rules create api-errors --type error_rate -p orders --param threshold=5 --channel oncall\n"
    "  zelk alerts events --firing\n"
    "  zelk alerts deliveries --failed";

}  // namespace

std::unique_ptr<cli::Command> newAlertsCmd(App& app) {
    auto group = std::make_unique<cli::Command>();
    group->Use = "alerts";
    group->Aliases = {"alert"};
    group->Short = "Alert channels, rules, fired alerts and the delivery log";
    group->Long = kAlertsLong;
    group->Example = kAlertsExample;
    // AddCommand takes over each command. app must outlive the group, because the Run handlers
    // below it keep a reference to it.
    group->AddCommand(newAlertChannelsCmd(app));
    group->AddCommand(newAlertRulesCmd(app));
    group->AddCommand(newAlertEventsCmd(app));
    group->AddCommand(newAlertDeliveriesCmd(app));
    return group;
}

}  // namespace zelk::cmd
