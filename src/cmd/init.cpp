// `zelk init [dir]`: writes zelk.yaml, a starter code file and .gitignore into a directory. The
// starter comes from the built-in table or, for a runtime plugin, from the platform's template.
#include <stop_token>

#include <fmt/format.h>

#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/commands.hpp"
#include "cmd/root/errors.hpp"
#include "api/errors.hpp"
#include "api/runtimes/runtimes_catalog.hpp"
#include "output/printer.hpp"
#include "platform/platform.hpp"
#include "projectfile/errors.hpp"
#include "runtimes/platform_resolvers.hpp"
#include "runtimes/resolver.hpp"
#include "scaffold/scaffold.hpp"
#include "util/gotext.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

// The flag values and the directory as the user gave them; runInit copies them into
// scaffold::Options.
struct InitOptions {
    std::string Dir;
    std::string Name;
    std::string Type;
    std::string Runtime;
    std::string RuntimeVersion;
    std::string Region;
    std::string Image;
    bool Force = false;
};

std::string builtinList() { return fmt::format("{}", fmt::join(runtimes::builtinIDs(), ", ")); }

// Fills the handler, the template files and the script name of a runtime plugin from the
// platform.
void pluginTemplate(std::stop_token ctx, App& app, scaffold::Options& o) {
    // Declared outside the try block because both the catalog and the template request use it.
    std::shared_ptr<api::Client> client;
    try {
        client = app.Client();
    } catch (const std::exception&) {
        // Whatever stopped the client from being created is reported as an unknown built-in
        // runtime plus the advice to log in, since a mistyped name and a missing login look the
        // same at this point.
        throw usageErrorf("{} is not a built-in runtime ({}); log in (zelk login) to use the runtime "
                          "plugins of the platform",
                          util::quote(o.Runtime), builtinList());
    }
    runtimes::Catalog catalog(std::make_shared<runtimes::ClientSource>(client));
    api::CatalogRuntime rt;
    try {
        rt = catalog.Find(ctx, o.Runtime);
    } catch (const std::exception& e) {
        // Tested before the API errors below, because an error matching both would otherwise be
        // rethrown without the explanation that the API has no catalog.
        if (is(e, api::ErrNotSupported))
            throw usageErrorf("{} is not a built-in runtime ({}) and this Zelk API has no runtime catalog",
                              util::quote(o.Runtime), builtinList());
        // API and network failures keep their own type; what is left, such as a name Find rejects,
        // becomes a usage error with the same text.
        if (api::firstAPIError(e) || find_in_chain<api::NetworkError>(e)) throw;
        throw usageError(e.what());
    }
    if (o.Type == "faas") {
        // The handler needs both parts: file "app" and function "run" give "app.run", and if
        // either is empty the result is "main.handler". Other project types leave o.Handler as it
        // was.
        o.Handler = rt.Handler && !rt.Handler->File.empty() && !rt.Handler->Function.empty()
                        ? rt.Handler->File + "." + rt.Handler->Function
                        : "main.handler";
    }
    // Must follow the handler step, because the chosen handler is sent along with the template
    // request.
    o.Template = api::RuntimeVersionTemplate(*client, ctx, rt.ID, o.RuntimeVersion, o.Type, o.Handler);
    if (rt.Handler) o.Filename = rt.Handler->Filename;
}

// Fills the scaffold options, asks the platform for a template only when the runtime calls for it,
// then writes the files and reports them.
void runInit(std::stop_token ctx, App& app, const InitOptions& in) {
    scaffold::Options o;
    // newInitCmd already turns a missing argument into "."; this covers an empty path from there
    // or from another caller.
    o.Dir = in.Dir.empty() ? "." : in.Dir;
    o.Name = in.Name;
    o.Type = in.Type;
    o.Runtime = in.Runtime;
    o.RuntimeVersion = in.RuntimeVersion;
    o.Region = in.Region;
    o.Image = in.Image;
    o.Force = in.Force;
    // Hands the stop token to the scaffold step, whose CanceledError is let through below.
    o.Stop = ctx;
    // A caas project takes no runtime template, an empty runtime is left for the scaffold step to
    // settle, and a built-in name needs no platform. So a built-in runtime works without logging
    // in, and only an unlisted name leads to a request.
    if (o.Type != "caas" && !o.Runtime.empty() && !runtimes::Specs().count(o.Runtime))
        pluginTemplate(ctx, app, o);

    // Filled by scaffold::Write through the reference, and declared here so that the report below
    // can list the files.
    std::vector<std::string> written;
    try {
        scaffold::Write(o, written);
    } catch (const std::exception& e) {
        // Validation errors and cancellation already have types of their own and pass unchanged.
        // Anything else becomes a usage error with the first exception nested inside, so a search
        // through the chain can still find the cause.
        if (find_in_chain<projectfile::ValidationError>(e) || find_in_chain<CanceledError>(e)) throw;
        std::throw_with_nested(usageError(e.what()));
    }

    Json value = {{"files", written}};
    app.Printer().Print(value, [&](output::TableWriter& t) {
        for (const auto& p : written) t.Note("created {}", p);
        t.Note("");
        t.Note("Next: `zelk dev` runs it locally, `zelk deploy` ships it.");
    });
}

}  // namespace

std::unique_ptr<cli::Command> newInitCmd(App& app) {
    auto opts = std::make_shared<InitOptions>();
    auto c = std::make_unique<cli::Command>();
    c->Use = "init [dir]";
    c->ArgForm = cli::BytesArgs();  // file names, as given
    c->Short = "Create a project directory with zelk.yaml and a starter handler";
    c->Example =
        "  # A python function in a new directory\n"
        "  zelk init hello\n"
        "\n"
        "  # A nodejs function in a region\n"
        "  zelk init api --type faas --runtime nodejs --region eu-1\n"
        "\n"
        "  # A container\n"
        "  zelk init web --type caas --image nginx:1.27-alpine";
    c->Args = cli::MaximumNArgs(1);
    auto& f = c->Flags();
    f.StringVar(&opts->Name, "name", "", "", "project name (default: the directory name)");
    // The default is set here, so leaving out --type gives faas and takes the handler branch of
    // pluginTemplate for a plugin runtime.
    f.StringVar(&opts->Type, "type", "", "faas", "project type: faas, xaas or caas");
    f.StringVar(&opts->Runtime, "runtime", "", "",
                "runtime of faas/xaas: python, nodejs, go, php, java, dotnet, ruby, bun or a runtime "
                "plugin (default: python)");
    f.StringVar(&opts->RuntimeVersion, "runtime-version", "", "",
                "runtime version (default: the platform's default)");
    f.StringVar(&opts->Region, "region", "", "", "region name");
    f.StringVar(&opts->Image, "image", "", "", "container image of a caas project");
    f.BoolVar(&opts->Force, "force", "", false, "overwrite existing files");
    c->Run = [&app, opts](cli::Command& cmd, const std::vector<std::string>& args) {
        // Works on a copy, so setting the directory doesn't alter the options the flags are bound
        // to.
        InitOptions in = *opts;
        // MaximumNArgs(1) leaves two cases: no argument, which means the current directory, or one
        // path.
        in.Dir = args.empty() ? "." : platform::givenPath(args[0]);
        runInit(cmd.Context(), app, in);
    };
    return c;
}

}  // namespace zelk::cmd
