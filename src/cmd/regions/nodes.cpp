// `zelk regions nodes`: the worker nodes of a region (ls) and choosing the ones its projects
// run on (set).
#include <algorithm>
#include <charconv>

#include "api/client.hpp"
#include "api/regions/lifecycle.hpp"
#include "api/regions/services.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/regions/regions_inputs.hpp"
#include "cmd/regions/regions.hpp"
#include "cmd/helpers/tables.hpp"
#include "output/printer.hpp"
#include "util/gotext.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace {

// Lists a region's worker nodes and replaces the selection of nodes reserved for its projects. The
// set run sends the whole wanted selection and not a difference, so it fetches the current nodes
// first: they tell which nodes would be released and which names are unknown. A question is asked
// only when something is released, and the table at the end shows the capacity that follows from
// the new selection.
struct RegionNodesSetOptions {
    bool all = false;
    bool yes = false;
};

void runRegionNodesLs(std::stop_token ctx, App& app, const std::vector<std::string>& args) {
    auto [c, region] = radmRegion(ctx, app, radmArg(args));
    std::vector<api::RegionNode> nodes = api::RegionNodes(*c, ctx, region.ID);
    app.Printer().Print(nodes, [&](output::TableWriter& t) {
        regionNodeRows(t, nodes);
        bool anySelected = std::any_of(nodes.begin(), nodes.end(), [](const auto& n) { return n.IsSelected; });
        // A region without worker nodes gets no note, as the sentence about schedulable nodes
        // makes sense only when there are nodes and none of them is selected.
        if (!nodes.empty() && !anySelected)
            t.Note(std::string("No node is reserved for projects: they run on every schedulable node."));
    });
}

void runRegionNodesSet(std::stop_token ctx, App& app, const RegionNodesSetOptions& o,
                       const std::vector<std::string>& args) {
    // args[0] is the region and the rest are node names. MinimumNArgs(1) on the command makes
    // begin() + 1 valid; with the region alone the result is empty.
    std::vector<std::string> named(args.begin() + 1, args.end());
    // True when both or neither were given. --all without names compares true with false and
    // passes; --all with a name compares true with true and is refused, and so is neither of them,
    // false with false.
    if (o.all == !named.empty()) throw usageError("give the nodes, or --all for every schedulable node");
    auto [c, region] = radmRegion(ctx, app, args[0]);
    std::vector<api::RegionNode> nodes = api::RegionNodes(*c, ctx, region.ID);
    auto isNamed = [&](const std::string& n) { return std::find(named.begin(), named.end(), n) != named.end(); };
    std::vector<std::string> released;
    // Collects the nodes that are selected now and missing from the new selection. With a and b
    // selected, naming b and c puts only a in the list, while --all puts both there.
    for (const auto& n : nodes)
        if (n.IsSelected && (o.all || !isNamed(n.Name))) released.push_back(n.Name);
    // Names must match a fetched node exactly. This runs before the question, so nobody is asked
    // to confirm a selection that is then refused.
    for (const auto& want : named)
        if (std::none_of(nodes.begin(), nodes.end(), [&](const auto& n) { return n.Name == want; }))
            throw usageErrorf("region {} has no worker node {} ({} lists them)", region.Name, want,
                              shellJoin({"zelk", "regions", "nodes", outside(region.Name)}));
    // Adding nodes or repeating the present selection releases nothing and goes straight to the
    // update.
    if (!released.empty())
        app.confirm("Release " + joinOrDash(released) + " from the projects of " + region.Name, o.yes);
    // named is the complete new selection. Under --all the check at the top guarantees that it is
    // empty, which is how this call says that no node is reserved. A name typed twice is passed on
    // twice.
    api::RegionWorkers w = api::SetRegionWorkers(*c, ctx, region.ID, named);
    app.Progress("{}", w.Message);
    app.Printer().Print(w, [&](output::TableWriter& t) {
        t.KV("Region", region.Name);
        t.KV("Worker nodes", named.empty() ? "every schedulable node" : joinOrDash(named));
        t.KV("Capacity", fmt::format("{}m CPU, {} memory", w.TotalCPUm, rlcMiB(w.TotalMemoryMB)));
    });
}

}  // namespace

std::unique_ptr<cli::Command> newRegionNodesSetCmd(App& app) {
    auto o = std::make_shared<RegionNodesSetOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "set REGION [NODE...]";
    cmd->Short = "Choose the nodes a region's projects run on (regions.manage)";
    cmd->Long =
        "The nodes named are reserved for the region's projects: they get the worker role and a\n"
        "taint only projects tolerate. Nodes left out are released; --all reserves none, so projects\n"
        "run on every schedulable node. The region's capacity follows the selection. Releasing\n"
        "nodes moves the projects running there, so it asks first (--yes skips the question).";
    cmd->Args = cli::MinimumNArgs(1);
    cmd->Run = [&app, o](cli::Command& c, const std::vector<std::string>& args) {
        runRegionNodesSet(c.Context(), app, *o, args);
    };
    cmd->Flags().BoolVar(&o->all, "all", "", false, "reserve no node: projects run on every schedulable node");
    cmd->Flags().BoolVar(&o->yes, "yes", "y", false, "do not ask before nodes are released");
    return cmd;
}

std::unique_ptr<cli::Command> newRegionNodesCmd(App& app) {
    auto group = std::make_unique<cli::Command>();
    group->Use = "nodes [REGION]";
    group->Aliases = {"workers"};
    group->Short = "The worker nodes of a region and the ones projects run on";
    group->Long =
        "Lists the worker nodes of the region's cluster (control-plane nodes are left out) with\n"
        "their capacity and whether projects run on them; `zelk regions nodes set` chooses those\n"
        "nodes.";
    group->Args = cli::MaximumNArgs(1);
    // Used for the bare group and for `ls`, so both list the nodes in the same way.
    auto ls = [&app](cli::Command& c, const std::vector<std::string>& args) { runRegionNodesLs(c.Context(), app, args); };
    group->Run = ls;

    auto list = std::make_unique<cli::Command>();
    list->Use = "ls [REGION]";
    list->Aliases = {"list"};
    list->Short = "List the worker nodes of a region";
    list->Args = cli::MaximumNArgs(1);
    list->Run = ls;
    group->AddCommand(std::move(list));
    group->AddCommand(newRegionNodesSetCmd(app));
    return group;
}

}  // namespace zelk::cmd
