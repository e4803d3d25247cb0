// zelk audit ls: the newest events of the audit log that match the filters.
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/audit/audit.hpp"
#include "cmd/audit/audit_events.hpp"

namespace zelk::cmd {

// Ties the filter flags and --limit to one shared AuditLsOptions and hands that to runAuditLs.
std::unique_ptr<cli::Command> newAuditLsCmd(App& app) {
    auto ls = std::make_unique<cli::Command>();
    auto lo = std::make_shared<AuditLsOptions>();
    ls->Use = "ls";
    ls->Aliases = {"list"};
    ls->Short = "List the newest events";
    ls->Example =
        "  zelk audit ls\n"
        "  zelk audit ls --action 'project.*' --since 7d\n"
        "  zelk audit ls --this-project --limit 100 -o json\n"
        "  zelk audit ls --actor ada --result denied";
    ls->Args = cli::NoArgs();
    lo->filters.registerOn(*ls);
    // The 25 repeats the default in AuditLsOptions, which the bare `audit` group lists with, so
    // change both together. The range is checked in runAuditLs, after parsing.
    ls->Flags().IntVar(&lo->limit, "limit", "", 25, "number of events (1-100)");
    ls->Run = [&app, lo](cli::Command& cmd, const std::vector<std::string>&) { runAuditLs(cmd.Context(), app, *lo); };
    return ls;
}

}  // namespace zelk::cmd
