// `zelk org`: the organisation's export and import, and the commands that follow transfers:
// the latest transfers, one transfer, its cancellation and the history an import kept.
#include <cstdlib>

#include "api/client.hpp"
#include "api/org/transfers.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/commands.hpp"
#include "cmd/errors.hpp"
#include "cmd/helpers.hpp"
#include "cmd/org/org.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

std::string envValue(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

namespace {

struct OrgHistoryOptions {
    std::string kind;
    int page = 1;
    int perPage = 100;
};

void runOrgTransfers(std::stop_token ctx, App& app) {
    auto c = app.Client();
    auto list = api::ListOrgTransfers(*c, ctx);
    app.Printer().Print(list, [&](output::TableWriter& t) {
        t.Header("ID", "KIND", "STATUS", "PROGRESS", "PACKAGE", "SIZE", "CREATED");
        for (const auto& tr : list)
            t.Row(tr.ID, tr.Kind, statusText(tr), std::to_string(tr.Progress) + "%",
                  output::Dash(tr.Package ? tr.Package->Filename : ""),
                  tr.Package && tr.Package->SizeBytes > 0 ? bytesText(tr.Package->SizeBytes) : "-",
                  output::Dash(tr.CreatedAt));
        if (list.empty()) t.Note("No exports or imports yet.");
    });
}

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

void runOrgTransferCancel(std::stop_token ctx, App& app, bool yes, const std::string& id) {
    app.confirm("Cancel transfer " + id + " and remove its files", yes);
    auto c = app.Client();
    api::CancelOrgTransfer(*c, ctx, id);
    app.Progress("Cancelled transfer {}.", id);
    Json value = Json::object();
    value["cancelled"] = id;
    app.Printer().Print(value, [](output::TableWriter&) {});
}

void runOrgTransferHistory(std::stop_token ctx, App& app, const OrgHistoryOptions& o, const std::string& id) {
    if (!o.kind.empty() && o.kind != "usage" && o.kind != "bill") throw usageErrorf("--kind is usage or bill");
    auto c = app.Client();
    api::OrgHistoryPage page = api::ListOrgImportHistory(*c, ctx, id, o.kind, o.page, o.perPage);
    app.Printer().Print(page.Records, [&](output::TableWriter& t) {
        t.Header("KIND", "SOURCE", "DATE", "SUBJECT", "PROJECT");
        for (const auto& r : page.Records)
            t.Row(r.Kind, output::Dash(r.SourceTable), output::Dash(r.PeriodDate), output::Dash(r.Subject),
                  output::Dash(r.ProjectID));
        t.Note("{} of {} record(s); -o json shows each record's data.", page.Records.size(), page.Total);
    });
}

}  // namespace

std::unique_ptr<cli::Command> newOrgCmd(App& app) {
    auto group = std::make_unique<cli::Command>();
    group->Use = "org";
    group->Short = "Export the organization to a package, import a package into it";
    group->Long =
        "An export packages the organization (settings, roles and groups, alert rules, the status page,\n"
        "projects with every version's code, variables, domains, gateways, workflows, bindings) into one\n"
        "versioned file; prebuilt images, binding data and secrets (encrypted with a passphrase) are\n"
        "optional. An import uploads such a file into another organization or installation, shows a\n"
        "dry-run plan and creates everything. Both need the Owner role.\n\n"
        "See docs/org-export.md.";
    group->AddCommand(newOrgExportCmd(app));
    group->AddCommand(newOrgImportCmd(app));

    auto transfers = std::make_unique<cli::Command>();
    transfers->Use = "transfers";
    transfers->Short = "List the organization's latest exports and imports";
    transfers->Args = cli::NoArgs();
    transfers->Run = [&app](cli::Command& cmd, const std::vector<std::string>&) { runOrgTransfers(cmd.Context(), app); };
    group->AddCommand(std::move(transfers));

    auto transfer = std::make_unique<cli::Command>();
    transfer->Use = "transfer ID";
    transfer->Short = "Show an export or import (cancel: stop it and remove its files)";
    transfer->Example =
        "  zelk org transfer 01JABCDEF0123456789XYZABCD\n"
        "  zelk org transfer cancel 01JABCDEF0123456789XYZABCD --yes\n"
        "  zelk org transfer history 01JABCDEF0123456789XYZABCD --kind bill";
    transfer->Args = cli::ExactArgs(1);
    transfer->Run = [&app](cli::Command& cmd, const std::vector<std::string>& args) {
        runOrgTransfer(cmd.Context(), app, args[0]);
    };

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
    group->AddCommand(std::move(transfer));
    return group;
}

}  // namespace zelk::cmd
