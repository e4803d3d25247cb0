// `zelk versions`: a project's built versions, newest first as the server sends them, with the
// deployed one marked.
#include "api/client.hpp"
#include "api/deployments.hpp"
#include "api/versions.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/commands.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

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

}  // namespace

std::unique_ptr<cli::Command> newVersionsCmd(App& app) {
    auto run = [&app](cli::Command& c, const std::vector<std::string>&) { runVersionsLs(c.Context(), app); };

    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "versions";
    cmd->Aliases = {"version-list"};
    cmd->Short = "List a project's versions";
    cmd->Run = run;  // no argument rule: extra words are ignored

    auto ls = std::make_unique<cli::Command>();
    ls->Use = "ls";
    ls->Aliases = {"list"};
    ls->Short = "List versions, newest first; * marks the deployed one";
    ls->Args = cli::NoArgs();
    ls->Run = run;
    cmd->AddCommand(std::move(ls));
    return cmd;
}

}  // namespace zelk::cmd
