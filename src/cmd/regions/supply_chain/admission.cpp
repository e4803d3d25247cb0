// `zelk regions supply-chain admission` (install, uninstall, preview).
#include "api/client.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/regions/regions.hpp"
#include "cmd/regions/supply_chain/supply_chain.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace {

using namespace std::chrono_literals;

// Installs, removes and previews the admission policy that checks images in a region's cluster.
// newSupplyChainAdmissionCmd builds the group and gives install and uninstall an options object
// each, which their Run lambdas pass to the handlers. Those two send their request, report
// progress and leave the outcome, with the wait flag and the timeout, to scResult. The preview
// only reads and prints what an install would apply.
struct AdmissionInstallOptions {
    // Empty when --mode is left out. It is sent like that, and the region's admission_mode then
    // applies.
    std::string mode;
    bool wait = false;
    // Matters only together with wait. The flag registration states 15min again, so a new default
    // has to be set in both places.
    Duration timeout = 15min;
};

struct AdmissionUninstallOptions {
    bool wait = false;
    Duration timeout = 15min;
    bool yes = false;
};

void runAdmissionInstall(std::stop_token ctx, App& app, const cli::Command& cmd, const AdmissionInstallOptions& o,
                         const std::vector<std::string>& args) {
    // Changed tells a missing flag from an explicitly empty one: leaving --mode out passes, while
    // --mode "" is refused. The check runs before the region is looked up.
    if (cmd.Changed("mode") && o.mode != "warn" && o.mode != "enforce")
        throw usageError("--mode must be warn or enforce");
    auto [c, region] = radmRegion(ctx, app, args[0]);
    api::RegionSupplyChain s = api::InstallAdmission(*c, ctx, region.ID, o.mode);
    // Prints the mode from the answer because o.mode may be empty.
    app.Progress("Installing the admission policy of {} ({}).", region.Name, s.AdmissionMode);
    // The answer in s dates from the start of the install, which goes on in the background; any
    // waiting happens in scResult.
    scResult(ctx, app, *c, region, s, "admission", o.wait, o.timeout);
}

void runAdmissionUninstall(std::stop_token ctx, App& app, const AdmissionUninstallOptions& o,
                           const std::vector<std::string>& args) {
    auto [c, region] = radmRegion(ctx, app, args[0]);
    // Asked after the lookup, so the question names the resolved region, and before the request
    // that removes the policy. The result is not tested here, so a refusal has to leave this
    // function by an exception.
    app.confirm("Remove the admission policy of " + region.Name + ": images are no longer checked when pods start",
                o.yes);
    api::RegionSupplyChain s = api::UninstallAdmission(*c, ctx, region.ID);
    app.Progress("Removing the admission policy of {}.", region.Name);
    scResult(ctx, app, *c, region, s, "admission", o.wait, o.timeout);
}

// Takes the whole argument list because the region is optional for a preview; radmArg picks it
// out.
void runAdmissionPreview(std::stop_token ctx, App& app, const std::vector<std::string>& args) {
    auto [c, region] = radmRegion(ctx, app, radmArg(args));
    api::AdmissionPreview p = api::GetAdmissionPreview(*c, ctx, region.ID);
    app.Printer().Print(p, [&](output::TableWriter& t) {
        // Reads as release, then chart and chart version in brackets, then the namespace it is
        // installed in.
        t.KV("Release", fmt::format("{} ({} {}) in {}", p.Release, p.Chart, p.ChartVersion, p.Namespace));
        t.KV("Checked namespace", fmt::format("{} (label {}=true)", p.ProjectNamespace, p.NamespaceLabel));
        t.KV("Images no policy matches", p.NoMatchPolicy);
        std::string names;
        // The separator goes in front of every name but the first, so a and b give "a, b". With no
        // names the row shows "-".
        for (const auto& n : p.PolicyNames()) names += (names.empty() ? "" : ", ") + n;
        t.KV("Policies", names.empty() ? "-" : names);
        t.Note(std::string("-o yaml prints the Helm values and the policy documents."));
    });
}

}  // namespace

std::unique_ptr<cli::Command> newSupplyChainAdmissionCmd(App& app) {
    auto group = std::make_unique<cli::Command>();
    group->Use = "admission";
    group->Short = "The admission policy that checks images in the cluster";
    group->Long =
        "The admission policy (Sigstore's policy-controller, installed as a Helm release) checks the\n"
        "images of the region's project namespace when pods start: Zelk's signature on built images,\n"
        "the CaaS image policy and, with admission_require_sbom, an SBOM attestation. Installing and\n"
        "removing run in the background; --wait waits. warn admits and reports, enforce refuses.";

    // Held by shared_ptr because the flags point into it and Run uses it after this function has
    // returned.
    auto io = std::make_shared<AdmissionInstallOptions>();
    auto install = std::make_unique<cli::Command>();
    install->Use = "install REGION";
    install->Short = "Install the admission policy, or apply an installed one again";
    install->Args = cli::ExactArgs(1);
    // Passes the command as well as its context, because runAdmissionInstall asks it whether
    // --mode was given.
    install->Run = [&app, io](cli::Command& c, const std::vector<std::string>& args) {
        runAdmissionInstall(c.Context(), app, c, *io, args);
    };
    install->Flags().StringVar(&io->mode, "mode", "", "", "warn or enforce (default: the region's admission_mode)");
    install->Flags().BoolVar(&io->wait, "wait", "", false, "wait until it is installed (exit code 6 when it fails)");
    install->Flags().DurationVar(&io->timeout, "timeout", "", 15min, "how long --wait waits");
    // Comes last for this subcommand: after the move, install is null and can no longer be
    // configured.
    group->AddCommand(std::move(install));

    auto uo = std::make_shared<AdmissionUninstallOptions>();
    auto uninstall = std::make_unique<cli::Command>();
    uninstall->Use = "uninstall REGION";
    uninstall->Aliases = {"rm"};
    uninstall->Short = "Remove the admission policy from the cluster";
    // The handler reads args[0] unchecked, so exactly one argument must be enforced here.
    uninstall->Args = cli::ExactArgs(1);
    uninstall->Run = [&app, uo](cli::Command& c, const std::vector<std::string>& args) {
        runAdmissionUninstall(c.Context(), app, *uo, args);
    };
    uninstall->Flags().BoolVar(&uo->wait, "wait", "", false, "wait until it is removed");
    uninstall->Flags().DurationVar(&uo->timeout, "timeout", "", 15min, "how long --wait waits");
    uninstall->Flags().BoolVar(&uo->yes, "yes", "y", false, "do not ask for confirmation");
    group->AddCommand(std::move(uninstall));

    auto preview = std::make_unique<cli::Command>();
    preview->Use = "preview [REGION]";
    preview->Short = "What an install applies: release, values and the policies (-o yaml for the documents)";
    // Unlike the two subcommands that change the cluster, this one may be run without naming a
    // region.
    preview->Args = cli::MaximumNArgs(1);
    preview->Run = [&app](cli::Command& c, const std::vector<std::string>& args) {
        runAdmissionPreview(c.Context(), app, args);
    };
    group->AddCommand(std::move(preview));
    return group;
}

}  // namespace zelk::cmd
