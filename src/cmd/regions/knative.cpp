// `zelk regions knative`: the Knative operator and Serving of a region: their state, install,
// upgrade, removal and adoption, the versions the cluster supports and the namespace check.

#include "api/client.hpp"
#include "api/regions/knative.hpp"
#include "api/regions/wait.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/regions/regions.hpp"
#include "cmd/helpers/helpers.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace {

using namespace std::chrono_literals;

// Empty strings mean that the flag was not given. They are passed on as they are, and
// runKnativeInstall uses them to refuse flags that do not fit the component.
struct RegionKnativeInstallOptions {
    std::string ns;
    std::string version;
    bool wait = false;
    Duration timeout = 20min;
};

struct RegionKnativeUpgradeOptions {
    std::string version;
    bool wait = false;
    Duration timeout = 30min;
};

// The one set of Knative options with a yes field, since of these actions the removal alone asks
// first.
struct RegionKnativeUninstallOptions {
    // Valid for all and serving; runKnativeUninstall refuses it for the operator alone.
    bool removeTraefik = false;
    bool wait = false;
    Duration timeout = 20min;
    bool yes = false;
};

// Closes the answer of an action that was not waited for. For eu-1 it names the command `zelk
// regions knative eu-1`, which works without a subcommand because the bare group runs the status
// handler.
std::string progressNote(const api::Region& region) {
    return shellJoin({"zelk", "regions", "knative", outside(region.Name)}) + " shows the progress.";
}

// The action's one-line report, then either the wait or the answer with the progress note.
void finishKnativeAction(std::stop_token ctx, App& app, const api::Client& c, const api::Region& region,
                         const api::RegionOperation& op, const std::string& component, bool wait,
                         Duration timeout) {
    app.Progress("{}", op.Message);
    // An adopted component is already running: there is nothing to wait for.
    if (!wait || op.Adopted) {
        // With --wait an adopted component also ends here, still with the note on how to look at
        // its state.
        printRegionOperation(app, region, op, progressNote(region));
        return;
    }
    regionKnativeWait(ctx, app, c, region, component, timeout);
}

// No answer about a component and an answer that it was not adopted both read "not found". The
// namespace is shown for an adopted one, as a dash when empty.
std::string adoptionCell(const std::optional<api::KnativeAdoption>& a) {
    if (!a || !a->Adopted) return "not found";
    return "adopted in " + output::Dash(a->Namespace);
}

// Prints the state of the components as the server has it now and starts nothing, so it can be run
// repeatedly while an install is in progress. The region may be left out, hence radmArg.
void runKnativeStatus(std::stop_token ctx, App& app, const std::vector<std::string>& args) {
    auto [c, region] = radmRegion(ctx, app, radmArg(args));
    api::RegionComponents s = api::GetRegionComponents(*c, ctx, region.ID);
    app.Printer().Print(s, [&](output::TableWriter& t) {
        t.KV("Region", region.Name);
        t.KV("Operator", rlcStatus(s.Operator.Status, s.Operator.Message) + " in " +
                             output::Dash(s.Operator.Namespace));
        std::string serving =
            rlcStatus(s.Serving.Status, s.Serving.Message) + " in " + output::Dash(s.Serving.Namespace);
        // The version is added at the end of the cell when known, as in ", version 1.18", so a
        // Serving without one does not end in an empty label.
        if (!s.Serving.Version.empty()) serving += ", version " + s.Serving.Version;
        t.KV("Serving", serving);
        t.KV("Ingress", output::Dash(s.Serving.IngressClass));
    });
}

// Refuses flags that do not fit the component before it looks up the region, so a usage error
// costs no request. The install itself runs in the background; finishKnativeAction then decides
// whether to wait for it.
void runKnativeInstall(std::stop_token ctx, App& app, const RegionKnativeInstallOptions& o,
                       const std::vector<std::string>& args) {
    std::string component = knativeComponentArg(args);
    // "all" covers two components with a namespace each, so one --namespace would be ambiguous,
    // and --version concerns Serving alone. This also hits `install eu-1 --version 1.18`, because
    // a component left out means all.
    if (component == "all" && (!o.ns.empty() || !o.version.empty()))
        throw usageError("--namespace and --version apply to the operator or serving component");
    // --namespace stays allowed here, as the operator has a namespace of its own. `install eu-1
    // operator --version 1.18` fails, while the same with serving passes.
    if (component == "operator" && !o.version.empty()) throw usageError("--version applies to serving");
    auto [c, region] = radmRegion(ctx, app, args[0]);
    api::RegionOperation op = api::InstallKnative(*c, ctx, region.ID, component, o.ns, o.version);
    finishKnativeAction(ctx, app, *c, region, op, component, o.wait, o.timeout);
}

// Takes no component, because the version asked for is that of Serving. It ends like
// finishKnativeAction but without the case of an adopted component, which belongs to installs.
void runKnativeUpgrade(std::stop_token ctx, App& app, const RegionKnativeUpgradeOptions& o,
                       const std::vector<std::string>& args) {
    // Catches both a missing flag and an explicit empty value. The message names the command that
    // lists the versions to choose from.
    if (o.version.empty())
        throw usageError("--version is required (the next minor version, zelk regions knative versions)");
    auto [c, region] = radmRegion(ctx, app, args[0]);
    api::RegionOperation op = api::UpgradeKnativeServing(*c, ctx, region.ID, o.version);
    app.Progress("{}", op.Message);
    if (!o.wait) {
        printRegionOperation(app, region, op, progressNote(region));
        return;
    }
    // The wait follows the status of Serving, not that of the region as a whole.
    regionKnativeWait(ctx, app, *c, region, "serving", o.timeout);
}

// Checks the component and its flags, looks up the region, asks, and then removes. The question
// has to stay ahead of UninstallKnative, which starts the removal.
void runKnativeUninstall(std::stop_token ctx, App& app, const RegionKnativeUninstallOptions& o,
                         const std::vector<std::string>& args) {
    std::string component = knativeComponentArg(args);
    // Refused instead of ignored, so nobody believes that Traefik went away with the operator.
    if (component == "operator" && o.removeTraefik)
        throw usageError("--remove-traefik applies to all or serving");
    auto [c, region] = radmRegion(ctx, app, args[0]);
    // Names both the component and the region, so a component left out, which means all, shows up
    // in the question before anything is removed.
    app.confirm("Remove " + api::knativeLabel(component) + " from " + region.Name + " (its projects stop serving)",
                o.yes);
    api::RegionOperation op = api::UninstallKnative(*c, ctx, region.ID, component, o.removeTraefik);
    app.Progress("{}", op.Message);
    if (!o.wait) {
        printRegionOperation(app, region, op, progressNote(region));
        return;
    }
    regionKnativeWait(ctx, app, *c, region, component, o.timeout);
}

// Adopts what it finds and so counts as a change: it takes the region from args[0], which
// ExactArgs(1) on the command guarantees, and does not let it be left out.
void runKnativeDetect(std::stop_token ctx, App& app, const std::vector<std::string>& args) {
    auto [c, region] = radmRegion(ctx, app, args[0]);
    api::KnativeDetection d = api::DetectKnative(*c, ctx, region.ID);
    app.Printer().Print(d, [&](output::TableWriter& t) {
        t.KV("Region", region.Name);
        t.KV("Operator", adoptionCell(d.Operator));
        t.KV("Serving", adoptionCell(d.Serving));
        // The region's detail may be absent from the answer, and then the row is left out. The
        // first Region is that detail, the second the plain region inside it.
        if (d.Region) t.KV("Knative", output::Dash(d.Region->Region.KnativeStatus));
    });
}

// Lists the versions in the order received. An empty list is not an error: the command succeeds,
// and in the table a note takes the place of the rows.
void runKnativeVersions(std::stop_token ctx, App& app, const std::vector<std::string>& args) {
    auto [c, region] = radmRegion(ctx, app, radmArg(args));
    std::vector<std::string> versions = api::KnativeVersions(*c, ctx, region.ID);
    app.Printer().Print(versions, [&](output::TableWriter& t) {
        t.Header("VERSION");
        for (const auto& v : versions) t.Row(v);
        if (versions.empty()) t.Note(std::string("Zelk could not read the cluster's Kubernetes version."));
    });
}

// Reports a missing namespace as a normal result, not as a failure, so a script has to read the
// "exists" value and not the exit code. Indexing args[1] relies on ExactArgs(2) on the command.
void runKnativeNamespace(std::stop_token ctx, App& app, const std::vector<std::string>& args) {
    auto [c, region] = radmRegion(ctx, app, args[0]);
    const std::string& name = args[1];
    bool exists = api::RegionNamespaceExists(*c, ctx, region.ID, name);
    // Keys in byte order, as every printed map.
    Json value = {{"exists", exists}, {"namespace", name}, {"region", region.Name}};
    app.Printer().Print(value, [&](output::TableWriter& t) {
        t.KV("Region", region.Name);
        t.KV("Namespace " + name, exists ? "exists" : "does not exist");
    });
}

// Adapts handlers that need no options, those taking the context, the app and the arguments, to
// the command's Run. Handlers with options use their own lambdas, which also hold the shared_ptr
// to those options. The app is kept by reference and must outlive the command.
template <class F>
cli::RunFunc runWith(App& app, F f) {
    return [&app, f](cli::Command& c, const std::vector<std::string>& args) { f(c.Context(), app, args); };
}

}  // namespace

// Reads the component behind the region, so args[0] is skipped and a missing second word means
// all. The result is lower case and one of three words, which lets the callers compare it exactly:
// "Serving" becomes "serving".
std::string knativeComponentArg(const std::vector<std::string>& args) {
    if (args.size() < 2) return "all";
    std::string c = util::asciiLower(args[1]);
    // The message quotes the word as it was typed, not its lower-case form, so the user recognises
    // it.
    if (c != "all" && c != "operator" && c != "serving")
        throw usageErrorf("the Knative component is all, operator or serving, not {}", util::quote(args[1]));
    return c;
}

// Picks the status and message that belong to a component. A name other than serving or operator
// falls through to the region's overall Knative state, which is how "all" is served.
std::pair<std::string, std::string> knativeStatus(const api::RegionDetail& d, const std::string& component) {
    std::pair<std::string, std::string> s;
    if (component == "serving") s = {d.ServingStatus, d.ServingStatusMessage};
    else if (component == "operator") s = {d.OperatorStatus, d.OperatorStatusMessage};
    else s = {d.Region.KnativeStatus, d.KnativeStatusMessage};
    // Only the status is made printable; the message stays raw, so callers can still test it for
    // being empty.
    s.first = output::Dash(s.first);
    return s;
}

// Waits for install, upgrade and removal alike. The three callbacks split the work: the first
// waits and is handed the slot for the latest detail, the second reports the component's state in
// one line, and the third prints the region.
void regionKnativeWait(std::stop_token ctx, App& app, const api::Client& c, const api::Region& region,
                       const std::string& component, Duration limit) {
    const std::string label = api::knativeLabel(component);
    api::WaitOptions opts = app.waitOptions(limit, label + " on " + region.Name);
    showWaitResult<api::RegionDetail>(
        [&](std::optional<api::RegionDetail>& last) {
            api::WaitKnative(c, ctx, region.ID, region.Name, component, opts, &last);
        },
        [&](const api::RegionDetail& d) {
            std::string title = label;
            // The label is written for the middle of a sentence, as in the wait's own description.
            // Here it opens one, so a copy gets a capital first letter.
            title[0] = util::asciiUpper(title[0]);
            app.Progress("{} on {}: {}.", title, region.Name, knativeStatus(d, component).first);
        },
        [&](const api::RegionDetail& d) {
            // Prints the whole region, not just the component waited for, so the result has the
            // same shape whatever the component was.
            app.Printer().Print(d, [&](output::TableWriter& t) { printRegionDetail(t, d); });
        });
}

// Builds the command with its seven subcommands. The app is captured by reference and has to
// outlive the returned command. Install, upgrade and uninstall have an options object each, so
// flags of the same name, such as --wait, do not share a value.
std::unique_ptr<cli::Command> newRegionKnativeCmd(App& app) {
    auto group = std::make_unique<cli::Command>();
    group->Use = "knative [REGION]";
    group->Short = "Knative of a region: the operator and Serving, install, upgrade, uninstall, adopt";
    group->Long =
        "Projects run on Knative Serving, which the Knative operator installs. Zelk installs both\n"
        "with Helm (`install REGION`, or one COMPONENT: operator, then serving), adopts an operator\n"
        "or Serving already running on the cluster (install and detect), upgrades Serving one\n"
        "minor version at a time and removes them. Installs, upgrades and removals run in the\n"
        "background; --wait waits for them (exit code 6 when one fails).\n"
        "\n"
        "Reading needs regions.view; changes need regions.manage on a region your organization\n"
        "may change.";
    group->Example =
        "  zelk regions knative eu-1\n"
        "  zelk regions knative install eu-1 --wait\n"
        "  zelk regions knative install eu-1 serving --version 1.18\n"
        "  zelk regions knative upgrade eu-1 --version 1.21\n"
        "  zelk regions knative detect eu-1\n"
        "  zelk regions knative uninstall eu-1 --yes --wait";
    group->Args = cli::MaximumNArgs(1);
    // The bare group runs the status handler, so `knative eu-1` and `knative status eu-1` give the
    // same output. progressNote relies on this.
    group->Run = runWith(app, runKnativeStatus);

    auto status = std::make_unique<cli::Command>();
    status->Use = "status [REGION]";
    status->Aliases = {"get"};
    status->Short = "Show the install state of a region's Knative operator and Serving";
    status->Args = cli::MaximumNArgs(1);
    status->Run = runWith(app, runKnativeStatus);
    group->AddCommand(std::move(status));

    // The flags below write into this object through raw pointers. The copy of the shared_ptr
    // captured by Run keeps it alive once this function has returned.
    auto io = std::make_shared<RegionKnativeInstallOptions>();
    auto install = std::make_unique<cli::Command>();
    install->Use = "install REGION [all|operator|serving]";
    install->Short = "Install Knative on a region: the operator and Serving, or one of them (regions.manage)";
    install->Long =
        "all (the default) installs the Knative operator and Serving; or one of them: operator\n"
        "(--namespace, default knative-operator), then serving (--namespace, default\n"
        "knative-serving; --version a Knative minor version from `zelk regions knative versions`,\n"
        "default the newest the cluster supports).\n"
        "\n"
        "What already runs on the cluster is adopted instead, with all too: a running operator is\n"
        "never installed again (that would remove the Knative CRDs and every Knative Service),\n"
        "and a Ready Knative Serving is never applied again. The install runs in the background;\n"
        "--wait waits (exit code 6 when it fails). Needs regions.manage.";
    // At least one argument makes args[0] valid in the handler; the optional second one is the
    // component, read by knativeComponentArg.
    install->Args = cli::RangeArgs(1, 2);
    install->Run = [&app, io](cli::Command& c, const std::vector<std::string>& args) {
        runKnativeInstall(c.Context(), app, *io, args);
    };
    // No default is given here, so the handler can tell a flag left out from one that does not fit
    // the component.
    install->Flags().StringVar(&io->ns, "namespace", "", "", "operator / serving: namespace of the component");
    install->Flags().StringVar(&io->version, "version", "", "", "serving: Knative minor version (1.18)");
    install->Flags().BoolVar(&io->wait, "wait", "", false, "wait until the install ended (exit code 6 when it fails)");
    install->Flags().DurationVar(&io->timeout, "timeout", "", 20min, "how long --wait waits");
    group->AddCommand(std::move(install));

    auto uo = std::make_shared<RegionKnativeUpgradeOptions>();
    auto upgrade = std::make_unique<cli::Command>();
    upgrade->Use = "upgrade REGION --version VERSION";
    upgrade->Short = "Upgrade a region's Knative Serving to the next minor version (regions.manage)";
    upgrade->Long =
        "Serving goes to --version, the minor version after the running one that the cluster\n"
        "supports (`zelk regions knative versions`); the operator moves to that version first when\n"
        "it is older. The region's Knative Services keep running while the operator rolls\n"
        "Serving's components. Regions on the same cluster share Knative Serving. --wait waits\n"
        "(exit code 6 when it fails). Needs regions.manage.";
    // Leaves no room for a component word: `upgrade eu-1 serving` is refused by the argument
    // count.
    upgrade->Args = cli::ExactArgs(1);
    upgrade->Run = [&app, uo](cli::Command& c, const std::vector<std::string>& args) {
        runKnativeUpgrade(c.Context(), app, *uo, args);
    };
    upgrade->Flags().StringVar(&uo->version, "version", "", "", "the next Knative minor version (1.21)");
    upgrade->Flags().BoolVar(&uo->wait, "wait", "", false, "wait until the upgrade ended (exit code 6 when it fails)");
    // Ten minutes more than install and uninstall get. The same value stands in the options
    // struct, so change both together.
    upgrade->Flags().DurationVar(&uo->timeout, "timeout", "", 30min, "how long --wait waits");
    group->AddCommand(std::move(upgrade));

    auto ro = std::make_shared<RegionKnativeUninstallOptions>();
    auto uninstall = std::make_unique<cli::Command>();
    uninstall->Use = "uninstall REGION [all|operator|serving]";
    uninstall->Aliases = {"rm", "remove"};
    uninstall->Short = "Remove Knative from a region, or one of its components (regions.manage)";
    uninstall->Long =
        "Removes Serving and the operator (all, the default), Serving only, or the operator (after\n"
        "Serving). The region's projects stop serving. The region's Traefik stays while it serves\n"
        "other Ingresses (such as the Zelk console on the same cluster); --remove-traefik removes\n"
        "it anyway. --wait waits. Needs regions.manage.";
    // The same shape as install, so both commands read their component the same way and default to
    // all.
    uninstall->Args = cli::RangeArgs(1, 2);
    uninstall->Run = [&app, ro](cli::Command& c, const std::vector<std::string>& args) {
        runKnativeUninstall(c.Context(), app, *ro, args);
    };
    uninstall->Flags().BoolVar(&ro->removeTraefik, "remove-traefik", "", false,
                               "also remove the region's Traefik when it serves other Ingresses");
    uninstall->Flags().BoolVar(&ro->wait, "wait", "", false, "wait until the removal ended");
    uninstall->Flags().DurationVar(&ro->timeout, "timeout", "", 20min, "how long --wait waits");
    uninstall->Flags().BoolVar(&ro->yes, "yes", "y", false, "do not ask for confirmation");
    group->AddCommand(std::move(uninstall));

    auto detect = std::make_unique<cli::Command>();
    detect->Use = "detect REGION";
    detect->Aliases = {"adopt"};
    detect->Short = "Adopt a Knative operator and Serving already running on the cluster (regions.manage)";
    // The region must be named because detect changes it; status and versions only read, and there
    // it may be left out.
    detect->Args = cli::ExactArgs(1);
    detect->Run = runWith(app, runKnativeDetect);
    group->AddCommand(std::move(detect));

    auto versions = std::make_unique<cli::Command>();
    versions->Use = "versions [REGION]";
    versions->Short = "Knative versions the region's Kubernetes version supports, newest first";
    versions->Args = cli::MaximumNArgs(1);
    versions->Run = runWith(app, runKnativeVersions);
    group->AddCommand(std::move(versions));

    auto ns = std::make_unique<cli::Command>();
    ns->Use = "namespace REGION NAME";
    ns->Short = "Whether a namespace exists on the region's cluster (before an install into it)";
    // Both words are required. With an optional region, a single word could be either the region
    // or the namespace.
    ns->Args = cli::ExactArgs(2);
    ns->Run = runWith(app, runKnativeNamespace);
    group->AddCommand(std::move(ns));

    return group;
}

}  // namespace zelk::cmd
