// `zelk runtimes register`: a runtime plugin registered from its manifest.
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

// Given records which flags were typed, which the values alone cannot tell; it is filled for each
// run, not by flag parsing into this struct.
struct RegisterOptions {
    std::string File;
    std::string Files;
    std::vector<std::string> Regions;
    bool Wait = false;
    Duration Timeout = kRuntimeBuildTimeout;
    cli::GivenFlags Given;
};

// The manifest and files are read before a client is made, so a bad path or an empty manifest
// fails before the runtime is registered.
void runRegister(std::stop_token ctx, App& app, const RegisterOptions& o) {
    RuntimeSourceFiles src = runtimeSource(app, "runtimes register", o.File, o.Files);
    auto c = app.Client();
    api::RuntimeInput in;
    in.Manifest = src.Manifest;
    in.Files = src.Files;
    // Tests the flag rather than the list: without --region, Regions is left untouched and the
    // runtime is offered everywhere, while a --region that names no region sends an empty list.
    if (o.Given.Has("region")) in.Regions = regionIDs(ctx, *c, o.Regions);
    api::RuntimeDetail d = api::RegisterRuntime(*c, ctx, in);
    app.Progress("Registered runtime {} ({}).", d.Runtime.ID, d.Runtime.Source);
    // The runtime is already registered here and nothing below undoes that if the wait fails; an
    // exception from the wait skips the detail view. The wait takes d as const, so the detail
    // printed is the one the registration returned.
    runtimeBuildWait(ctx, app, *c, d, o.Wait, o.Timeout);
    printRuntimeDetail(app, d);
}

}  // namespace

std::unique_ptr<cli::Command> runtimesRegisterCmd(App& app) {
    auto o = std::make_shared<RegisterOptions>();
    auto c = std::make_unique<cli::Command>();
    c->Use = "register -f runtime.yaml";
    c->Aliases = {"create"};
    c->Short = "Register a runtime plugin from a runtime.yaml manifest";
    c->Long =
        "Register a runtime plugin from a runtime.yaml manifest.\n"
        "\n"
        "A platform runtime needs runtimes.manage, a custom runtime of the organization\n"
        "runtimes.use_custom. --files uploads the contents of a directory with it (the Dockerfile\n"
        "and build context of dockerfile versions). The platform builds the image of dockerfile and\n"
        "git versions in every region; --wait waits for those builds.";
    c->Example =
        "  zelk runtimes register -f runtime.yaml\n"
        "  zelk runtimes register -f runtime.yaml --files ./image --wait\n"
        "  zelk runtimes register -f runtime.yaml --region eu-1";
    c->Args = cli::NoArgs();
    auto& f = c->Flags();
    f.StringVar(&o->File, "file", "f", "", "the manifest (runtime.yaml, YAML or JSON; - reads stdin)")
        .form = cli::ValueForm::Bytes;
    f.StringVar(&o->Files, "files", "", "",
                "directory whose files are uploaded with the runtime (Dockerfile, build context)")
        .form = cli::ValueForm::Bytes;
    // One value may hold several regions separated by commas; regionIDs splits them and resolves
    // each to an id.
    f.StringArrayVar(&o->Regions, "region", "", {},
                     "offer the runtime in these regions only (name or id, repeatable; default all)");
    f.BoolVar(&o->Wait, "wait", "", false, "wait until the runtime images of dockerfile and git versions are built");
    f.DurationVar(&o->Timeout, "timeout", "", kRuntimeBuildTimeout, "how long --wait waits");
    c->Run = [&app, o](cli::Command& cmd, const std::vector<std::string>&) { 
        // Works on a copy, so that setting Given, known only once the command line is parsed,
        // leaves alone the shared options the flags are bound to.
        RegisterOptions opts = *o;
        opts.Given = cmd.Given();
        runRegister(cmd.Context(), app, opts);
    };
    return c;
}

}  // namespace zelk::cmd
