// `zelk regions ls`: the list of regions, which `zelk regions` alone shows too.
#include "api/client.hpp"
#include "api/lookups/lookups.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/regions/regions.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

// Fetches the regions with one request and hands the list to the printer together with a callback
// that lays out the table, one row per region. The command built below holds the App by reference,
// so the App has to outlive it.
void runRegionsLs(std::stop_token ctx, App& app) {
    auto c = app.Client();
    std::vector<api::Region> list = api::ListRegions(*c, ctx);
    app.Printer().Print(list, [&](output::TableWriter& t) {
        t.Header("NAME", "STATUS", "QUEUES", "PROJECTS", "ID");
        for (const auto& r : list)
            t.Row(r.Name, r.Status() + (r.IsDemo ? " (demo)" : ""), r.HasRedis ? "yes" : "no",
                  std::to_string(r.ProjectCount), r.ID);
    });
}

}  // namespace

std::unique_ptr<cli::Command> newRegionsLsCmd(App& app) {
    auto ls = std::make_unique<cli::Command>();
    ls->Use = "ls";
    ls->Aliases = {"list"};
    ls->Short = "List regions";
    ls->Args = cli::NoArgs();
    // The list of arguments goes unnamed because NoArgs lets no positional argument through.
    ls->Run = [&app](cli::Command& c, const std::vector<std::string>&) { runRegionsLs(c.Context(), app); };
    return ls;
}

}  // namespace zelk::cmd
