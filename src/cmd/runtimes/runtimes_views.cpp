// `zelk runtimes`: the group, listing (`ls`, also the group's own action), `get` with the
// runtime's detail view, `builds`, and region references of the subcommands.
#include <algorithm>

#include <fmt/format.h>

#include "api/client.hpp"
#include "api/lookups.hpp"
#include "api/runtimes/runtimes_catalog.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/commands.hpp"
#include "cmd/errors.hpp"
#include "cmd/helpers.hpp"
#include "cmd/project_view.hpp"
#include "cmd/runtimes/runtimes.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"
#include "runtimes/platform_resolvers.hpp"
#include "runtimes/resolver.hpp"
#include "util/fileio.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace {

struct ListOptions {
    bool All = false;
    std::string Region;
};

void runRuntimesList(std::stop_token ctx, App& app, const ListOptions& o) {
    std::vector<runtimes::Info> infos;
    if (o.All || !o.Region.empty()) {
        auto c = app.Client();
        std::string regionID;
        if (!o.Region.empty()) regionID = api::FindRegion(*c, ctx, o.Region).ID;
        infos = runtimes::CatalogInfos(api::RuntimeCatalogFiltered(*c, ctx, o.All, regionID).Data);
    } else {
        infos = app.Resolver()->List(ctx);
    }
    app.Printer().Print(infos, [&](output::TableWriter& t) {
        t.Header("RUNTIME", "VERSION", "DEFAULT", "STATE", "EOL", "SUNSET", "KIND", "MODE", "SOURCE", "IMAGE");
        for (const auto& i : infos) {
            std::string kind = i.Kind.empty() ? (i.Plugin ? "plugin" : "built-in") : i.Kind;
            t.Row(i.ID, i.Version, yesNo(i.Default), output::Dash(i.State), output::Dash(i.EOL),
                  output::Dash(i.Sunset), kind, output::Dash(i.RunMode), output::Dash(i.SourceName), i.Image);
        }
    });
}

std::unique_ptr<cli::Command> runtimesListCmd(App& app, std::shared_ptr<ListOptions> opts) {
    auto c = std::make_unique<cli::Command>();
    c->Use = "ls";
    c->Aliases = {"list"};
    c->Short = "List runtimes and their versions";
    c->Example =
        "  zelk runtimes ls\n"
        "  # disabled runtimes too (runtimes.manage or runtimes.use_custom)\n"
        "  zelk runtimes ls --all\n"
        "  # the runtimes offered in a region\n"
        "  zelk runtimes ls --region eu-1";
    c->Args = cli::NoArgs();
    c->Flags().BoolVar(&opts->All, "all", "", false,
                       "include disabled runtimes (runtimes.manage or runtimes.use_custom)");
    c->Flags().StringVar(&opts->Region, "region", "", "",
                         "only the runtimes offered in this region (name or id)");
    c->Run = [&app, opts](cli::Command& cmd, const std::vector<std::string>&) {
        runRuntimesList(cmd.Context(), app, *opts);
    };
    return c;
}

// Where a catalog version's image comes from, as its manifest version says.
std::string versionSource(const api::RuntimeDetail& d, const api::RuntimeVersion& v) {
    if (!d.Manifest) return "image";
    const api::ManifestVersion* mv = d.Manifest->Version(v.Version);
    if (!mv) return "image";
    if (!mv->Dockerfile.empty()) return "dockerfile " + mv->Dockerfile;
    if (mv->Git) return "git " + mv->Git->URL;
    return "image";
}

std::string join(const std::vector<std::string>& items, const std::string& sep) {
    return fmt::format("{}", fmt::join(items, sep));
}

struct GetOptions {
    bool Manifest = false;
};

void runRuntimesGet(std::stop_token ctx, App& app, const GetOptions& o, const std::string& ref) {
    auto c = app.Client();
    api::RuntimeDetail d = api::GetRuntime(*c, ctx, ref);
    if (o.Manifest) {
        std::string text = d.ManifestSource;
        if (text.empty() || text.back() != '\n') text += '\n';
        util::writeAll(*app.Out, text);
        return;
    }
    app.Printer().Print(d, [&](output::TableWriter& t) { runtimeDetail(t, d); });
}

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

std::unique_ptr<cli::Command> runtimesBuildsCmd(App& app) {
    auto c = std::make_unique<cli::Command>();
    c->Use = "builds RUNTIME";
    c->Short = "List the region image builds of a runtime's dockerfile and git versions";
    c->Args = cli::ExactArgs(1);
    c->Run = [&app](cli::Command& cmd, const std::vector<std::string>& args) {
        auto client = app.Client();
        std::vector<api::RuntimeBuild> builds = api::RuntimeBuilds(*client, cmd.Context(), args[0]);
        app.Printer().Print(builds, [&](output::TableWriter& t) { runtimeBuildsTable(t, builds); });
    };
    return c;
}

}  // namespace

std::vector<std::string> regionIDs(std::stop_token ctx, const api::Client& c,
                                   const std::vector<std::string>& refs) {
    std::vector<std::string> ids;
    for (const auto& ref : refs) {
        size_t start = 0;
        while (start <= ref.size()) {
            size_t comma = ref.find(',', start);
            if (comma == std::string::npos) comma = ref.size();
            std::string part(util::trimSpace(std::string_view(ref).substr(start, comma - start)));
            if (!part.empty()) ids.push_back(api::FindRegion(c, ctx, part).ID);
            start = comma + 1;
        }
    }
    return ids;
}

void runtimeDetail(output::TableWriter& t, const api::RuntimeDetail& d) {
    const api::CatalogRuntime& r = d.Runtime;
    t.KV("Runtime", r.ID);
    t.KV("Name", r.Name);
    if (!r.Description.empty()) t.KV("Description", r.Description);
    t.KV("Kind", r.Kind());
    t.KV("Source", output::Dash(r.Source));
    if (!r.SourceName.empty())
        t.KV("Runtime source", r.SourcePath.empty() ? r.SourceName : r.SourceName + " (" + r.SourcePath + ")");
    if (r.Lifecycle) t.KV("Lifecycle", lifecycleLabel(&*r.Lifecycle));
    t.KV("Run mode", output::Dash(r.RunMode));
    if (!r.Wasm.empty()) t.KV("WebAssembly shim", r.Wasm);
    if (!r.RuntimeClass.empty()) t.KV("RuntimeClass", r.RuntimeClass);
    t.KV("Language", output::Dash(r.Language));
    t.KV("Extensions", joinOrDash(r.Extensions));
    if (r.Handler) t.KV("Handler", r.Handler->Filename + " (" + r.Handler->Function + ")");
    if (!r.DependencyFile.empty()) t.KV("Dependency file", r.DependencyFile);
    t.KV("Compiled", r.Compiled ? "yes" : "no");
    t.KV("Triggers", joinOrDash(r.Triggers));
    if (!r.Sandbox.empty()) t.KV("Sandbox", join(r.Sandbox, ", "));
    t.KV("Regions", r.Regions.empty() ? "all" : join(r.Regions, ", "));
    t.KV("Enabled", r.IsEnabled ? "yes" : "no");
    t.KV("Projects", std::to_string(r.ProjectsCount));
    if (d.Manifest && !d.Manifest->Run.Mode.empty() && !d.Manifest->Run.Command.empty())
        t.KV("Command", shellJoin(d.Manifest->Run.Command));
    if (!d.Files.empty()) {
        std::vector<std::string> names;
        for (const auto& [name, _] : d.Files) names.push_back(name);
        std::sort(names.begin(), names.end());
        t.KV("Files", join(names, ", "));
    }
    t.Header("VERSION", "DEFAULT", "STATE", "EOL", "SUNSET", "SOURCE", "IMAGE");
    for (const auto& v : r.Versions) {
        t.Row(v.Version, yesNo(v.IsDefault), output::Dash(r.State(&v)), output::Dash(v.EOLAt),
              output::Dash(v.SunsetAt), versionSource(d, v), v.Image.empty() ? "(built in the region)" : v.Image);
    }
}

void runtimeBuildsTable(output::TableWriter& t, const std::vector<api::RuntimeBuild>& builds) {
    t.Header("VERSION", "REGION", "STATUS", "IMAGE", "ERROR", "UPDATED");
    for (const auto& b : builds) {
        t.Row(b.Version, b.RegionName.empty() ? b.RegionID : b.RegionName, b.Status, output::Dash(b.Image),
              b.Error.empty() ? "-" : output::Truncate(b.Error, 60), output::Dash(b.UpdatedAt));
    }
    if (builds.empty()) t.Note("No region builds: the runtime's versions name their images.");
}

std::unique_ptr<cli::Command> newRuntimesCmd(App& app) {
    auto opts = std::make_shared<ListOptions>();
    auto group = std::make_unique<cli::Command>();
    group->Use = "runtimes";
    group->Aliases = {"runtime"};
    group->Short = "List, inspect and register runtimes (built-in runtimes and runtime plugins)";
    group->Long =
        "List, inspect and register runtimes (built-in runtimes and runtime plugins).\n"
        "\n"
        "The runtime catalog of the platform holds the built-in runtimes and the runtime plugins\n"
        "registered from a runtime.yaml manifest. Registering, changing and deleting runtimes needs\n"
        "runtimes.manage (platform runtimes) or runtimes.use_custom (custom runtimes of the\n"
        "organization).";
    group->Args = cli::NoArgs();
    auto ls = runtimesListCmd(app, opts);
    copyFlags(*group, *ls);
    group->Run = [&app, opts](cli::Command& cmd, const std::vector<std::string>&) {
        runRuntimesList(cmd.Context(), app, *opts);
    };
    group->AddCommand(std::move(ls));
    group->AddCommand(runtimesGetCmd(app));
    group->AddCommand(runtimesRegisterCmd(app));
    group->AddCommand(runtimesUpdateCmd(app));
    group->AddCommand(runtimesRmCmd(app));
    group->AddCommand(runtimesValidateCmd(app));
    group->AddCommand(runtimesTemplateCmd(app));
    group->AddCommand(runtimesBuildsCmd(app));
    group->AddCommand(runtimesBuildCmd(app));
    group->AddCommand(runtimesTestDeployCmd(app));
    group->AddCommand(runtimesPatchesCmd(app));
    group->AddCommand(runtimeSourcesCmd(app));
    group->AddCommand(runtimeCatalogCmd(app));
    return group;
}

}  // namespace zelk::cmd
