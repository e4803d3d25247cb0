// `zelk runtimes get`: one runtime's detail, or its manifest as submitted.
#include "api/client.hpp"
#include "api/runtimes/runtimes_catalog.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/runtimes/runtimes.hpp"
#include "output/printer.hpp"
#include "util/fileio.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

struct GetOptions {
    bool Manifest = false;
};

// Both forms start from the same fetch, so an unknown runtime fails alike with and without
// --manifest.
void runRuntimesGet(std::stop_token ctx, App& app, const GetOptions& o, const std::string& ref) {
    auto c = app.Client();
    api::RuntimeDetail d = api::GetRuntime(*c, ctx, ref);
    if (o.Manifest) {
        std::string text = d.ManifestSource;
        // Adds a line end only where one is missing, so a redirected manifest ends in one. The
        // empty check must come first, as back() on an empty string is undefined; an empty
        // manifest is written as a lone line end.
        if (text.empty() || text.back() != '\n') text += '\n';
        // Bypasses the printer, so the manifest goes out as plain text whatever form the printer
        // is set to.
        util::writeAll(*app.Out, text);
        return;
    }
    app.Printer().Print(d, [&](output::TableWriter& t) { runtimeDetail(t, d); });
}

}  // namespace

std::unique_ptr<cli::Command> runtimesGetCmd(App& app) {
    auto opts = std::make_shared<GetOptions>();
    auto c = std::make_unique<cli::Command>();
    c->Use = "get RUNTIME";
    c->Short = "Show a runtime: run mode, handler, versions and its manifest";
    c->Example =
        "  zelk runtimes get python\n"
        "  zelk runtimes get deno --manifest > runtime.yaml";
    c->Args = cli::ExactArgs(1);
    c->Flags().BoolVar(&opts->Manifest, "manifest", "", false, "print the manifest as submitted (YAML or JSON)");
    c->Run = [&app, opts](cli::Command& cmd, const std::vector<std::string>& args) {
        runRuntimesGet(cmd.Context(), app, *opts, args[0]);
    };
    return c;
}

}  // namespace zelk::cmd
