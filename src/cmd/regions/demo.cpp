// `zelk regions demo`: a region's demo projects (status, install, rm).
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

using namespace std::chrono_literals;

// Builds the command group that shows, deploys and removes a region's demo projects. Each handler
// first resolves the region argument with radmRegion, which yields the client and the region, and
// then calls the API by region ID. Install and rm share regionDemo and differ by one flag. Flags
// write into an options object that the handler reads when the command runs. Without a wait the
// status returned by the change is printed, otherwise the last detail the wait recorded. Both ways
// end in printDemoStatus, so the output has the same shape.
struct RegionDemoOptions {
    bool wait = false;
    // Read only when wait is set. The same 15 minutes is repeated as the flag default of install
    // and rm, so change them together.
    Duration timeout = 15min;
    // Only rm registers a flag for this, and only the removal path reads it.
    bool yes = false;
};

// The JSON value keeps the raw status, while the table may replace it. With an empty status and
// noneWhenEmpty set, the table says "none" and the JSON still holds "".
void printDemoStatus(App& app, const api::Region& region, const std::string& status, bool noneWhenEmpty) {
    Json value = {{"region", region.Name}, {"region_demo_status", status}};
    app.Printer().Print(value, [&](output::TableWriter& t) {
        t.KV("Region", region.Name);
        t.KV("Demo projects", status.empty() && noneWhenEmpty ? "none" : status);
    });
}

void runDemoStatus(std::stop_token ctx, App& app, const std::vector<std::string>& args) {
    auto [c, region] = radmRegion(ctx, app, radmArg(args));
    printRegionDemo(app, region, api::GetRegionDetail(*c, ctx, region.ID));
}

void regionDemo(std::stop_token ctx, App& app, const std::string& ref, bool install, const RegionDemoOptions& o) {
    auto [c, region] = radmRegion(ctx, app, ref);
    std::string status;
    if (install) {
        status = api::SeedRegionDemo(*c, ctx, region.ID);
    } else {
        // The region is resolved first so that the question carries its real name. The result of
        // confirm is not looked at, so only an exception from it keeps the removal from being
        // sent.
        app.confirm("Remove the demo projects of " + region.Name, o.yes);
        status = api::RemoveRegionDemo(*c, ctx, region.ID);
    }
    app.Progress("Demo projects of {}: {}.", region.Name, status);
    if (!o.wait) {
        // This status is the direct answer to the change, so an empty one stays empty instead of
        // reading as "none".
        printDemoStatus(app, region, status, false);
        return;
    }
    // Declared outside both lambdas because the wait fills it through a pointer and the show step
    // reads it afterwards. If the wait recorded nothing, it stays empty and nothing is printed.
    std::optional<api::RegionDetail> last;
    waitThenShow(
        [&] {
            api::WaitRegionDemo(*c, ctx, region.ID, region.Name,
                                app.waitOptions(o.timeout, "Demo projects of " + region.Name), &last);
        },
        [&] {
            if (last) printRegionDemo(app, region, *last);
        });
}

}  // namespace

// Passes true because an empty DemoStatus in a region's detail is shown as "none".
void printRegionDemo(App& app, const api::Region& region, const api::RegionDetail& d) {
    printDemoStatus(app, region, d.DemoStatus, true);
}

std::unique_ptr<cli::Command> newRegionDemoCmd(App& app) {
    auto group = regionArgCmd("demo [REGION]", {}, "Demo projects of a region: deploy and remove them",
                              regionArgRun(app, runDemoStatus));
    group->Long =
        "install deploys the demo projects (Knative Serving must be ready), rm removes them; both\n"
        "run in the background and --wait waits.\n"
        "\n"
        "Reading needs regions.view, installing and removing regions.manage.";
    group->Example = "  zelk regions demo install eu-1 --wait\n  zelk regions demo rm eu-1 --yes";
    group->AddCommand(regionArgCmd("status [REGION]", {"get"}, "Show whether a region has demo projects",
                                   regionArgRun(app, runDemoStatus)));

    // The flags keep pointers into this object, so the handler's shared_ptr copy has to keep it
    // alive after this function returns. rm gets an object of its own, so the two commands do not
    // share flag values.
    auto io = std::make_shared<RegionDemoOptions>();
    auto install = std::make_unique<cli::Command>();
    install->Use = "install REGION";
    install->Aliases = {"deploy"};
    install->Short = "Deploy the demo projects to a region (regions.manage)";
    // Exactly one argument is required, which is what lets the handler read args[0] unchecked.
    install->Args = cli::ExactArgs(1);
    install->Run = [&app, io](cli::Command& c, const std::vector<std::string>& args) {
        regionDemo(c.Context(), app, args[0], true, *io);
    };
    install->Flags().BoolVar(&io->wait, "wait", "", false, "wait until the demo projects run (exit code 6 when it fails)");
    install->Flags().DurationVar(&io->timeout, "timeout", "", 15min, "how long --wait waits");
    group->AddCommand(std::move(install));

    auto ro = std::make_shared<RegionDemoOptions>();
    auto rm = std::make_unique<cli::Command>();
    rm->Use = "rm REGION";
    rm->Aliases = {"remove", "uninstall"};
    rm->Short = "Remove the demo projects of a region (regions.manage)";
    rm->Args = cli::ExactArgs(1);
    rm->Run = [&app, ro](cli::Command& c, const std::vector<std::string>& args) {
        regionDemo(c.Context(), app, args[0], false, *ro);
    };
    rm->Flags().BoolVar(&ro->wait, "wait", "", false, "wait until the demo projects are removed");
    rm->Flags().DurationVar(&ro->timeout, "timeout", "", 15min, "how long --wait waits");
    rm->Flags().BoolVar(&ro->yes, "yes", "y", false, "do not ask for confirmation");
    group->AddCommand(std::move(rm));
    return group;
}

}  // namespace zelk::cmd
