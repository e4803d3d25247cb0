// `zelk regions get`: a region's full record.
#include <algorithm>

#include "api/client.hpp"
#include "api/value_text.hpp"
#include "api/regions/knative.hpp"
#include "api/regions/lifecycle.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/regions/regions.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

// Resolves the region argument, fetches the region's full detail by ID and prints it. The command
// is a single handler with no flags, and app is held by reference, so it must outlive the command.
void runRegionGet(std::stop_token ctx, App& app, const std::vector<std::string>& args) {
    auto [c, region] = radmRegion(ctx, app, radmArg(args));
    api::RegionDetail d = api::GetRegionDetail(*c, ctx, region.ID);
    // The same detail feeds both forms: the printer gets the object itself, and the callback lays
    // it out as a table.
    app.Printer().Print(d, [&](output::TableWriter& t) { printRegionDetail(t, d); });
}

}  // namespace

std::unique_ptr<cli::Command> newRegionGetCmd(App& app) {
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "get [REGION]";
    cmd->Aliases = {"show"};
    cmd->Short = "Show a region: cluster, Knative, Redis, registry, workers, capacity, settings";
    cmd->Long =
        "Show a region in full. Without REGION the one active region is shown.\n"
        "Needs regions.view.";
    // Allows zero arguments, so the handler goes through radmArg instead of indexing args.
    cmd->Args = cli::MaximumNArgs(1);
    cmd->Run = [&app](cli::Command& c, const std::vector<std::string>& args) {
        runRegionGet(c.Context(), app, args);
    };
    return cmd;
}

}  // namespace zelk::cmd
