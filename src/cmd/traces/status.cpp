// zelk traces status: the tracing and request replay settings of the project.
#include "api/client.hpp"
#include "api/observability/settings.hpp"
#include "api/projects/projects_types.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/traces/traces.hpp"
#include "cmd/traces/traces_settings.hpp"
#include "output/printer.hpp"

namespace zelk::cmd {

// Reads the settings and changes nothing. The table comes from obsSettingsTable, which the
// switching commands use too, so a new row there shows up in both places.
std::unique_ptr<cli::Command> newTracesStatusCmd(App& app) {
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "status";
    cmd->Short = "Show the tracing and request replay settings of the project";
    cmd->Args = cli::NoArgs();
    cmd->Run = [&app](cli::Command& c, const std::vector<std::string>&) {
        auto ctx = c.Context();
        auto [client, p] = app.Project(ctx);
        auto s = api::GetProjectObservability(*client, ctx, p.ID);
        // The fetched settings are the printed value; the project is needed only for the name in
        // the table.
        app.Printer().Print(s, [&](output::TableWriter& t) { obsSettingsTable(t, p, s); });
    };
    return cmd;
}

}  // namespace zelk::cmd
