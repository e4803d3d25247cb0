// zelk alerts events: the alerts that fired and were resolved. Nothing here changes a rule or a
// channel.
#include "api/client.hpp"
#include "api/observability/alerts.hpp"
#include "cli/command.hpp"
#include "cmd/alerts/alerts.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"

namespace zelk::cmd {

namespace {

// Lists alert events in a table, optionally only those of one status. The flags of `alerts events`
// fill an AlertEventsOptions that the Run handler shares, and runAlertEvents reduces it to one
// status text for a single list request.
struct AlertEventsOptions {
    std::string status;
    bool firing = false;
};

void runAlertEvents(std::stop_token ctx, App& app, const AlertEventsOptions& o) {
    // --firing is short for `--status firing` and wins over --status when both are given.
    std::string status = o.firing ? "firing" : o.status;
    // An empty status passes and asks for both kinds; a wrong one ends the command before the
    // request.
    if (!status.empty() && status != "firing" && status != "resolved")
        throw usageError("--status must be firing or resolved");
    auto events = api::ListAlertEvents(*app.Client(), ctx, status);
    app.Printer().Print(events, [&](output::TableWriter& t) {
        t.Header("FIRED", "STATUS", "SEVERITY", "TYPE", "TITLE", "RESOLVED");
        for (const auto& e : events)
            t.Row(output::Dash(e.FiredAt), e.Status, e.Severity, e.Type, output::Truncate(e.Title, 60),
                  output::Dash(e.ResolvedAt));
    });
}

}  // namespace

std::unique_ptr<cli::Command> newAlertEventsCmd(App& app) {
    auto o = std::make_shared<AlertEventsOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "events";
    cmd->Short = "Fired and resolved alerts, newest first";
    cmd->Args = cli::NoArgs();
    cmd->Flags().StringVar(&o->status, "status", "", "", "firing or resolved");
    cmd->Flags().BoolVar(&o->firing, "firing", "", false, "only alerts that still fire");
    cmd->Run = [&app, o](cli::Command& c, const std::vector<std::string>&) { runAlertEvents(c.Context(), app, *o); };
    return cmd;
}

}  // namespace zelk::cmd
