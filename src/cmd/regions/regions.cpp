// `zelk regions`: the group, its listing, the mounting of every region command, and the
// region argument functions the region commands share.
#include <charconv>

#include "api/client.hpp"
#include "api/lookups.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/commands.hpp"
#include "cmd/regions/addons.hpp"
#include "cmd/regions/regions.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

void runRegionsLs(std::stop_token ctx, App& app) {
    auto c = app.Client();
    std::vector<api::Region> list = api::ListRegions(*c, ctx);
    app.Printer().Print(list, [&](output::TableWriter& t) {
        t.Header("NAME", "STATUS", "QUEUES", "PROJECTS", "ID");
        for (const auto& r : list)
            t.Row(r.Name, r.Status() + (r.IsDemo ? " (demo)" : ""), r.HasRedis ? "yes" : "no",
                  std::to_string(r.ProjectCount), r.ID);
    });
}

}  // namespace

std::pair<std::shared_ptr<api::Client>, api::Region> radmRegion(std::stop_token ctx, App& app,
                                                               const std::string& ref) {
    auto c = app.Client();
    api::Region r = api::FindRegion(*c, ctx, ref);
    return {std::move(c), std::move(r)};
}

std::string radmArg(const std::vector<std::string>& args) { return args.empty() ? "" : args[0]; }

bool radmSize(const std::string& text) {
    for (const char* suffix : {"Mi", "Gi", "Ti"}) {
        std::string_view s(text);
        if (!s.ends_with(suffix)) continue;
        s.remove_suffix(2);
        if (s.empty() || s.size() > 5) return false;
        // One leading sign is accepted, as the integer parse takes it; the server judges the value.
        std::string_view digits = s;
        if (digits[0] == '+' || digits[0] == '-') digits.remove_prefix(1);
        if (digits.empty()) return false;
        int64_t v = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
        return ec == std::errc() && end == digits.data() + digits.size();
    }
    return false;
}

std::vector<std::unique_ptr<cli::Command>> newRegionServiceCommands(App& app) {
    std::vector<std::unique_ptr<cli::Command>> out;
    out.push_back(newRegionRedisCmd(app));
    out.push_back(newRegionRegistryCmd(app));
    out.push_back(newRegionMigrationCmd(app));
    out.push_back(newRegionFunctionTLSCmd(app));
    out.push_back(newRegionSkupperCmd(app));
    out.push_back(newRegionCapacityCmd(app));
    out.push_back(newRegionDemoCmd(app));
    return out;
}

void addRegionAdminCommands(App& app, cli::Command& group) {
    // The add-on groups of a region, with knative in its place among them: tracing,
    // data-services, sandbox, supply-chain, gpu, model-storage, knative, wasm, openbao,
    // cert-manager, global-dns. The add-on groups join as they exist.
    group.AddCommand(newRegionTracingCmd(app));
    group.AddCommand(newRegionDataServicesCmd(app));
    group.AddCommand(newRegionSandboxCmd(app));
    group.AddCommand(newRegionSupplyChainCmd(app));
    group.AddCommand(newRegionGPUCmd(app));
    group.AddCommand(newRegionModelStorageCmd(app));
    group.AddCommand(newRegionKnativeCmd(app));
    group.AddCommand(newRegionWasmCmd(app));
    group.AddCommand(newRegionOpenBaoCmd(app));
    group.AddCommand(newRegionCertManagerCmd(app));
    group.AddCommand(newRegionGlobalDNSCmd(app));
    for (auto& c : newRegionLifecycleCommands(app)) group.AddCommand(std::move(c));
    for (auto& c : newRegionServiceCommands(app)) group.AddCommand(std::move(c));
}

std::unique_ptr<cli::Command> newRegionsCmd(App& app) {
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "regions";
    cmd->Aliases = {"region"};
    cmd->Short = "The clusters projects run in: create, inspect, configure and remove regions and their services";
    cmd->Long =
        "A region is a Kubernetes cluster joined to Zelk; projects run in it on Knative Serving.\n"
        "`zelk regions` alone lists the regions. Reading needs regions.view, changes need\n"
        "regions.manage.";
    auto run = [&app](cli::Command& c, const std::vector<std::string>&) { runRegionsLs(c.Context(), app); };

    auto ls = std::make_unique<cli::Command>();
    ls->Use = "ls";
    ls->Aliases = {"list"};
    ls->Short = "List regions";
    ls->Args = cli::NoArgs();
    ls->Run = run;
    cmd->AddCommand(std::move(ls));
    cmd->Run = run;

    addRegionAdminCommands(app, *cmd);
    return cmd;
}

}  // namespace zelk::cmd
