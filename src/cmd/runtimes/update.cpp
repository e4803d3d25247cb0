// `zelk runtimes update`: a runtime's manifest, files, regions or enabled state changed.
#include "api/client.hpp"
#include "api/runtimes/runtimes_catalog.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/runtimes/runtimes.hpp"
#include "output/printer.hpp"
#include "util/gotext.hpp"

namespace zelk::cmd {

namespace {

// Turns the given flags into one update request for a runtime and prints the detail that comes
// back. The run callback copies the parsed options and adds the record of which flags were given.
// Contradictory or empty requests are refused before a client is made; then source files are read,
// region names become ids, and a single API call carries all the changes.
struct UpdateOptions {
    std::string File;
    std::string Files;
    std::vector<std::string> Regions;
    bool AllRegions = false;
    bool Enable = false;
    bool Disable = false;
    bool Wait = false;
    Duration Timeout = kRuntimeBuildTimeout;
    cli::GivenFlags Given;
};

void runUpdate(std::stop_token ctx, App& app, const UpdateOptions& o, const std::string& ref) {
    // Presence of the flag decides, not the length of the list: it makes --region count as a
    // change, conflict with --all-regions and fill in.Regions.
    bool region = o.Given.Has("region");
    if (o.Enable && o.Disable) throw usageError("--enable and --disable exclude each other");
    if (o.AllRegions && region) throw usageError("--region and --all-regions exclude each other");
    if (o.File.empty() && o.Files.empty() && !region && !o.AllRegions && !o.Enable && !o.Disable)
        throw usageError("nothing to change: give -f, --files, --region, --all-regions, --enable or --disable");
    auto c = app.Client();
    api::RuntimeInput in;
    if (!o.File.empty()) {
        RuntimeSourceFiles src = runtimeSource(app, "runtimes update", o.File, o.Files);
        in.Manifest = src.Manifest;
        in.Files = src.Files;
    } else if (!o.Files.empty()) {
        // runtimeSource reads the files together with a manifest, so --files alone is refused
        // before the update is sent.
        throw usageError("--files goes with -f (the manifest that uses them)");
    }
    if (region) in.Regions = regionIDs(ctx, *c, o.Regions);
    in.AllRegions = o.AllRegions;
    // IsEnabled is assigned only when one of the two flags is given; the check above rules out
    // both, so the order of these two lines does not matter.
    if (o.Enable) in.IsEnabled = true;
    if (o.Disable) in.IsEnabled = false;
    api::RuntimeDetail d = api::UpdateRuntime(*c, ctx, ref, in);
    app.Progress("Updated runtime {}.", d.Runtime.ID);
    // Tied to -f, not to --wait: the helper is called after a manifest change and gets o.Wait as
    // an argument, while a change of regions or enabled state alone skips it.
    if (!o.File.empty()) runtimeBuildWait(ctx, app, *c, d, o.Wait, o.Timeout);
    printRuntimeDetail(app, d);
}

}  // namespace

std::unique_ptr<cli::Command> runtimesUpdateCmd(App& app) {
    auto o = std::make_shared<UpdateOptions>();
    auto c = std::make_unique<cli::Command>();
    c->Use = "update RUNTIME";
    c->Short = "Change a runtime: manifest, files, regions, enabled";
    c->Long =
        "Change a runtime: manifest, files, regions, enabled.\n"
        "\n"
        "Replaces the manifest and the uploaded files of a registered runtime, sets the regions it\n"
        "is offered in, or enables or disables it. The id in the manifest cannot change. Built-in\n"
        "runtimes accept --region, --all-regions, --enable and --disable only (the API refuses the\n"
        "rest).";
    c->Args = cli::ExactArgs(1);
    auto& f = c->Flags();
    f.StringVar(&o->File, "file", "f", "", "the new manifest (- reads stdin)").form = cli::ValueForm::Bytes;
    f.StringVar(&o->Files, "files", "", "", "directory whose files replace the uploaded files (with -f)")
        .form = cli::ValueForm::Bytes;
    f.StringArrayVar(&o->Regions, "region", "", {}, "offer the runtime in these regions only (name or id, repeatable)");
    f.BoolVar(&o->AllRegions, "all-regions", "", false, "offer the runtime in every region");
    f.BoolVar(&o->Enable, "enable", "", false, "enable the runtime");
    f.BoolVar(&o->Disable, "disable", "", false,
              "disable the runtime: new projects cannot pick it, deploys of its projects are refused");
    f.BoolVar(&o->Wait, "wait", "", false, "wait until the runtime images of dockerfile and git versions are built");
    f.DurationVar(&o->Timeout, "timeout", "", kRuntimeBuildTimeout, "how long --wait waits");
    c->Run = [&app, o](cli::Command& cmd, const std::vector<std::string>& args) {
        // Given is filled in on a copy, so the struct the flags are bound to stays as parsing left
        // it.
        UpdateOptions opts = *o;
        opts.Given = cmd.Given();
        runUpdate(cmd.Context(), app, opts, args[0]);
    };
    return c;
}

}  // namespace zelk::cmd
