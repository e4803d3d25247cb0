// `zelk regions skupper`: whether a region runs Skupper (status) and its project namespace's
// site (site).
#include "api/client.hpp"
#include "api/regions/lifecycle.hpp"
#include "api/regions/services.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/regions/regions_inputs.hpp"
#include "cmd/regions/regions.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"
#include "util/numtext.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace {

// Shows whether a region runs Skupper and creates the site of its project namespace.
// newRegionSkupperCmd builds a group whose bare form and `status` subcommand share
// runSkupperStatus, while `site` runs runSkupperSite. Both handlers resolve the region first, make
// one Skupper call with its ID and hand the answer to the printer together with a callback that
// fills the table.
void runSkupperStatus(std::stop_token ctx, App& app, const std::vector<std::string>& args) {
    auto [c, region] = radmRegion(ctx, app, radmArg(args));
    api::RegionSkupper s = api::GetRegionSkupper(*c, ctx, region.ID);
    app.Printer().Print(s, [&](output::TableWriter& t) {
        t.KV("Region", region.Name);
        t.KV("Skupper", s.Available ? "installed (" + output::Dash(s.APIVersion) + ")" : "not installed");
        t.KV("Namespace", output::Dash(s.Namespace));
        // Remains "-" when the answer holds no site. A site a with status ready and message b
        // reads "a, ready (b)"; without a message the brackets are left out.
        std::string site = "-";
        if (s.Site) {
            site = s.Site->Name + ", " + output::Dash(s.Site->Status);
            if (!s.Site->Message.empty()) site += " (" + s.Site->Message + ")";
        }
        t.KV("Site", site);
        // Shown only when Skupper is installed and the site is missing, the one case where
        // creating it is the next step.
        if (s.Available && !s.Site) t.Note("{} creates the site.", shellJoin({"zelk", "regions", "skupper", "site", outside(region.Name)}));
    });
}

// Ensures the site through the API, then reports the returned name and status twice: as a progress
// line and as the command's result.
void runSkupperSite(std::stop_token ctx, App& app, const std::vector<std::string>& args) {
    auto [c, region] = radmRegion(ctx, app, args[0]);
    api::SkupperSite site = api::EnsureRegionSkupperSite(*c, ctx, region.ID);
    app.Progress("Skupper site {} of {}: {}.", site.Name, region.Name, output::Dash(site.Status));
    app.Printer().Print(site, [&](output::TableWriter& t) {
        t.KV("Region", region.Name);
        t.KV("Site", site.Name);
        t.KV("Status", output::Dash(site.Status));
    });
}

}  // namespace

std::unique_ptr<cli::Command> newRegionSkupperCmd(App& app) {
    auto group = regionArgCmd("skupper [REGION]", {}, "Skupper on a region: private connections of database bindings",
                              regionArgRun(app, runSkupperStatus));
    group->Long =
        "Private database connections of bindings run over Skupper v2, which the cluster's\n"
        "operators install. Zelk detects it and creates the Skupper site of the region's project\n"
        "namespace (site).\n"
        "\n"
        "Reading needs regions.view, creating the site regions.manage.";
    group->Example = "  zelk regions skupper eu-1\n  zelk regions skupper site eu-1";
    group->AddCommand(regionArgCmd("status [REGION]", {"get"},
                                   "Show whether a region runs Skupper and the site of its project namespace",
                                   regionArgRun(app, runSkupperStatus)));
    auto site = regionArgCmd("site REGION", {}, "Create the Skupper site of a region's project namespace (regions.manage)",
                             regionArgRun(app, runSkupperSite));
    // Makes the region mandatory here, since runSkupperSite reads args[0] directly, whereas the
    // status handler passes the whole list through radmArg.
    site->Args = cli::ExactArgs(1);
    group->AddCommand(std::move(site));
    return group;
}

}  // namespace zelk::cmd
