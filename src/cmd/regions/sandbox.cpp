// `zelk regions sandbox`: the sandbox runtimes of a region (Kata Containers and gVisor), the
// Kata hypervisors its nodes can run, install and removal with their wait, and the runtime
// class of each project type.
#include <algorithm>
#include <array>

#include "api/client.hpp"
#include "api/regions/sandbox.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/regions/regions.hpp"
#include "cmd/helpers/tables.hpp"
#include "cmd/helpers/helpers.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"
#include "util/text.hpp"
#include "util/words.hpp"

namespace zelk::cmd {

namespace {

using namespace std::chrono_literals;

// The Kata hypervisors the client accepts, in the order of the shims view.
constexpr std::array<std::string_view, 4> kataHypervisors{"clh", "qemu", "dragonball", "fc"};

struct RegionSandboxInstallOptions {
    // As typed by the user; kataHypervisorArgs brings them to the accepted form.
    std::vector<std::string> hypervisors;
    // 0 means not given. Any other value has to lie between 10 and 1024.
    int64_t poolGB = 0;
    bool wait = false;
    Duration timeout = 30min;
    bool yes = false;
};

// timeout is used only with wait; yes skips the question that an uninstall asks for either
// runtime.
struct RegionSandboxUninstallOptions {
    bool wait = false;
    Duration timeout = 30min;
    bool yes = false;
};

// An empty string does not tell whether a flag was left out, so runSandboxMap asks the command
// which ones were given.
struct RegionSandboxMapOptions {
    std::string faas, xaas, caas, build;
};

// Anything other than "kata" is called gVisor. That holds because the runtime has been through
// sandboxRuntimeArg, which lets only the two names pass; a third runtime would need a case here.
std::string sandboxDisplayName(const std::string& runtime) {
    return runtime == "kata" ? "Kata Containers" : "gVisor";
}

// Lower-cased, one leading "kata-" dropped, and one of kataHypervisors; order and repeats kept.
std::vector<std::string> kataHypervisorArgs(const std::vector<std::string>& given) {
    // "Kata-QEMU" is lowered to "kata-qemu" and loses its first 5 characters, which leaves "qemu".
    // "kata-kata-clh" loses one prefix only, becomes "kata-clh" and is refused. An empty input
    // gives an empty list, which runSandboxInstall takes as the default choice.
    std::vector<std::string> out;
    for (const auto& g : given) {
        std::string h = util::asciiLower(g);
        if (h.starts_with("kata-")) h.erase(0, 5);
        // The error lists the accepted names from the same array, so a new hypervisor is added in
        // one place.
        if (std::find(kataHypervisors.begin(), kataHypervisors.end(), h) == kataHypervisors.end())
            throw usageErrorf("unknown Kata hypervisor {} ({})", util::quote(h), util::join(kataHypervisors, ", "));
        out.push_back(std::move(h));
    }
    return out;
}

// Follows an install or removal of one runtime, then shows the sandbox runtimes as the wait
// left them.
void regionSandboxWait(std::stop_token ctx, App& app, const api::Client& c, const api::Region& region,
                       const std::string& runtime, Duration timeout) {
    // Names both the runtime and the region, and serves the wait as well as the closing line.
    const std::string label = sandboxDisplayName(runtime) + " on " + region.Name;
    api::WaitOptions opts = app.waitOptions(timeout, label);
    // The first function waits and leaves the last status it read in last. The other two turn such
    // a status into the closing line and the full view.
    showWaitResult<api::RegionSandboxStatus>(
        [&](std::optional<api::RegionSandboxStatus>& last) {
            api::WaitSandboxRuntime(c, ctx, region.ID, region.Name, runtime, opts, &last);
        },
        [&](const api::RegionSandboxStatus& s) { app.Progress("{}: {}.", label, s.Runtime(runtime).Status); },
        [&](const api::RegionSandboxStatus& s) { printRegionSandbox(app, region, s); });
}

// Run by `sandbox` and by `sandbox status`; the region may be left out in both.
void runSandboxStatus(std::stop_token ctx, App& app, const std::vector<std::string>& args) {
    auto [c, region] = radmRegion(ctx, app, radmArg(args));
    printRegionSandbox(app, region, api::GetRegionSandboxStatus(*c, ctx, region.ID));
}

// Lists each node with one of three states: true gives "yes", false "no", and no value at all "not
// checked". Nodes a and b, with b still unchecked, read "a yes, b not checked". A dash stands for
// no list or an empty one.
std::string kvmNodeList(const api::RegionKVM& kvm) {
    std::vector<std::string> entries;
    if (kvm.Nodes)
        for (const auto& [node, present] : *kvm.Nodes)
            entries.push_back(node + " " + (!present ? "not checked" : *present ? "yes" : "no"));
    if (entries.empty()) return "-";
    // Sorted by text, so the same nodes print in the same order whatever container they came from.
    std::sort(entries.begin(), entries.end());
    return util::join(entries, ", ");
}

// Shows the /dev/kvm state of the nodes first and then one row per hypervisor, since the first
// often explains the second.
void printKataShims(App& app, const api::Region& region, const api::RegionKataShims& s) {
    app.Printer().Print(s, [&](output::TableWriter& t) {
        t.KV("Region", region.Name);
        t.KV("/dev/kvm", output::Dash(s.KVM.State) + " (" + kvmNodeList(s.KVM) + ")");
        t.Header("HYPERVISOR", "RUNTIME CLASS", "AVAILABLE", "RECOMMENDED", "REASON");
        // Walks the fixed array and not the server's map, so the rows keep one order. A hypervisor
        // the server leaves out has no row, and one that is absent from the array is not shown in
        // the table.
        if (s.Shims)
            for (auto name : kataHypervisors) {
                auto it = s.Shims->find(std::string(name));
                if (it == s.Shims->end()) continue;
                const api::KataShim& k = it->second;
                // Known reason codes become a sentence; an unknown one is shown as it came, so a
                // new code from the server still reaches the user.
                std::string reason(lookup(kataReasonTexts, k.Reason).value_or(k.Reason));
                // A shim that is not recommended gets a blank cell, which keeps "yes" easy to
                // spot, whereas availability is always spelled out.
                t.Row(std::string(name), k.Runtime, k.Available ? "yes" : "no", k.Recommended ? "yes" : "",
                      output::Dash(reason));
            }
        // The states above can be incomplete while the probe runs, so the user is told to come
        // back.
        if (s.KVM.Probing)
            t.Note(std::string("Zelk is checking /dev/kvm on the nodes in the background; run this again in a minute."));
    });
}

// recheck goes along with the request, and the answer is printed without a wait; while nodes are
// being probed the note in the view says so.
void runSandboxShims(std::stop_token ctx, App& app, bool recheck, const std::vector<std::string>& args) {
    auto [c, region] = radmRegion(ctx, app, radmArg(args));
    printKataShims(app, region, api::GetRegionKataShims(*c, ctx, region.ID, recheck));
}

// The line after a change and then the wait, or the answer with the note naming the status
// command.
void finishSandboxChange(std::stop_token ctx, App& app, const api::Client& c, const api::Region& region,
                         const std::string& runtime, const api::SandboxRuntimeChange& r, bool wait,
                         Duration timeout) {
    // With a wait, r is not printed: the status view at the end is the answer, and printing both
    // would give two results for one command.
    if (wait) return regionSandboxWait(ctx, app, c, region, runtime, timeout);
    // The table holds only the note, since both callers have already reported r.Message as
    // progress. Other formats get r itself.
    app.Printer().Print(r, [&](output::TableWriter& t) {
        t.Note("{} shows the progress.", shellJoin({"zelk", "regions", "sandbox", outside(region.Name)}));
    });
}

// Checks all arguments first, then looks up the region, asks if needed, and starts the install. A
// wrong flag therefore never leads to a question or a change.
void runSandboxInstall(std::stop_token ctx, App& app, const RegionSandboxInstallOptions& o,
                       const std::vector<std::string>& args) {
    const std::string runtime = sandboxRuntimeArg(args[1]);
    // Refused outright, because gVisor would ignore these settings and the user would not notice.
    if (runtime == "gvisor" && (!o.hypervisors.empty() || o.poolGB != 0))
        throw usageError("--hypervisor and --devmapper-pool-gb are Kata settings");
    std::vector<std::string> hypervisors = kataHypervisorArgs(o.hypervisors);
    // 0 passes as "not given", even when typed. Of the rest, 10 and 1024 are accepted, while 9,
    // 1025 and negative values are refused.
    if (o.poolGB != 0 && (o.poolGB < 10 || o.poolGB > 1024))
        throw usageError("--devmapper-pool-gb must be between 10 and 1024");
    auto [c, region] = radmRegion(ctx, app, args[0]);
    // Only Kata asks, because it restarts the container runtime on the nodes; gVisor is installed
    // without a question. "clh" in the text stands for an empty list, which is sent on empty, so
    // the text has to match the default used at the other end.
    if (runtime == "kata")
        app.confirm("Install Kata Containers (" + (hypervisors.empty() ? std::string("clh") : util::join(hypervisors, ", ")) +
                        ") on " + region.Name + ": this restarts the container runtime on every target node",
                    o.yes);
    auto r = api::InstallSandboxRuntime(*c, ctx, region.ID, runtime, hypervisors, o.poolGB);
    app.Progress("{}", r.Message);
    // A warning does not stop anything: the install has been accepted by this point.
    if (!r.Warning.empty()) app.Warn("{}", r.Warning);
    finishSandboxChange(ctx, app, *c, region, runtime, r, o.wait, o.timeout);
}

// Unlike the install, this asks for both runtimes, as removing either affects what runs on the
// nodes.
void runSandboxUninstall(std::stop_token ctx, App& app, const RegionSandboxUninstallOptions& o,
                         const std::vector<std::string>& args) {
    const std::string runtime = sandboxRuntimeArg(args[1]);
    auto [c, region] = radmRegion(ctx, app, args[0]);
    app.confirm("Remove " + sandboxDisplayName(runtime) + " from the nodes of " + region.Name, o.yes);
    auto r = api::UninstallSandboxRuntime(*c, ctx, region.ID, runtime);
    app.Progress("{}", r.Message);
    finishSandboxChange(ctx, app, *c, region, runtime, r, o.wait, o.timeout);
}

// Changes only the types whose flags were given. The server takes a whole mapping, so the present
// one is read, altered and sent back; sending just the given types would lose the rest.
void runSandboxMap(std::stop_token ctx, App& app, const cli::Command& cmd, const RegionSandboxMapOptions& o,
                   const std::vector<std::string>& args) {
    // Ties each flag to its value and to the mapping field it sets, so the checks and the update
    // share one loop. value refers to a string in o and copies nothing. The order decides which
    // flag is named when several are empty: xaas comes before faas.
    const struct {
        const char* flag;
        const std::string& value;
        std::string api::SandboxMapping::*member;
    } classes[] = {
        {"xaas", o.xaas, &api::SandboxMapping::XaaS},
        {"faas", o.faas, &api::SandboxMapping::FaaS},
        {"caas", o.caas, &api::SandboxMapping::CaaS},
        {"build", o.build, &api::SandboxMapping::Build},
    };
    // Tested before the region is looked up, so a call without flags costs no request.
    if (std::none_of(std::begin(classes), std::end(classes), [&](const auto& k) { return cmd.Changed(k.flag); }))
        throw usageError("give at least one of --faas, --xaas, --caas and --build");
    auto [c, region] = radmRegion(ctx, app, args[0]);
    api::SandboxMapping m = api::GetRegionSandboxStatus(*c, ctx, region.ID).Mapping;
    // For `map eu --faas GVisor` the loop skips xaas, caas and build, which keep their classes,
    // and sets FaaS to "gvisor".
    for (const auto& k : classes) {
        if (!cmd.Changed(k.flag)) continue;
        std::string v = util::trimmed(k.value);
        // A given but blank flag is an error, not a way to clear the class; "runc" is how to ask
        // for no sandbox.
        if (v.empty()) throw usageErrorf("--{} needs a runtime class (runc, gvisor or kata-<hypervisor>)", k.flag);
        m.*k.member = util::asciiLower(std::move(v));
    }
    // One call after the loop, so an error on any flag leaves the mapping on the server untouched.
    api::SetSandboxMapping(*c, ctx, region.ID, m);
    app.Progress("Updated the sandbox mapping of {}.", region.Name);
    // Read again rather than built from m, so the view shows what the server now holds, along with
    // the runtime states.
    printRegionSandbox(app, region, api::GetRegionSandboxStatus(*c, ctx, region.ID));
}

}  // namespace

// Lowers the case and lets only "kata" and "gvisor" through. The code after it relies on that, as
// sandboxDisplayName and the tests in runSandboxInstall compare with these exact spellings.
std::string sandboxRuntimeArg(const std::string& arg) {
    std::string r = util::asciiLower(arg);
    if (r != "kata" && r != "gvisor") throw usageErrorf("the sandbox runtime is kata or gvisor, not {}", util::quote(arg));
    return r;
}

// Status, then the hypervisors if there are any, then the last log line in parentheses. "failed"
// with clh and qemu and a log ending in "no kvm" gives "failed: clh, qemu (no kvm)".
std::string sandboxRuntimeLabel(const api::SandboxRuntimeStatus& s) {
    std::string label = util::trimSpace(s.Status).empty() ? "-" : s.Status;
    if (!s.Hypervisors.empty()) label += ": " + util::join(s.Hypervisors, ", ");
    std::string line = lastLogLine(s.Message);
    // A settled state needs no explanation, so the message is left out for "ready" and
    // "not_installed", but the hypervisors stay.
    if (s.Status == "ready" || s.Status == "not_installed" || line.empty()) return label;
    return label + " (" + output::Truncate(line, 100) + ")";
}

// The common view of `status`, of `map` after its change, and of a finished wait, so all three
// look the same.
void printRegionSandbox(App& app, const api::Region& region, const api::RegionSandboxStatus& s) {
    app.Printer().Print(s, [&](output::TableWriter& t) {
        t.KV("Region", region.Name);
        t.KV("Kata Containers", sandboxRuntimeLabel(s.Kata));
        t.KV("gVisor", sandboxRuntimeLabel(s.GVisor));
        t.KV("faas projects run under", output::Dash(s.Mapping.FaaS));
        t.KV("xaas projects run under", output::Dash(s.Mapping.XaaS));
        t.KV("caas projects run under", output::Dash(s.Mapping.CaaS));
        t.KV("image builds run under", output::Dash(s.Mapping.Build));
    });
}

std::unique_ptr<cli::Command> newRegionSandboxShimsCmd(App& app) {
    // A single flag needs no options struct, but it still has to be on the heap and shared:
    // parsing writes it after this function has returned.
    auto recheck = std::make_shared<bool>(false);
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "shims [REGION]";
    cmd->Aliases = {"kvm"};
    cmd->Short = "Which Kata hypervisors the region's nodes can run, and their /dev/kvm";
    cmd->Long =
        "Show the Kata hypervisors and whether the region's nodes can run them, and the hardware\n"
        "virtualization (/dev/kvm) of every node Kata would run on. Nodes Zelk has not checked yet\n"
        "are checked in the background; --recheck checks every node again.";
    cmd->Args = cli::MaximumNArgs(1);
    cmd->Run = [&app, recheck](cli::Command& c, const std::vector<std::string>& args) {
        runSandboxShims(c.Context(), app, *recheck, args);
    };
    cmd->Flags().BoolVar(recheck.get(), "recheck", "", false, "check /dev/kvm on every node again (in the background)");
    return cmd;
}

std::unique_ptr<cli::Command> newRegionSandboxInstallCmd(App& app) {
    auto o = std::make_shared<RegionSandboxInstallOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "install REGION RUNTIME";
    cmd->Short = "Install Kata Containers or gVisor on a region's nodes (sandbox.manage)";
    cmd->Long =
        "Install a sandbox runtime on the region's nodes: kata (with --hypervisor clh, qemu,\n"
        "dragonball and fc; default clh) or gvisor. Installing Kata again with other hypervisors adds\n"
        "them. Kata needs hardware virtualization on the nodes (zelk regions sandbox shims shows it)\n"
        "and restarts the container runtime on every target node, so it asks for confirmation\n"
        "(--yes skips it); fc also sets up containerd's devmapper thin-pool (--devmapper-pool-gb,\n"
        "sparse, default 20). The install runs in the background: --wait waits until it ends (exit\n"
        "code 6 when it fails).";
    cmd->Args = cli::ExactArgs(2);
    // ExactArgs(2) above guarantees both args[0], the region, and args[1], the runtime.
    cmd->Run = [&app, o](cli::Command& c, const std::vector<std::string>& args) {
        runSandboxInstall(c.Context(), app, *o, args);
    };
    cmd->Flags().StringArrayVar(&o->hypervisors, "hypervisor", "", {},
                                "Kata hypervisor: clh, qemu, dragonball or fc (repeatable; default clh)");
    // The default here is 0, the mark for "not given"; the 20 in the help text is not filled in on
    // this side.
    cmd->Flags().Int64Var(&o->poolGB, "devmapper-pool-gb", "", 0,
                          "fc: data size of the devmapper thin-pool in GiB (10-1024, sparse; default 20)");
    cmd->Flags().BoolVar(&o->wait, "wait", "", false, "wait until the install ended (exit code 6 when it fails)");
    cmd->Flags().DurationVar(&o->timeout, "timeout", "", 30min, "how long --wait waits");
    cmd->Flags().BoolVar(&o->yes, "yes", "y", false, "do not ask before Kata restarts the container runtime");
    return cmd;
}

std::unique_ptr<cli::Command> newRegionSandboxUninstallCmd(App& app) {
    // Kept apart from the install options because an uninstall has no hypervisor or pool settings.
    auto o = std::make_shared<RegionSandboxUninstallOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "uninstall REGION RUNTIME";
    cmd->Aliases = {"rm", "remove"};
    cmd->Short = "Remove Kata Containers or gVisor from a region's nodes (sandbox.manage)";
    cmd->Long =
        "Remove a sandbox runtime from the region's nodes. Map the project types that run under it\n"
        "to another runtime first (zelk regions sandbox map). The removal runs in the background:\n"
        "--wait waits until it ends.";
    cmd->Args = cli::ExactArgs(2);
    cmd->Run = [&app, o](cli::Command& c, const std::vector<std::string>& args) {
        runSandboxUninstall(c.Context(), app, *o, args);
    };
    cmd->Flags().BoolVar(&o->wait, "wait", "", false, "wait until the removal ended");
    cmd->Flags().DurationVar(&o->timeout, "timeout", "", 30min, "how long --wait waits");
    cmd->Flags().BoolVar(&o->yes, "yes", "y", false, "do not ask for confirmation");
    return cmd;
}

std::unique_ptr<cli::Command> newRegionSandboxMapCmd(App& app) {
    auto o = std::make_shared<RegionSandboxMapOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "map REGION";
    cmd->Aliases = {"mapping"};
    cmd->Short = "Choose the sandbox runtime of each project type of a region (sandbox.manage)";
    cmd->Long =
        "Set the runtime class the region's projects of a type run under, and image builds: runc (no\n"
        "sandbox), gvisor or kata-<hypervisor> (kata-clh, kata-fc, \u2026), each installed and ready on\n"
        "the region. Types left out keep their class. Running projects get the class when they are\n"
        "deployed again.";
    cmd->Args = cli::ExactArgs(1);
    // Hands over the command as well as the context, since runSandboxMap must know which flags
    // were given.
    cmd->Run = [&app, o](cli::Command& c, const std::vector<std::string>& args) {
        runSandboxMap(c.Context(), app, c, *o, args);
    };
    cmd->Flags().StringVar(&o->faas, "faas", "", "", "runtime class of faas projects (functions)");
    cmd->Flags().StringVar(&o->xaas, "xaas", "", "", "runtime class of xaas projects (single-file scripts)");
    cmd->Flags().StringVar(&o->caas, "caas", "", "", "runtime class of caas projects (containers)");
    cmd->Flags().StringVar(&o->build, "build", "", "", "runtime class of image builds");
    return cmd;
}

// Builds the `sandbox` group, which shows the status when run without a subcommand.
std::unique_ptr<cli::Command> newRegionSandboxCmd(App& app) {
    auto group = std::make_unique<cli::Command>();
    group->Use = "sandbox [REGION]";
    group->Short = "Sandbox runtimes of a region: Kata Containers, gVisor and the project type mapping";
    group->Long =
        "The sandbox runtimes of a region run on its nodes: Kata Containers (a micro-VM per pod, with\n"
        "the hypervisors clh, qemu, dragonball and fc; it needs hardware virtualization, /dev/kvm) and\n"
        "gVisor (a user-space kernel). They isolate the Sandbox API's sandboxes and, through the\n"
        "mapping, the projects of each type and image builds. Installs and removals run in the\n"
        "background (--wait waits). Reading needs regions.view, changes sandbox.manage and a region\n"
        "your organization may change.";
    group->Args = cli::MaximumNArgs(1);
    // Kept in a variable because the group and its status subcommand both get a copy, so the two
    // cannot differ. It holds app by reference, and the App has to outlive the commands.
    auto status = [&app](cli::Command& c, const std::vector<std::string>& args) {
        runSandboxStatus(c.Context(), app, args);
    };
    group->Run = status;

    auto show = std::make_unique<cli::Command>();
    show->Use = "status [REGION]";
    show->Aliases = {"get"};
    show->Short = "Show the sandbox runtimes of a region and the project type mapping";
    show->Args = cli::MaximumNArgs(1);
    show->Run = status;
    // Ownership moves to the group here, so everything on show has to be set above this line.
    group->AddCommand(std::move(show));
    group->AddCommand(newRegionSandboxShimsCmd(app));
    group->AddCommand(newRegionSandboxInstallCmd(app));
    group->AddCommand(newRegionSandboxUninstallCmd(app));
    group->AddCommand(newRegionSandboxMapCmd(app));
    return group;
}

}  // namespace zelk::cmd
