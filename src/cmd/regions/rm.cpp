// `zelk regions rm`: removing a region from Zelk (the cluster keeps what runs in it).
#include <algorithm>
#include <charconv>

#include "api/client.hpp"
#include "api/regions/lifecycle.hpp"
#include "api/regions/services.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/regions/regions_inputs.hpp"
#include "cmd/regions/regions.hpp"
#include "cmd/helpers/tables.hpp"
#include "output/printer.hpp"
#include "util/gotext.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace {

struct RegionRmOptions {
    bool yes = false;
};

// Looks the region up, asks, deletes, then reports. The lookup comes first because the question
// needs the name and project count, and the deletion needs the ID rather than what the user typed.
void runRegionRm(std::stop_token ctx, App& app, const RegionRmOptions& o, const std::string& ref) {
    auto [c, region] = radmRegion(ctx, app, ref);
    std::string question = "Remove region " + region.Name + " from Zelk";
    // Warns about what is at stake only when there is something: with 0 projects the question ends
    // after "from Zelk".
    if (region.ProjectCount > 0) question += " (it runs " + countLabel(region.ProjectCount, "project") + ")";
    app.confirm(question, o.yes);
    api::DeleteRegion(*c, ctx, region.ID);
    app.Progress("Removed region {}.", region.Name);
    // Built here from the region looked up earlier. The table callback is empty, so table users
    // see just the progress line above, while other formats get the name, the ID and the deleted
    // mark.
    Json result = {{"region", region.Name}, {"id", region.ID}, {"deleted", true}};
    app.Printer().Print(result, [](output::TableWriter&) {});
}

}  // namespace

std::unique_ptr<cli::Command> newRegionRmCmd(App& app) {
    // Shared with Run, which reads the flag after this function has returned.
    auto o = std::make_shared<RegionRmOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "rm REGION";
    cmd->Aliases = {"delete", "remove"};
    cmd->Short = "Remove a region from Zelk (regions.manage)";
    cmd->Long =
        "Zelk forgets the cluster and its kubeconfig; what runs in the cluster stays. Uninstall\n"
        "Knative and the region's services first to clean the cluster up.";
    cmd->Args = cli::ExactArgs(1);
    // ExactArgs(1) guarantees that args[0] exists.
    cmd->Run = [&app, o](cli::Command& c, const std::vector<std::string>& args) {
        runRegionRm(c.Context(), app, *o, args[0]);
    };
    cmd->Flags().BoolVar(&o->yes, "yes", "y", false, "do not ask for confirmation");
    return cmd;
}

}  // namespace zelk::cmd
