// `zelk org transfer`: one export or import, with cancel and history kept together: stopping a
// transfer (or removing a finished one and its files) and the history an import kept.
#include "api/client.hpp"
#include "api/org/transfers.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/errors.hpp"
#include "cmd/org/org.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

// Builds the command that shows one transfer, with subcommands that cancel it or page through the
// history an import kept. Parsing writes the flags into storage shared with the Run functions,
// which hand the values to the runOrg… functions above them. Each of those makes its API call and
// gives the printer both the data and a function that draws the table. The defaults stand here and
// again where the flags are registered, so a change must touch both.
struct OrgHistoryOptions {
    std::string kind;
    int page = 1;
    int perPage = 100;
};

// Fetches the transfer once and does not wait for it. The plan's notes are added only while the
// status is "planned", and the report's lines only for an import, so a finished import shows its
// result instead of its plan.
void runOrgTransfer(std::stop_token ctx, App& app, const std::string& id) {
    auto c = app.Client();
    api::OrgTransfer tr = api::GetOrgTransfer(*c, ctx, id);
    app.Printer().Print(tr, [&](output::TableWriter& t) {
        transferTable(t, tr);
        if (tr.Plan && tr.Status == "planned") planNotes(t, *tr.Plan);
        if (tr.Report && tr.Kind == "import")
            for (const auto& line : reportLines(*tr.Report)) t.Note(line);
    });
}

// The question comes before the client is created, so nothing is sent until it is answered. No
// result of confirm is looked at here: a refusal can stop the cancellation only by throwing.
void runOrgTransferCancel(std::stop_token ctx, App& app, bool yes, const std::string& id) {
    app.confirm("Cancel transfer " + id + " and remove its files", yes);
    auto c = app.Client();
    api::CancelOrgTransfer(*c, ctx, id);
    app.Progress("Cancelled transfer {}.", id);
    // The printed value is built here from the ID, as {"cancelled": ID}. The table function stays
    // empty because the progress line already tells a reader what happened.
    Json value = Json::object();
    value["cancelled"] = id;
    app.Printer().Print(value, [](output::TableWriter&) {});
}

void runOrgTransferHistory(std::stop_token ctx, App& app, const OrgHistoryOptions& o, const std::string& id) {
    // An empty kind means both kinds and passes. Any other word is rejected before a request is
    // made.
    if (!o.kind.empty() && o.kind != "usage" && o.kind != "bill") throw usageErrorf("--kind is usage or bill");
    auto c = app.Client();
    api::OrgHistoryPage page = api::ListOrgImportHistory(*c, ctx, id, o.kind, o.page, o.perPage);
    // Only the records are handed over as data; the total appears just in the table's closing
    // note, for example "100 of 240 record(s)".
    app.Printer().Print(page.Records, [&](output::TableWriter& t) {
        t.Header("KIND", "SOURCE", "DATE", "SUBJECT", "PROJECT");
        for (const auto& r : page.Records)
            t.Row(r.Kind, output::Dash(r.SourceTable), output::Dash(r.PeriodDate), output::Dash(r.Subject),
                  output::Dash(r.ProjectID));
        t.Note("{} of {} record(s); -o json shows each record's data.", page.Records.size(), page.Total);
    });
}

}  // namespace

std::unique_ptr<cli::Command> newOrgTransferCmd(App& app) {
    auto transfer = std::make_unique<cli::Command>();
    transfer->Use = "transfer ID";
    transfer->Short = "Show an export or import (cancel: stop it and remove its files)";
    transfer->Example =
        "  zelk org transfer 01JABCDEF0123456789XYZABCD\n"
        "  zelk org transfer cancel 01JABCDEF0123456789XYZABCD --yes\n"
        "  zelk org transfer history 01JABCDEF0123456789XYZABCD --kind bill";
    transfer->Args = cli::ExactArgs(1);
    // ExactArgs(1) above is what allows args[0] to be read without checking the length.
    transfer->Run = [&app](cli::Command& cmd, const std::vector<std::string>& args) {
        runOrgTransfer(cmd.Context(), app, args[0]);
    };

    // The flag is registered with a raw pointer to this bool, so the Run function holds a share of
    // it to keep it alive after this function returns.
    auto yes = std::make_shared<bool>(false);
    auto cancel = std::make_unique<cli::Command>();
    cancel->Use = "cancel ID";
    cancel->Aliases = {"rm", "delete"};
    cancel->Short = "Cancel a running export or import, or remove a finished one and its package";
    cancel->Args = cli::ExactArgs(1);
    cancel->Flags().BoolVar(yes.get(), "yes", "y", false, "do not ask for confirmation");
    cancel->Run = [&app, yes](cli::Command& cmd, const std::vector<std::string>& args) {
        runOrgTransferCancel(cmd.Context(), app, *yes, args[0]);
    };
    // Ownership moves to the parent here, so the subcommand must be complete before this line.
    transfer->AddCommand(std::move(cancel));

    auto ho = std::make_shared<OrgHistoryOptions>();
    auto history = std::make_unique<cli::Command>();
    history->Use = "history ID";
    history->Short = "List the usage records and bills of the source organization an import kept (read-only)";
    history->Args = cli::ExactArgs(1);
    history->Flags().StringVar(&ho->kind, "kind", "", "", "usage or bill (default both)");
    history->Flags().IntVar(&ho->page, "page", "", 1, "page");
    history->Flags().IntVar(&ho->perPage, "per-page", "", 100, "records per page (at most 500)");
    history->Run = [&app, ho](cli::Command& cmd, const std::vector<std::string>& args) {
        runOrgTransferHistory(cmd.Context(), app, *ho, args[0]);
    };
    transfer->AddCommand(std::move(history));
    return transfer;
}

}  // namespace zelk::cmd
