// `zelk versions ls`: a project's built versions, newest first as the server sends them, with
// the deployed one marked; also what `zelk versions` alone shows.
#include "api/client.hpp"
#include "api/deployments/deployments.hpp"
#include "api/versions/versions.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/versions/versions.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

void runVersionsLs(std::stop_token ctx, App& app) {
    auto [c, p] = app.Project(ctx);
    std::vector<api::Version> list = api::ListVersions(*c, ctx, p.ID);
    // The marker is a convenience: without the deployments the list still shows.
    std::string deployed;
    try {
        auto current = api::CurrentDeployment(*c, ctx, p.ID);
        if (current && current->Live() && current->Version) deployed = current->Version->ID;
    } catch (const std::exception&) {
    }
    app.Printer().Print(list, [&](output::TableWriter& t) {
        t.Header("", "VERSION", "BUILD", "MESSAGE", "BY", "AGE");
        for (const auto& v : list) {
            std::string by = v.CreatedBy ? output::Dash(v.CreatedBy->Name) : "-";
            std::optional<util::TimePoint> at;
            if (v.CreatedAt) at = v.CreatedAt->At;
            t.Row(!deployed.empty() && v.ID == deployed ? "*" : "", v.Label, v.BuildStatus,
                  output::Truncate(output::Dash(v.CommitMessage), 50), by, output::Age(at));
        }
    });
}

std::unique_ptr<cli::Command> newVersionsLsCmd(App& app) {
    auto run = [&app](cli::Command& c, const std::vector<std::string>&) { runVersionsLs(c.Context(), app); };

    auto ls = std::make_unique<cli::Command>();
    ls->Use = "ls";
    ls->Aliases = {"list"};
    ls->Short = "List versions, newest first; * marks the deployed one";
    ls->Args = cli::NoArgs();
    ls->Run = run;
    return ls;
}

}  // namespace zelk::cmd
