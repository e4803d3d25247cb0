// `zelk runtimes ls`: the runtimes and their versions, also the group's own action.
#include "api/client.hpp"
#include "api/lookups/lookups.hpp"
#include "api/runtimes/runtimes_catalog.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/runtimes/runtimes.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"
#include "runtimes/platform_resolvers.hpp"
#include "runtimes/resolver.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

// Two sources feed one table. CatalogInfos brings the API's answer into the same Info type the
// resolver lists, so the printing below need not know where the rows came from.
void runRuntimesList(std::stop_token ctx, App& app, const RuntimesListOptions& o) {
    std::vector<runtimes::Info> infos;
    if (o.All || !o.Region.empty()) {
        auto c = app.Client();
        // Stays empty with --all alone, so the catalog is asked without a region; with --region
        // the name or id given is first resolved to an id.
        std::string regionID;
        if (!o.Region.empty()) regionID = api::FindRegion(*c, ctx, o.Region).ID;
        infos = runtimes::CatalogInfos(api::RuntimeCatalogFiltered(*c, ctx, o.All, regionID).Data);
    } else {
        infos = app.Resolver()->List(ctx);
    }
    app.Printer().Print(infos, [&](output::TableWriter& t) {
        t.Header("RUNTIME", "VERSION", "DEFAULT", "STATE", "EOL", "SUNSET", "KIND", "MODE", "SOURCE", "IMAGE");
        for (const auto& i : infos) {
            // A kind that the source names wins. An empty one is derived from Plugin: true gives
            // "plugin", false gives "built-in".
            std::string kind = i.Kind.empty() ? (i.Plugin ? "plugin" : "built-in") : i.Kind;
            // The ten cells follow the order of the ten headers above, so a new column must be
            // added in both places.
            t.Row(i.ID, i.Version, yesOrBlank(i.Default), output::Dash(i.State), output::Dash(i.EOL),
                  output::Dash(i.Sunset), kind, output::Dash(i.RunMode), output::Dash(i.SourceName), i.Image);
        }
    });
}

// The options come from the caller because the group command reads the same object: a flag parsed
// into it is seen by whichever of the two commands runs. Both closures share ownership.
std::unique_ptr<cli::Command> runtimesListCmd(App& app, std::shared_ptr<RuntimesListOptions> opts) {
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

}  // namespace zelk::cmd
