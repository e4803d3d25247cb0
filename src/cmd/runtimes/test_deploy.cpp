// `zelk runtimes test-deploy`: the runtime's starter deployed as a test project in a region.
#include <fmt/format.h>

#include "api/client.hpp"
#include "api/lookups/lookups.hpp"
#include "api/runtimes/runtimes_catalog.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/helpers/kept_on_server.hpp"
#include "cmd/runtimes/runtimes.hpp"
#include "output/printer.hpp"

namespace zelk::cmd {

namespace {

// Deploys a runtime's starter as a new project in one region and prints that project. The flags
// land in an options struct, and the run callback hands them with the RUNTIME argument to a
// function that resolves the region, creates the project and reports it, in that order. Creation
// needs the region's id, so a lookup that throws ends the command before anything is created.
struct TestDeployOptions {
    std::string Region;
    std::string Version;
};

void runTestDeploy(std::stop_token ctx, App& app, const TestDeployOptions& o, const std::string& ref) {
    auto c = app.Client();
    api::Region region = api::FindRegion(*c, ctx, o.Region);
    // The creating call runs inside madeOnce, next to a label and the command that lists projects;
    // o.Version is passed as given, empty when the flag was left out.
    api::Project p = madeOnce(app, {"test project of " + ref, "created", {"zelk", "projects", "ls"}},
                              [&] { return api::TestDeployRuntime(*c, ctx, ref, region.ID, o.Version); });
    // Built once from the name the API returned, then used in the printDone message and in the
    // closing note, so both show the same removal command.
    const PastedCommand removal{"zelk", "projects", "delete", outside(p.Name)};
    // The test project stays on purpose: a failed print names it, with what removes it.
    printDone(app, fmt::format("test project {} was created ({} removes it)", p.Name, shellJoinQuoted(removal)), [&] {
        app.Printer().Print(p, [&](output::TableWriter& t) {
            t.KV("Project", p.Name);
            t.KV("Region", region.Name);
            // The URL row is left out while the project has no endpoint.
            if (!p.EndpointURL.empty()) t.KV("URL", p.EndpointURL);
            t.Note("");
            t.Note("Follow it with {}; remove it with {}.", shellJoinQuoted({"zelk", "status", "-p", outside(p.Name)}),
                   shellJoinQuoted(removal));
        });
    });
}

}  // namespace

std::unique_ptr<cli::Command> runtimesTestDeployCmd(App& app) {
    auto o = std::make_shared<TestDeployOptions>();
    auto c = std::make_unique<cli::Command>();
    c->Use = "test-deploy RUNTIME";
    c->Short = "Deploy the runtime's starter template as a test project in a region";
    c->Long =
        "Deploy the runtime's starter template as a test project in a region.\n"
        "\n"
        "The platform creates an xaas project named rt-<runtime>-<random> with the HTTP trigger and\n"
        "the runtime's starter template in the region, builds it when needed and deploys it as soon\n"
        "as its version is ready.";
    c->Args = cli::ExactArgs(1);
    c->Flags().StringVar(&o->Region, "region", "", "", "region name or id (default: the only active region)");
    c->Flags().StringVar(&o->Version, "version", "", "", "runtime version (default: the runtime's default)");
    c->Run = [&app, o](cli::Command& cmd, const std::vector<std::string>& args) {
        runTestDeploy(cmd.Context(), app, *o, args[0]);
    };
    return c;
}

}  // namespace zelk::cmd
