// `zelk org transfers`: the organization's latest exports and imports.
#include "api/client.hpp"
#include "api/org/transfers.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/helpers.hpp"
#include "cmd/org/org.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"

namespace zelk::cmd {

namespace {

// Fetches the organization's transfers in one request and prints them in the order the server
// gave, as a table or as data. The command has no flags, so its Run function captures only app, by
// reference, and app must outlive the command.
void runOrgTransfers(std::stop_token ctx, App& app) {
    auto c = app.Client();
    auto list = api::ListOrgTransfers(*c, ctx);
    app.Printer().Print(list, [&](output::TableWriter& t) {
        t.Header("ID", "KIND", "STATUS", "PROGRESS", "PACKAGE", "SIZE", "CREATED");
        // A transfer without a package still gets a full row, with its name and size cells filled
        // in; a size of 0 is shown as "-" too.
        for (const auto& tr : list)
            t.Row(tr.ID, tr.Kind, statusText(tr), std::to_string(tr.Progress) + "%",
                  output::Dash(tr.Package ? tr.Package->Filename : ""),
                  tr.Package && tr.Package->SizeBytes > 0 ? bytesText(tr.Package->SizeBytes) : "-",
                  output::Dash(tr.CreatedAt));
        // The note belongs to the table view.
        if (list.empty()) t.Note("No exports or imports yet.");
    });
}

}  // namespace

std::unique_ptr<cli::Command> newOrgTransfersCmd(App& app) {
    auto transfers = std::make_unique<cli::Command>();
    transfers->Use = "transfers";
    transfers->Short = "List the organization's latest exports and imports";
    transfers->Args = cli::NoArgs();
    transfers->Run = [&app](cli::Command& cmd, const std::vector<std::string>&) { runOrgTransfers(cmd.Context(), app); };
    return transfers;
}

}  // namespace zelk::cmd
