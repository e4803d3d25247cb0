// `zelk regions wasm`: WebAssembly support of a region: its view with the cluster's nodes,
// install (also a change of shims or nodes) and removal with their wait.
#include <algorithm>

#include <fmt/ranges.h>

#include "api/client.hpp"
#include "api/regions/wasm.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/regions/regions.hpp"
#include "cmd/helpers/tables.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"
#include "util/text.hpp"
#include "util/words.hpp"

namespace zelk::cmd {

namespace {

using namespace std::chrono_literals;

// The shims the client accepts, in the order the usage error lists them.
const std::vector<std::string> wasmShimNames = {"spin", "wasmtime"};

// Shared by install and uninstall. Uninstall registers no flags for `shims` and `nodes`, so both
// stay empty there and are not read.
struct RegionWasmChangeOptions {
    std::vector<std::string> shims;
    std::vector<std::string> nodes;
    bool wait = false;
    Duration timeout = 30min;
    bool yes = false;
};

// Turns the verdict on a node into one cell. A node marked eligible gives "yes" even if it carries
// a reason. A reason code without an entry in wasmNodeReasonTexts is printed as it came, so an
// unfamiliar code still reaches the user.
std::string wasmEligible(const api::WasmNode& n) {
    if (n.Eligible) return "yes";
    if (n.Reason.empty()) return "no";
    auto text = lookup(wasmNodeReasonTexts, n.Reason);
    return "no: " + (text ? std::string(*text) : n.Reason);
}

// Writes the key/value lines first and the node table last, because the table needs the cluster
// part and the function returns early without it.
void wasmView(output::TableWriter& t, const api::Region& region, const api::RegionWasm& w) {
    t.KV("Region", region.Name);
    t.KV("Status", rlcStatus(w.Status, w.Message));
    t.KV("Shims", util::joinOr(w.Shims, ", ", "-"));
    // The dash stands for any status other than ready or installing. In those two, an absent node
    // list means no choice was made and reads "every eligible node", while a list that is present
    // but empty still prints a dash.
    std::string nodes = "-";
    if (w.Status == "ready" || w.Status == "installing")
        nodes = w.Nodes ? util::joinOr(*w.Nodes, ", ", "-") : "every eligible node";
    t.KV("Nodes", nodes);
    std::vector<std::string> available;
    for (const auto& s : w.AvailableShims) available.push_back(s.ID + " " + s.Version + " (" + s.RuntimeClass + ")");
    t.KV("Available shims", util::joinOr(available, ", ", "-"));
    // Stays ahead of the return below, so the reason is shown even when the answer holds no
    // cluster part.
    if (!w.ClusterError.empty()) t.KV("Cluster", "unreachable: " + output::Truncate(w.ClusterError, 100));
    if (!w.Cluster) return;
    const api::WasmCluster& cl = *w.Cluster;
    if (!cl.KnativeFeaturesToEnable.empty())
        t.KV("Knative features to enable", fmt::format("{}", fmt::join(cl.KnativeFeaturesToEnable, ", ")));
    // Installer is optional within the cluster part. With Ready 2, Desired 3 and the shim spin the
    // line reads "2 of 3 nodes ready (spin)".
    if (cl.Installer)
        t.KV("Installer", fmt::format("{} of {} nodes ready ({})", cl.Installer->Ready, cl.Installer->Desired,
                                      util::joinOr(cl.Installer->Shims, ", ", "-")));
    t.Header("NODE", "ARCH", "RUNTIME", "ELIGIBLE", "TARGET", "SHIMS");
    // Flavor and RuntimeVersion are joined with a space and then trimmed. If both are empty, Dash
    // gets an empty string instead of a lone space.
    for (const auto& n : cl.Nodes)
        t.Row(n.Name, output::Dash(n.Arch), output::Dash(util::trimSpace(n.Flavor + " " + n.RuntimeVersion)),
              wasmEligible(n), n.Target ? "yes" : "", util::joinOr(n.Shims, ", ", "-"));
}

}  // namespace

// Gives the printer both the object and a callback that draws the table. `region` reaches the
// callback alone, so its name is not part of the printed object unless `w` holds it too. Being
// outside the anonymous namespace, it can be called from other source files.
void printRegionWasm(App& app, const api::Region& region, const api::RegionWasm& w) {
    app.Printer().Print(w, [&](output::TableWriter& t) { wasmView(t, region, w); });
}

namespace {

// Follows an install or removal, then shows the support as the wait left it.
void regionWasmWait(std::stop_token ctx, App& app, const api::Client& c, const api::Region& region,
                    Duration timeout) {
    api::WaitOptions opts = app.waitOptions(timeout, "WebAssembly support of " + region.Name);
    // Three callbacks divide the work: the first waits and passes `last` by address so that the
    // callee can record the state it saw, the second reports a status in one line, and the third
    // prints the full view.
    showWaitResult<api::RegionWasm>(
        [&](std::optional<api::RegionWasm>& last) {
            api::WaitRegionWasm(c, ctx, region.ID, region.Name, opts, &last);
        },
        [&](const api::RegionWasm& w) { app.Progress("WebAssembly support of {}: {}.", region.Name, w.Status); },
        [&](const api::RegionWasm& w) { printRegionWasm(app, region, w); });
}

// The line after the change, then the wait or the answer with the note.
void finishWasmChange(std::stop_token ctx, App& app, const api::Client& c, const api::Region& region,
                      const api::RegionOperation& op, bool wait, Duration timeout) {
    // The message goes in as an argument, not as the format string, so braces in it are printed
    // literally instead of being parsed.
    app.Progress("{}", op.Message);
    // Returning here keeps the operation and its hint from being printed as well: with --wait the
    // final view takes their place.
    if (wait) return regionWasmWait(ctx, app, c, region, timeout);
    printRegionOperation(app, region, op, shellJoin({"zelk", "regions", "wasm", outside(region.Name)}) + " shows the progress.");
}

// The region argument is optional here, so radmArg gets the whole vector instead of args[0]. The
// flag is negated because it says what to leave out, while the request's last parameter says
// whether to include the cluster.
void runWasmStatus(std::stop_token ctx, App& app, bool noCluster, const std::vector<std::string>& args) {
    auto [c, region] = radmRegion(ctx, app, radmArg(args));
    printRegionWasm(app, region, api::GetRegionWasm(*c, ctx, region.ID, !noCluster));
}

}  // namespace

// Normalises the --shim values, keeping the order of first appearance: " Spin ", "wasmtime" and
// "spin" become spin, wasmtime. A blank value is not skipped; it trims to an empty name and is
// refused as unknown.
std::vector<std::string> wasmShims(const std::vector<std::string>& given) {
    std::vector<std::string> out;
    for (const auto& raw : given) {
        std::string s = util::simpleLower(util::trimSpace(raw));
        if (std::find(wasmShimNames.begin(), wasmShimNames.end(), s) == wasmShimNames.end())
            throw usageErrorf("unknown WebAssembly shim {} ({})", util::quote(s), fmt::join(wasmShimNames, ", "));
        // Compared after trimming and lowering, so spellings that differ in case or outer spaces
        // count as one shim.
        if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(s);
    }
    // Reached with an empty list just when no shim was given, since a bad name has already thrown.
    // This is where the default of --shim is applied; the flag itself defaults to an empty list.
    if (out.empty()) out.push_back("spin");
    return out;
}

namespace {

// Shim names are checked before the region is looked up, so a typo fails without that step.
// args[0] exists because the command is declared with ExactArgs(1).
void runWasmInstall(std::stop_token ctx, App& app, const RegionWasmChangeOptions& o,
                    const std::vector<std::string>& args) {
    std::vector<std::string> shims = wasmShims(o.shims);
    auto [c, region] = radmRegion(ctx, app, args[0]);
    // Wording for the question alone. The request gets `o.nodes` unchanged, so an empty list is
    // sent as such and node names are not checked here.
    std::string where = o.nodes.empty() ? "every eligible node" : fmt::format("{}", fmt::join(o.nodes, ", "));
    // Has to come before the install call, which is what starts the restart of the container
    // runtime.
    app.confirm(fmt::format("Install WebAssembly support ({}) on {} of {}: this restarts the container runtime "
                            "once on every selected node",
                            fmt::join(shims, ", "), where, region.Name),
                o.yes);
    // The install request is an argument, so it completes before finishWasmChange starts. If it
    // throws, no progress line is written and no wait begins.
    finishWasmChange(ctx, app, *c, region, api::InstallRegionWasm(*c, ctx, region.ID, shims, o.nodes), o.wait,
                     o.timeout);
}

// Follows the path of runWasmInstall without shims or nodes: the removal covers the region as a
// whole.
void runWasmUninstall(std::stop_token ctx, App& app, const RegionWasmChangeOptions& o,
                      const std::vector<std::string>& args) {
    auto [c, region] = radmRegion(ctx, app, args[0]);
    app.confirm("Remove WebAssembly support from the nodes of " + region.Name, o.yes);
    finishWasmChange(ctx, app, *c, region, api::UninstallRegionWasm(*c, ctx, region.ID), o.wait, o.timeout);
}

}  // namespace

// The flags store raw pointers into the options, and the Run closure holds a shared_ptr to them.
// That closure keeps the fields alive after this function returns, so dropping the capture would
// leave the flags pointing at freed memory. `app` is captured by reference and must outlive the
// command.
std::unique_ptr<cli::Command> newRegionWasmInstallCmd(App& app) {
    auto o = std::make_shared<RegionWasmChangeOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "install REGION";
    cmd->Short = "Install WebAssembly support, or change its shims or nodes (sandbox.manage)";
    cmd->Long =
        "Install runwasi shims on the region's nodes: --shim spin (the default; the shim of the wasm-*\n"
        "runtimes) and/or wasmtime, on every eligible node or the --node ones (repeatable). Installing\n"
        "again changes the shims or nodes; a failed change keeps the working install. The container\n"
        "runtime restarts once on every selected node: confirm, or pass --yes.";
    cmd->Args = cli::ExactArgs(1);
    // Dereferences the options when the command runs, not when it is built, and so sees the values
    // parsed from the command line.
    cmd->Run = [&app, o](cli::Command& c, const std::vector<std::string>& args) {
        runWasmInstall(c.Context(), app, *o, args);
    };
    cmd->Flags().StringArrayVar(&o->shims, "shim", "", {}, "shim to install: spin or wasmtime (repeatable; default spin)");
    cmd->Flags().StringArrayVar(&o->nodes, "node", "", {}, "node to install on (repeatable; default every eligible node)");
    cmd->Flags().BoolVar(&o->wait, "wait", "", false, "wait until the install ended (exit code 6 when it fails)");
    // The same 30 minutes is the initial value of the field in RegionWasmChangeOptions; change
    // both together, and the uninstall flag too if they are to match. It has an effect only with
    // --wait.
    cmd->Flags().DurationVar(&o->timeout, "timeout", "", 30min, "how long --wait waits");
    cmd->Flags().BoolVar(&o->yes, "yes", "y", false, "do not ask before the container runtime restarts");
    return cmd;
}

// Has its own options object, so values parsed for install cannot show up here. Lifetime works as
// in newRegionWasmInstallCmd.
std::unique_ptr<cli::Command> newRegionWasmUninstallCmd(App& app) {
    auto o = std::make_shared<RegionWasmChangeOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "uninstall REGION";
    cmd->Aliases = {"rm", "remove"};
    cmd->Short = "Remove WebAssembly support from a region's nodes (sandbox.manage)";
    cmd->Long =
        "Remove the shims and their RuntimeClasses from the region's nodes; refused while Wasm\n"
        "projects run. The removal runs in the background: --wait waits.";
    cmd->Args = cli::ExactArgs(1);
    cmd->Run = [&app, o](cli::Command& c, const std::vector<std::string>& args) {
        runWasmUninstall(c.Context(), app, *o, args);
    };
    cmd->Flags().BoolVar(&o->wait, "wait", "", false, "wait until the removal ended");
    cmd->Flags().DurationVar(&o->timeout, "timeout", "", 30min, "how long --wait waits");
    cmd->Flags().BoolVar(&o->yes, "yes", "y", false, "do not ask for confirmation");
    return cmd;
}

// Builds the group so that `wasm REGION` and `wasm status REGION` run the same handler, with
// install and uninstall beside them.
std::unique_ptr<cli::Command> newRegionWasmCmd(App& app) {
    // On the heap because the flag's raw pointer and the handler's copies all refer to this one
    // bool after the function has returned.
    auto noCluster = std::make_shared<bool>(false);
    auto group = std::make_unique<cli::Command>();
    group->Use = "wasm [REGION]";
    group->Aliases = {"webassembly"};
    group->Short = "WebAssembly support of a region: runwasi shims on its nodes";
    group->Long =
        "WebAssembly support installs runwasi shims (spin, the shim of the wasm-* runtimes, and\n"
        "optionally wasmtime) on the region's eligible nodes, with their RuntimeClasses (docs/wasm.md).\n"
        "Knative Serving must be installed. Installing restarts the container runtime once on every\n"
        "selected node, so it asks for confirmation (--yes skips it); it runs in the background\n"
        "(--wait waits, exit code 6 when it fails). Reading needs regions.view, changes sandbox.manage.";
    group->Args = cli::MaximumNArgs(1);
    // Copied into both commands below. The copies share `noCluster` through the pointer, so it
    // doesn't matter which of the two commands runs.
    auto status = [&app, noCluster](cli::Command& c, const std::vector<std::string>& args) {
        runWasmStatus(c.Context(), app, *noCluster, args);
    };
    group->Run = status;

    auto show = std::make_unique<cli::Command>();
    show->Use = "status [REGION]";
    show->Aliases = {"get"};
    show->Short = "Show WebAssembly support of a region, its nodes and shims";
    show->Args = cli::MaximumNArgs(1);
    show->Run = status;
    show->Flags().BoolVar(noCluster.get(), "no-cluster", "", false, "show the recorded state without reading the cluster");
    // Gives the group the flags registered on `show`. It must run before the move on the next
    // line, which leaves `show` null.
    copyFlags(*group, *show);
    group->AddCommand(std::move(show));
    group->AddCommand(newRegionWasmInstallCmd(app));
    group->AddCommand(newRegionWasmUninstallCmd(app));
    return group;
}

}  // namespace zelk::cmd
