// `zelk runtimes build`: the images of a runtime's dockerfile and git versions rebuilt in a region.
#include <optional>

#include "api/client.hpp"
#include "api/lookups/lookups.hpp"
#include "api/runtimes/runtimes_catalog.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/runtimes/runtimes.hpp"
#include "output/printer.hpp"
#include "util/gotext.hpp"

namespace zelk::cmd {

namespace {

struct BuildOptions {
    std::string Region;
    std::string Version;
    bool Wait = false;
    Duration Timeout = kRuntimeBuildTimeout;
};

// The builds are started before the wait flag is looked at, so leaving out --wait only skips the
// polling. The region is resolved once and its id serves both the start and the wait.
void runBuild(std::stop_token ctx, App& app, const BuildOptions& o, const std::string& ref) {
    auto c = app.Client();
    api::Region region = api::FindRegion(*c, ctx, o.Region);
    std::vector<api::RuntimeBuild> started = api::BuildRuntime(*c, ctx, ref, region.ID, o.Version);
    app.Progress("Building {} in {}.", ref, region.Name);
    // Borrows app and its argument, and is called in place on one of three lists: the started
    // builds, those of the last poll, or the finished ones.
    auto print = [&](const std::vector<api::RuntimeBuild>& builds) {
        app.Printer().Print(builds, [&](output::TableWriter& t) { runtimeBuildsTable(t, builds); });
    };
    if (!o.Wait) {
        print(started);
        return;
    }
    // Stays empty when the wait fails before it has stored a poll, and then no table is printed.
    std::optional<std::vector<api::RuntimeBuild>> last;
    std::vector<api::RuntimeBuild> builds;
    try {
        builds = api::WaitRuntimeBuilds(*c, ctx, ref, region.ID, o.Version,
                                        app.waitOptions(o.Timeout, "runtime image build"), &last);
    } catch (const std::exception&) {
        // The builds of the last poll show which one failed or still runs.
        if (last) {
            try {
                print(*last);
            } catch (const std::exception&) {
                // The wait's failure is what the user needs to see.
            }
        }
        // Rethrows the wait's own exception with its type kept, so the caller can still tell a
        // failed build from another error.
        throw;
    }
    print(builds);
}

}  // namespace

std::unique_ptr<cli::Command> runtimesBuildCmd(App& app) {
    // Shared because the flags write into it and Run reads it after this function has returned;
    // the closure's copy keeps it alive.
    auto o = std::make_shared<BuildOptions>();
    auto c = std::make_unique<cli::Command>();
    c->Use = "build RUNTIME";
    c->Short = "Rebuild the image of a runtime's dockerfile and git versions in a region";
    // Exactly one argument is what makes args[0] in Run valid.
    c->Args = cli::ExactArgs(1);
    auto& f = c->Flags();
    f.StringVar(&o->Region, "region", "", "", "region name or id (default: the only active region)");
    f.StringVar(&o->Version, "version", "", "", "only this version (default: every dockerfile and git version)");
    f.BoolVar(&o->Wait, "wait", "", false, "wait until the builds are ready (a failed build exits with code 6)");
    f.DurationVar(&o->Timeout, "timeout", "", kRuntimeBuildTimeout, "how long --wait waits");
    c->Run = [&app, o](cli::Command& cmd, const std::vector<std::string>& args) {
        runBuild(cmd.Context(), app, *o, args[0]);
    };
    return c;
}

}  // namespace zelk::cmd
