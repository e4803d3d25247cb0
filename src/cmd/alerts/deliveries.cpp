// zelk alerts deliveries: the log of the messages sent for the alerts that fired, with a retry
// of one delivery. Nothing here changes a rule or a channel.
#include <fmt/format.h>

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

// Prints the delivery log as a table and queues a single delivery again. The `deliveries` command
// is runnable itself and also carries `retry` as a subcommand. Its flags fill an
// AlertDeliveriesOptions shared with the Run handler, and runAlertDeliveries turns them into a
// status filter and a channel ID for one list request.
struct AlertDeliveriesOptions {
    std::string status, channel;
    bool failed = false;
};

void runAlertDeliveries(std::stop_token ctx, App& app, const AlertDeliveriesOptions& o) {
    // --failed is short for `--status failed` and wins when both are given; the text of --status
    // is then not looked at.
    std::string status = o.failed ? "failed" : o.status;
    // Empty means no status filter. Other values must match exactly, and a wrong one ends the
    // command before any request.
    if (!status.empty() && status != "pending" && status != "sent" && status != "failed")
        throw usageError("--status must be pending, sent or failed");
    auto c = app.Client();
    std::string channelID;
    // The list request filters by ID, so a name is looked up first. Without --channel the ID stays
    // empty and the lookup is skipped.
    if (!o.channel.empty()) channelID = api::FindAlertChannel(*c, ctx, o.channel).ID;
    auto log = api::ListAlertDeliveries(*c, ctx, channelID, status);
    app.Printer().Print(log, [&](output::TableWriter& t) {
        t.Header("ID", "CREATED", "CHANNEL", "KIND", "STATUS", "ATTEMPTS", "CODE", "ERROR");
        for (const auto& d : log.Deliveries) {
            std::string channel = d.ChannelName;
            // A channel "oncall" of type "slack" shows as "oncall (slack)"; with neither name nor
            // type the cell becomes "-".
            if (!d.ChannelType.empty()) channel += " (" + d.ChannelType + ")";
            t.Row(d.ID, output::Dash(d.CreatedAt), output::Dash(channel), d.Kind, d.Status,
                  std::to_string(d.Attempts), d.ResponseCode ? std::to_string(*d.ResponseCode) : "-",
                  output::Dash(output::Truncate(d.LastError, 50)));
        }
        auto rows = static_cast<int64_t>(log.Deliveries.size());
        // The answer may hold only part of the log. With 50 rows out of 120 the note reads "The
        // newest 50 of 120 deliveries."; when all rows are shown there is none.
        if (log.Paging.Total > rows) t.Note("The newest {} of {} deliveries.", rows, log.Paging.Total);
    });
}

// The ID goes to the request as typed, with no lookup before it. The status printed is the one in
// the answer to the retry.
void runAlertDeliveryRetry(std::stop_token ctx, App& app, const std::string& id) {
    auto d = api::RetryAlertDelivery(*app.Client(), ctx, id);
    app.Progress("Delivery {} is queued again.", d.ID);
    app.Printer().Print(d, [&](output::TableWriter& t) {
        t.KV("Delivery", d.ID);
        t.KV("Channel", output::Dash(d.ChannelName));
        t.KV("Status", d.Status);
    });
}

}  // namespace

std::unique_ptr<cli::Command> newAlertDeliveriesCmd(App& app) {
    auto o = std::make_shared<AlertDeliveriesOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "deliveries";
    cmd->Short = "The delivery log: each alert message to each channel (newest 50)";
    cmd->Args = cli::NoArgs();
    cmd->Flags().StringVar(&o->status, "status", "", "", "pending, sent or failed");
    cmd->Flags().BoolVar(&o->failed, "failed", "", false, "only failed deliveries");
    cmd->Flags().StringVar(&o->channel, "channel", "", "", "only deliveries to this channel (name or id)");
    cmd->Run = [&app, o](cli::Command& c, const std::vector<std::string>&) {
        runAlertDeliveries(c.Context(), app, *o);
    };

    auto retry = std::make_unique<cli::Command>();
    retry->Use = "retry DELIVERY";
    retry->Short = "Send a failed delivery again";
    retry->Args = cli::ExactArgs(1);
    retry->Run = [&app](cli::Command& c, const std::vector<std::string>& args) {
        runAlertDeliveryRetry(c.Context(), app, args[0]);
    };
    cmd->AddCommand(std::move(retry));
    return cmd;
}

}  // namespace zelk::cmd
