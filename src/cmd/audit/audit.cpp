// `zelk audit`: the organisation's audit log (the group lists the newest events); one event, the
// export and the retention settings are its subcommands.
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/audit/audit.hpp"
#include "cmd/audit/audit_events.hpp"
#include "cmd/root/commands.hpp"

namespace zelk::cmd {

std::unique_ptr<cli::Command> newAuditCmd(App& app) {
    auto group = std::make_unique<cli::Command>();
    group->Use = "audit";
    group->Short = "Read and export the audit log";
    group->Long =
        "The audit log records who did what in the organization: sign-ins, project and secret changes\n"
        "(names only, never values), deployments, roles and access, and settings. It is append-only.\n"
        "Listing events needs audit.view; exporting them needs audit.export.";
    group->Args = cli::NoArgs();
    group->Run = [&app](cli::Command& cmd, const std::vector<std::string>&) {
        runAuditLs(cmd.Context(), app, AuditLsOptions{});
    };

    group->AddCommand(newAuditLsCmd(app));
    group->AddCommand(newAuditGetCmd(app));
    group->AddCommand(newAuditExportCmd(app));
    group->AddCommand(newAuditSettingsCmd(app));
    return group;
}

}  // namespace zelk::cmd
