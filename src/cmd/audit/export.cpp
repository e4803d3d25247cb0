// zelk audit export: every matching event as CSV or JSON, to a file or standard output.
#include "api/audit/audit.hpp"
#include "api/client.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/audit/audit.hpp"
#include "cmd/audit/audit_events.hpp"
#include "cmd/root/errors.hpp"
#include "util/fileio.hpp"
#include "util/replacing_file.hpp"

namespace zelk::cmd {

namespace {

struct AuditExportOptions {
    auditFlags filters;
    std::string format = "csv";
    std::string file;
};

// The export goes to a temporary file beside the target, readable by the owner alone (it
// holds e-mail and IP addresses), and replaces the target only once the whole body arrived.
void runAuditExport(std::stop_token ctx, App& app, const AuditExportOptions& o) {
    if (o.format != "csv" && o.format != "json") throw usageErrorf("--format must be csv or json");
    api::AuditFilter f = o.filters.filter(ctx, app);
    auto c = app.Client();
    const bool toFile = !o.file.empty() && o.file != "-";
    api::Download d;
    if (!toFile) {
        d.W = app.Out;
        api::ExportAuditEvents(*c, ctx, f, o.format, d);
        util::checkWritten(*app.Out);
        return;
    }
    util::ReplacingFile out(o.file, true, ctx);
    d.W = &out.stream();
    api::ExportAuditEvents(*c, ctx, f, o.format, d);
    out.commit();
    app.Progress("Exported {} bytes ({}) to {}.", d.Bytes, o.format, o.file);
}

}  // namespace

std::unique_ptr<cli::Command> newAuditExportCmd(App& app) {
    auto exp = std::make_unique<cli::Command>();
    auto eo = std::make_shared<AuditExportOptions>();
    exp->Use = "export";
    exp->Short = "Export the matching events as CSV or JSON";
    exp->Long =
        "Stream the events matching the filters, newest first and up to the API's export limit\n"
        "(100 000 by default), to --file or standard output. A file is replaced only once the whole\n"
        "export arrived, and is readable by you alone. Needs audit.export.";
    exp->Example =
        "  zelk audit export --since 30d --file audit.csv\n"
        "  zelk audit export --format json --action project.create,project.delete > audit.json";
    exp->Args = cli::NoArgs();
    eo->filters.registerOn(*exp);
    exp->Flags().StringVar(&eo->format, "format", "", "csv", "csv or json");
    exp->Flags().StringVar(&eo->file, "file", "", "", "write to this file (default: stdout)")
        .form = cli::ValueForm::Bytes;
    exp->Run = [&app, eo](cli::Command& cmd, const std::vector<std::string>&) {
        runAuditExport(cmd.Context(), app, *eo);
    };
    return exp;
}

}  // namespace zelk::cmd
