// `zelk regions status`: a check of a region's cluster and its Knative installation.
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

// Asks the API for the state of a region's cluster and its Knative installation and prints it as a
// table. newRegionStatusCmd binds --refresh to a shared options object, which Run passes to
// runRegionStatus; that resolves the region, makes one status call and adds rows for the optional
// parts of the answer only when they are present.
struct RegionStatusOptions {
    bool refresh = false;
};

void runRegionStatus(std::stop_token ctx, App& app, const RegionStatusOptions& o,
                     const std::vector<std::string>& args) {
    auto [c, region] = radmRegion(ctx, app, radmArg(args));
    api::RegionClusterStatus s = api::RegionKnativeStatus(*c, ctx, region.ID, o.refresh);
    app.Printer().Print(s, [&](output::TableWriter& t) {
        t.KV("Region", region.Name);
        t.KV("Status", output::Dash(s.Status));
        // Reduces a message that may be a long log to its last line, cut to 160. An empty line
        // adds no row.
        if (std::string line = lastLogLine(s.Message); !line.empty())
            t.KV("Message", output::Truncate(line, 160));
        if (s.Details)
            for (const auto& [key, value] : *s.Details) {
                // Works on a copy because key is a const reference into the answer. A key such as
                // serving_ready becomes the label "serving ready".
                std::string label = key;
                std::replace(label.begin(), label.end(), '_', ' ');
                t.KV(label, api::plainText(value));
            }
        // These rows come from the region record inside the answer, not from the Status field
        // above.
        if (s.Region) {
            t.KV("Knative operator", rlcStatus(s.Region->OperatorStatus, s.Region->OperatorStatusMessage));
            t.KV("Knative Serving", rlcStatus(s.Region->ServingStatus, s.Region->ServingStatusMessage));
        }
    });
}

}  // namespace

std::unique_ptr<cli::Command> newRegionStatusCmd(App& app) {
    // Shared with Run because parsing writes the flag through a pointer after this function has
    // returned.
    auto o = std::make_shared<RegionStatusOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "status [REGION]";
    cmd->Short = "Check a region's cluster and its Knative installation now";
    cmd->Long =
        "Check whether Zelk reaches the region's cluster and whether Knative Serving and the\n"
        "region's Traefik are ready (ready, degraded with the reasons, not_installed). While an\n"
        "install runs, or after an error, the recorded state is shown; --refresh checks the\n"
        "cluster anyway. Needs regions.view.";
    cmd->Args = cli::MaximumNArgs(1);
    cmd->Run = [&app, o](cli::Command& c, const std::vector<std::string>& args) {
        runRegionStatus(c.Context(), app, *o, args);
    };
    cmd->Flags().BoolVar(&o->refresh, "refresh", "", false,
                         "check the cluster even while an install runs or after an error");
    return cmd;
}

}  // namespace zelk::cmd
