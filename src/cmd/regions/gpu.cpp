// `zelk regions gpu`: GPU support of a region: its view with the GPU nodes, install with the
// device plugin or the GPU operator, removal, settings changes, and the wait for each.
#include <fmt/ranges.h>

#include "api/client.hpp"
#include "api/global/global_dns.hpp"
#include "api/regions/gpu.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/regions/regions.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"
#include "util/words.hpp"

namespace zelk::cmd {

namespace {

using namespace std::chrono_literals;

// An absent value and a present empty string both reach Dash as "", so the two look the same in
// the table.
std::string optDash(const std::optional<std::string>& s) { return output::Dash(s ? *s : ""); }

// Fills the table for the status command, for settled changes and for the end of a wait, all
// through printRegionGPU. Rows that would say nothing new are left out: hardware without the
// plugin when there is none, operator parts in other modes, and projects whose GPUs are ok.
void gpuView(output::TableWriter& t, const api::Region& region, const api::RegionGPU& g) {
    t.KV("Region", region.Name);
    std::string status = g.Status;
    std::string last = api::LastLine(g.StatusMessage);
    // The last line of the status message explains a state that is neither settled good nor
    // plainly absent: "installing" with a last line "pulling image" reads "installing (pulling
    // image)". The text is cut before the brackets go on, so a long message keeps its closing
    // bracket.
    if (g.Status != "ready" && g.Status != "not_installed" && !last.empty())
        status += " (" + output::Truncate(last, 100) + ")";
    t.KV("GPU support", g.Mode + ", " + status);
    const api::GPUSummary& s = g.Summary;
    t.KV("GPUs", fmt::format("{} in total, {} allocatable, {} allocated, {} available", s.Total, s.Allocatable,
                             s.Allocated, s.Available));
    if (!s.HardwareWithoutPlugin.empty())
        t.KV("GPU hardware without the plugin", fmt::format("{}", fmt::join(s.HardwareWithoutPlugin, ", ")));
    const api::RegionGPUSettings& st = g.Settings;
    // No value means no sharing and shows as "off"; a value of 4 shows as "4 pods per GPU".
    // --no-time-slicing sends null for this same setting.
    t.KV("Time-slicing",
         st.TimeSlicingReplicas ? fmt::format("{} pods per GPU", *st.TimeSlicingReplicas) : std::string("off"));
    // The row sets the RuntimeClass in effect beside the one chosen, since a choice of auto does
    // not tell which class came out of it: "nvidia (chosen: auto)". Absent and empty both count as
    // "none".
    std::string rc = st.RuntimeClass && !st.RuntimeClass->empty() ? *st.RuntimeClass : "none";
    t.KV("RuntimeClass", rc + " (chosen: " + output::Dash(st.RuntimeClassChoice) + ")");
    t.KV("gVisor nvproxy", util::onOff(st.GVisorNvproxy));
    // An empty list stands for detection, not for a region without GPU nodes; those found are the
    // rows of the node table below.
    std::string nodes = st.GPUNodes.empty() ? "detected automatically" : fmt::format("{}", fmt::join(st.GPUNodes, ", "));
    t.KV("GPU nodes", nodes + " (plugin only on them: " + util::yesNo(st.RestrictToGPUNodes) + ")");
    // Driver and toolkit are settings of the operator alone, as runGPUInstall also demands, so the
    // device plugin gets no such row.
    if (g.Mode == "operator")
        t.KV("Operator",
             "driver " + util::onOff(st.OperatorDriver) + ", container toolkit " + util::onOff(st.OperatorToolkit));
    // The fixed list sets the order of the rows. A type the answer does not hold is passed over
    // just like one that is "ok", so a missing row does not prove that its GPUs work.
    for (const char* type : {"faas", "xaas", "caas"}) {
        auto it = g.Sandbox.find(type);
        if (it == g.Sandbox.end() || it->second.GPU == "ok") continue;
        t.KV(std::string("GPUs of ") + type + " projects", it->second.GPU + ": " + optDash(it->second.Message));
    }
    t.Header("NODE", "READY", "PRODUCT", "GPUS", "ALLOCATABLE", "ALLOCATED", "DRIVER", "CUDA", "PLUGIN");
    for (const auto& n : g.Nodes)
        t.Row(n.Name, util::yesNo(n.Ready), optDash(n.Product), std::to_string(n.Count), std::to_string(n.Allocatable),
              std::to_string(n.Allocated), optDash(n.DriverVersion), optDash(n.CUDAVersion),
              util::yesNo(n.HasDevicePlugin));
    // Without this note an empty node list would leave a bare header. It names --refresh because
    // the plain call asks for the support with refresh off.
    if (g.Nodes.empty()) t.Note(std::string("No GPU nodes found (--refresh reads the nodes now)."));
}

// Passes the whole answer to the printer together with the table callback, so a field that gpuView
// leaves out is still part of the printed value.
void printRegionGPU(App& app, const api::Region& region, const api::RegionGPU& g) {
    app.Printer().Print(g, [&](output::TableWriter& t) { gpuView(t, region, g); });
}

// The answer of a change: its message, then either the wait (only while the support is still
// changing, so a settled answer is printed at once) or the support as answered.
void regionGPUWait(std::stop_token ctx, App& app, const api::Client& c, const api::Region& region,
                   const api::GPUChange& change, bool wait, Duration timeout) {
    // The message goes out as progress, apart from the printed result, and comes first so that it
    // is seen before a long wait starts.
    if (!change.Message.empty()) app.Progress("{}", change.Message);
    // All three must hold: --wait was given, the answer carries the support, and its status is one
    // of the two that are still moving. A change answered with "ready" therefore skips the wait
    // even with --wait.
    if (wait && change.GPU && (change.GPU->Status == "installing" || change.GPU->Status == "uninstalling")) {
        api::WaitOptions opts = app.waitOptions(timeout, "GPU support of " + region.Name);
        // WaitRegionGPU gets a pointer to last, the slot for the latest state read, and the last
        // callback prints such a state in the same form as the status command. The nullptr leaves
        // out the middle callback, which the Knative wait uses for a closing progress line.
        return showWaitResult<api::RegionGPU>(
            [&](std::optional<api::RegionGPU>& last) {
                api::WaitRegionGPU(c, ctx, region.ID, region.Name, opts, &last);
            },
            nullptr, [&](const api::RegionGPU& g) { printRegionGPU(app, region, g); });
    }
    // Also the way out without --wait, so the support printed here may still be "installing".
    if (change.GPU) return printRegionGPU(app, region, *change.GPU);
    // With no support in the answer the change itself is the result, and the empty callback adds
    // no table rows, its message having been reported above.
    app.Printer().Print(change, [](output::TableWriter&) {});
}

// Flag parsing writes into this struct through pointers, and runGPUInstall reads it afterwards.
// The values alone do not show whether a flag was given, so the handler asks the command with
// Changed where that matters.
struct GPUInstallOptions {
    GPUCommonFlags common;
    std::string mode;
    // Both parts default to true because the operator installs them unless told otherwise. The
    // defaults are not sent to the server, but they do decide whether runGPUInstall asks for
    // confirmation.
    bool driver = true;
    bool toolkit = true;
    bool wait = false;
    // Has an effect only together with wait; without it the handler prints the answer and returns.
    Duration timeout = 30min;
    bool yes = false;
};

struct GPUUninstallOptions {
    bool wait = false;
    Duration timeout = 30min;
    bool yes = false;
};

// Has no yes field, unlike install and uninstall, because runGPUSet asks no question before the
// change.
struct GPUSetOptions {
    GPUCommonFlags common;
    // A flag of its own is needed for going back to detection: an empty gpuNodes list already
    // means that no node was given and leaves the setting alone.
    bool autoGPUNodes = false;
    bool gvisorNvproxy = false;
    bool wait = false;
    Duration timeout = 30min;
};

// Binds the flags that install and set share. The names have to match the strings gpuCommonFields
// looks up through its callback, so rename them in both places. The flags keep pointers into f,
// which must live as long as the command; the callers hold it in a shared_ptr captured by Run.
void addGPUCommonFlags(cli::Command& cmd, GPUCommonFlags& f) {
    // The default 0 lies outside the accepted 1 to 16 but does no harm, since gpuCommonFields
    // reads the number only when the flag was given.
    cmd.Flags().Int64Var(&f.timeSlicing, "time-slicing", "", 0, "pods that share one GPU (1-16; 1: no sharing)");
    cmd.Flags().BoolVar(&f.noTimeSlicing, "no-time-slicing", "", false, "no GPU sharing");
    cmd.Flags().StringVar(&f.runtimeClass, "runtime-class", "", "", "RuntimeClass of GPU pods: auto, nvidia or none");
    cmd.Flags().StringArrayVar(&f.gpuNodes, "gpu-node", "", {}, "a GPU node (repeatable; default: detected automatically)");
    cmd.Flags().BoolVar(&f.restrictToGPUNodes, "restrict-to-gpu-nodes", "", true,
                        "run the device plugin only on the GPU nodes (--restrict-to-gpu-nodes=false: on every node)");
}

// Serves both `gpu` and `gpu status`. The region may be left out on either, so the arguments go
// through radmArg instead of being indexed.
void runGPUStatus(std::stop_token ctx, App& app, bool refresh, const std::vector<std::string>& args) {
    auto [c, region] = radmRegion(ctx, app, radmArg(args));
    printRegionGPU(app, region, api::GetRegionGPU(*c, ctx, region.ID, refresh));
}

// Checks the flags and builds the request first, then looks up the region, asks, and installs. A
// wrong flag thus ends the command before any call for the region, and the question comes before
// the change.
void runGPUInstall(cli::Command& cmd, App& app, const GPUInstallOptions& o, const std::vector<std::string>& args) {
    // --mode has the empty string as its default, which fails here too, so this check also makes
    // the flag required.
    if (o.mode != "device-plugin" && o.mode != "operator") throw usageError("--mode must be device-plugin or operator");
    Json fields = Json::object();
    fields["mode"] = o.mode;
    // The shared settings are merged into the object that already holds the mode. Their keys
    // differ from "mode", so nothing is overwritten.
    fields.update(gpuCommonFields(o.common, [&](const std::string& name) { return cmd.Changed(name); }));
    // A flag left out sends no key: `--mode operator --driver=false` sends operator_driver as
    // false and no operator_toolkit.
    for (auto [name, value] : {std::pair<const char*, bool>{"driver", o.driver}, {"toolkit", o.toolkit}}) {
        if (!cmd.Changed(name)) continue;
        // The test is whether the flag was given, not its value, so --driver=true with the device
        // plugin is refused as well.
        if (o.mode != "operator") throw usageErrorf("--{} goes with --mode operator", name);
        fields[std::string("operator_") + name] = value;
    }
    std::stop_token ctx = cmd.Context();
    auto [c, region] = radmRegion(ctx, app, args[0]);
    // The question is about restarting container runtimes, so it is asked when at least one part
    // gets installed. Plain `--mode operator` asks because both default to true; with
    // --driver=false and --toolkit=false there is no question.
    if (o.mode == "operator" && (o.driver || o.toolkit))
        app.confirm("Install the NVIDIA GPU operator on " + region.Name +
                        ": it installs the driver and the container toolkit on the GPU nodes and restarts their "
                        "container runtime",
                    o.yes);
    regionGPUWait(ctx, app, *c, region, api::InstallGPUSupport(*c, ctx, region.ID, fields), o.wait, o.timeout);
}

void runGPUUninstall(std::stop_token ctx, App& app, const GPUUninstallOptions& o,
                     const std::vector<std::string>& args) {
    auto [c, region] = radmRegion(ctx, app, args[0]);
    // Needs the region looked up first, to name it in the question. No result is checked, so the
    // removal below goes ahead whenever confirm returns.
    app.confirm("Remove the GPU support of " + region.Name + ": GPU workloads lose their GPUs", o.yes);
    regionGPUWait(ctx, app, *c, region, api::UninstallGPUSupport(*c, ctx, region.ID), o.wait, o.timeout);
}

// Sends a partial change: a key is present only for a setting the user gave, and the settings left
// out keep their value.
void runGPUSet(cli::Command& cmd, App& app, const GPUSetOptions& o, const std::vector<std::string>& args) {
    Json fields = gpuCommonFields(o.common, [&](const std::string& name) { return cmd.Changed(name); });
    if (o.autoGPUNodes) {
        // Without this check the null below would silently replace the nodes listed with
        // --gpu-node.
        if (!o.common.gpuNodes.empty()) throw usageError("give --gpu-node or --auto-gpu-nodes, not both");
        // Null differs from a missing key: it clears the chosen nodes and returns to detection,
        // while no key keeps them.
        fields["gpu_nodes"] = nullptr;
    }
    // Goes by Changed because false is both the default and a real choice: --gvisor-nvproxy=false
    // has to be sent to turn the setting off.
    if (cmd.Changed("gvisor-nvproxy")) fields["gvisor_nvproxy"] = o.gvisorNvproxy;
    // --wait and --timeout are not settings, so `set eu-1 --wait` alone ends here instead of
    // sending an empty change.
    if (fields.empty()) throw usageError("give at least one setting to change");
    std::stop_token ctx = cmd.Context();
    auto [c, region] = radmRegion(ctx, app, args[0]);
    regionGPUWait(ctx, app, *c, region, api::UpdateGPUSettings(*c, ctx, region.ID, fields), o.wait, o.timeout);
}

}  // namespace

// Turns the shared flags into request fields with three meanings: no key for a setting not given,
// null to clear it, and a value to set it. Whether a flag was given comes in as a callback, so the
// function needs no command object.
Json gpuCommonFields(const GPUCommonFlags& f, const std::function<bool(const std::string&)>& given) {
    Json out = Json::object();
    bool slicing = given("time-slicing");
    if (slicing && f.noTimeSlicing) throw usageError("give --time-slicing or --no-time-slicing, not both");
    if (slicing) {
        // Both ends count: 1 and 16 pass, 0 and 17 fail. A 1 is sent as the number 1, whereas
        // --no-time-slicing sends null.
        if (f.timeSlicing < 1 || f.timeSlicing > 16)
            throw usageError("--time-slicing must be between 1 and 16 pods per GPU (1: off)");
        out["time_slicing_replicas"] = f.timeSlicing;
    }
    if (f.noTimeSlicing) out["time_slicing_replicas"] = nullptr;
    // Tests whether the flag was given, not whether it has text, so an explicit empty value is
    // refused instead of ignored.
    if (given("runtime-class")) {
        if (f.runtimeClass != "auto" && f.runtimeClass != "nvidia" && f.runtimeClass != "none")
            throw usageError("--runtime-class must be auto, nvidia or none");
        out["runtime_class"] = f.runtimeClass;
    }
    if (!f.gpuNodes.empty()) out["gpu_nodes"] = f.gpuNodes;
    // The flag defaults to true, so its value cannot show a choice. Sending it regardless would
    // make an unrelated `set` turn the restriction back on.
    if (given("restrict-to-gpu-nodes")) out["restrict_to_gpu_nodes"] = f.restrictToGPUNodes;
    return out;
}

// Builds the command with its four subcommands. Each Run captures app by reference, so app must
// outlive the returned command. The options live in shared_ptrs: the flags write through raw
// pointers into them, and the copy in Run keeps them alive after this function returns.
std::unique_ptr<cli::Command> newRegionGPUCmd(App& app) {
    auto refresh = std::make_shared<bool>(false);
    auto group = std::make_unique<cli::Command>();
    group->Use = "gpu [REGION]";
    group->Short = "GPU support of a region: device plugin or GPU operator, nodes, allocation, settings";
    group->Long =
        "GPU support of a region (docs/ai.md): Zelk installs the NVIDIA device plugin (nodes with\n"
        "a working driver and container toolkit) or the NVIDIA GPU operator (which installs the\n"
        "driver and the toolkit itself) on the region's GPU nodes. Reading needs regions.view,\n"
        "changes regions.gpu.manage on a region your organization may change.";
    group->Args = cli::MaximumNArgs(1);
    // One handler for the bare `gpu` and for `gpu status`, so both print the same view and read
    // the same refresh value.
    auto status = [&app, refresh](cli::Command& c, const std::vector<std::string>& args) {
        runGPUStatus(c.Context(), app, *refresh, args);
    };
    group->Run = status;

    auto show = std::make_unique<cli::Command>();
    show->Use = "status [REGION]";
    show->Aliases = {"get"};
    show->Short = "Show the GPU support, GPU nodes, allocation and settings of a region";
    show->Args = cli::MaximumNArgs(1);
    show->Run = status;
    show->Flags().BoolVar(refresh.get(), "refresh", "", false, "read the nodes from the cluster now");
    // Has to stand between the definition of --refresh and the move below, which leaves show null.
    copyFlags(*group, *show);
    group->AddCommand(std::move(show));

    auto io = std::make_shared<GPUInstallOptions>();
    auto install = std::make_unique<cli::Command>();
    install->Use = "install REGION --mode device-plugin|operator";
    install->Short = "Install GPU support on a region's GPU nodes (regions.gpu.manage)";
    install->Long =
        "Install GPU support: --mode device-plugin (the nodes already have the NVIDIA driver and\n"
        "container toolkit) or --mode operator (the NVIDIA GPU operator installs them: --driver=false\n"
        "or --toolkit=false keep what the nodes have). The operator's driver build and toolkit\n"
        "install restart the container runtime on the GPU nodes, so it asks first (--yes). The\n"
        "install runs in the background: --wait waits (exit code 6 when it fails).";
    install->Args = cli::ExactArgs(1);
    install->Run = [&app, io](cli::Command& c, const std::vector<std::string>& args) {
        runGPUInstall(c, app, *io, args);
    };
    install->Flags().StringVar(&io->mode, "mode", "", "", "device-plugin or operator");
    addGPUCommonFlags(*install, io->common);
    install->Flags().BoolVar(&io->driver, "driver", "", true, "operator: install the NVIDIA driver");
    install->Flags().BoolVar(&io->toolkit, "toolkit", "", true, "operator: install the NVIDIA container toolkit");
    install->Flags().BoolVar(&io->wait, "wait", "", false, "wait until the install ended (exit code 6 when it fails)");
    install->Flags().DurationVar(&io->timeout, "timeout", "", 30min, "how long --wait waits");
    install->Flags().BoolVar(&io->yes, "yes", "y", false, "do not ask before the operator changes the nodes");
    group->AddCommand(std::move(install));

    auto uo = std::make_shared<GPUUninstallOptions>();
    auto uninstall = std::make_unique<cli::Command>();
    uninstall->Use = "uninstall REGION";
    uninstall->Aliases = {"rm", "remove"};
    uninstall->Short = "Remove the GPU support Zelk installed (regions.gpu.manage)";
    uninstall->Long =
        "Remove the device plugin or the GPU operator Zelk installed. GPU workloads are no longer\n"
        "scheduled; the operator's removal takes the driver and toolkit it installed off the nodes and\n"
        "restarts their container runtime. Asks first (--yes); --wait waits.";
    uninstall->Args = cli::ExactArgs(1);
    uninstall->Run = [&app, uo](cli::Command& c, const std::vector<std::string>& args) {
        runGPUUninstall(c.Context(), app, *uo, args);
    };
    uninstall->Flags().BoolVar(&uo->wait, "wait", "", false, "wait until the removal ended");
    uninstall->Flags().DurationVar(&uo->timeout, "timeout", "", 30min, "how long --wait waits");
    uninstall->Flags().BoolVar(&uo->yes, "yes", "y", false, "do not ask for confirmation");
    group->AddCommand(std::move(uninstall));

    auto so = std::make_shared<GPUSetOptions>();
    auto set = std::make_unique<cli::Command>();
    set->Use = "set REGION";
    set->Short = "Change GPU settings: time-slicing, RuntimeClass, gVisor nvproxy, GPU nodes";
    set->Long =
        "Change GPU settings; flags left out keep their value. Changes the installed chart needs\n"
        "(time-slicing, RuntimeClass, GPU nodes) are applied in the background (--wait waits);\n"
        "--gvisor-nvproxy lets gVisor-sandboxed projects use GPUs through nvproxy.";
    set->Args = cli::ExactArgs(1);
    set->Run = [&app, so](cli::Command& c, const std::vector<std::string>& args) { runGPUSet(c, app, *so, args); };
    addGPUCommonFlags(*set, so->common);
    set->Flags().BoolVar(&so->autoGPUNodes, "auto-gpu-nodes", "", false, "find the GPU nodes automatically again");
    set->Flags().BoolVar(&so->gvisorNvproxy, "gvisor-nvproxy", "", false, "let gVisor-sandboxed projects use GPUs (nvproxy)");
    set->Flags().BoolVar(&so->wait, "wait", "", false, "wait until the settings are applied");
    set->Flags().DurationVar(&so->timeout, "timeout", "", 30min, "how long --wait waits");
    group->AddCommand(std::move(set));

    return group;
}

}  // namespace zelk::cmd
