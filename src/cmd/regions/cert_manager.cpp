// `zelk regions cert-manager`: cert-manager of a region, which issues the certificates of
// custom domains in TLS mode cert-manager: its view, install or reuse, removal with their
// wait, and the region CA's certificate.
#include <map>

#include "api/client.hpp"
#include "api/errors.hpp"
#include "api/regions/cert_manager.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/regions/regions.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace {

using namespace std::chrono_literals;

// Replaces the server's 404 in withCertManager, pointing to the region setting that does not
// depend on these requests.
constexpr const char* kNoCertManager =
    "this Zelk has no cert-manager management (it came with a later release): set cert_manager_cluster_issuer "
    "with zelk regions set instead";

// The map is built on first use and lives until the program ends, so returning a reference is
// fine. A kind without an entry is no error: printRegionCertManager then shows the kind itself.
const std::map<std::string, std::string>& issuerKindLabels() {
    static const std::map<std::string, std::string> labels = {
        {"acme", "Let's Encrypt (ACME), publicly trusted"},
        {"ca", "the region CA (clients trust it once it is installed: zelk regions cert-manager ca)"},
        {"own", "an issuer of yours"},
    };
    return labels;
}

// One object of this type serves both the bare group and its status subcommand.
struct RegionCertManagerStatusOptions {
    bool noCluster = false;
};

// timeout matters only together with wait. The flag registration repeats this default, so the two
// have to be changed together.
struct RegionCertManagerInstallOptions {
    bool wait = false;
    Duration timeout = 15min;
};

// As for the install, timeout counts only with wait, and its default is repeated at the flag. yes
// is passed to the confirmation.
struct RegionCertManagerRmOptions {
    bool wait = false;
    Duration timeout = 10min;
    bool yes = false;
};

// An empty name and "-" both mean standard output.
struct RegionCertManagerCAOptions {
    std::string file;
};

// Runs a cert-manager request; a 404 means the server has no cert-manager management.
template <class F>
auto withCertManager(F&& f) -> decltype(f()) {
    // Only an API error with status 404 is translated; other API errors are rethrown unchanged,
    // and exceptions of other types pass straight through. Callers look the region up before they
    // come here, so a failure of that lookup is not reported as missing cert-manager management.
    try {
        return f();
    } catch (const api::APIError& e) {
        if (e.StatusCode == 404) throw Error(kNoCertManager);
        throw;
    }
}


// Prints the whole record in one view for the status command and at the end of a wait. Parts the
// server left out are skipped or shown as "-", so a region without cert-manager still gives a
// readable table.
void printRegionCertManager(App& app, const api::Region& region, const api::RegionCertManager& m) {
    app.Printer().Print(m, [&](output::TableWriter& t) {
        t.KV("Region", region.Name);
        t.KV("Status", rlcStatus(m.Status, m.Message));
        // Managed has three states: installed by Zelk, the cluster's own, or not known. The last
        // prints no line rather than claiming either owner.
        if (m.Managed)
            t.KV("cert-manager", std::string(*m.Managed ? "installed by Zelk"
                                                         : "the cluster's own (reused, never removed by Zelk)") +
                                     " " + output::Dash(m.Version) + " in " + output::Dash(m.Namespace));
        if (!m.Issuer.Name.empty()) {
            // The issuer's kind is explained in words where a label exists: kind "ca" prints the
            // region CA text, while an unlisted kind prints as the server sent it.
            auto label = issuerKindLabels().find(m.Issuer.Kind);
            t.KV("ClusterIssuer",
                 m.Issuer.Name + " — " + (label == issuerKindLabels().end() ? m.Issuer.Kind : label->second));
        }
        // The plan's reason explains a choice made by Zelk, so it is left out when the issuer
        // comes from another source.
        if (m.Issuer.Source == "zelk" && !m.Plan.Reason.empty()) t.KV("Why", m.Plan.Reason);
        t.KV("Issuer mode", output::Dash(m.IssuerMode));
        t.KV("ACME e-mail", m.Acme.Email.empty() ? "-" : m.Acme.Email + " (" + m.Acme.EmailSource + ")");
        t.KV("Reachable from the internet", m.Acme.Public ? "yes" : "no");
        // These lines need a reading of the cluster. Without one they are omitted, so that unknown
        // is not mistaken for "not ready" or for zero certificates.
        if (m.Cluster) {
            const auto& cl = *m.Cluster;
            std::string ready = cl.IssuerReady ? "yes" : "no";
            // The message is added whether the issuer is ready or not, and is cut to 120 so that a
            // long one does not swamp the table.
            if (!cl.IssuerMessage.empty()) ready += ": " + output::Truncate(cl.IssuerMessage, 120);
            t.KV("Issuer Ready", ready);
            if (!cl.Drift.empty()) {
                std::string drift;
                for (const auto& d : cl.Drift) drift += (drift.empty() ? "" : ", ") + d;
                t.KV("Differs from this release", drift);
            }
            t.KV("Custom-domain certificates", std::to_string(cl.DomainCertificates));
        }
        // Tested separately from the cluster reading: a failed reading is reported here, while the
        // recorded state above is still shown.
        if (!m.ClusterError.empty()) t.KV("Cluster", "unreachable: " + output::Truncate(m.ClusterError, 100));
        if (!m.Domains.Available && !m.Domains.Reason.empty())
            t.Note("TLS mode cert-manager is not available: {}", m.Domains.Reason);
        // Both conditions matter: a region that already has cert-manager needs no such advice, and
        // neither does a platform that can install it.
        if (m.Status == "not_installed" && !m.InstallEnabled)
            t.Note("This platform does not install cert-manager (Helm knative.certManager.install: false): install "
                   "it in the cluster, then {}.",
                   shellJoin({"zelk", "regions", "cert-manager", "install", outside(region.Name)}));
    });
}

// Follows an install or removal, then shows cert-manager as the wait left it.
void regionCertManagerWait(std::stop_token ctx, App& app, const api::Client& c, const api::Region& region,
                           Duration timeout) {
    // The first callback runs the wait and stores the latest state in last, the second words the
    // progress line, and the third prints the full view. Passing last by pointer lets the wait
    // leave a state behind even when it ends with an error.
    api::WaitOptions opts = app.waitOptions(timeout, "cert-manager of " + region.Name);
    showWaitResult<api::RegionCertManager>(
        [&](std::optional<api::RegionCertManager>& last) {
            api::WaitRegionCertManager(c, ctx, region.ID, region.Name, opts, &last);
        },
        [&](const api::RegionCertManager& m) { app.Progress("cert-manager of {}: {}.", region.Name, m.Status); },
        [&](const api::RegionCertManager& m) { printRegionCertManager(app, region, m); });
}

void runCertManagerStatus(std::stop_token ctx, App& app, const RegionCertManagerStatusOptions& o,
                          const std::vector<std::string>& args) {
    auto [c, region] = radmRegion(ctx, app, radmArg(args));
    // The flag is negative and the request's parameter positive, hence the negation: without
    // --no-cluster the cluster is read.
    auto m = withCertManager([&] { return api::GetRegionCertManager(*c, ctx, region.ID, !o.noCluster); });
    printRegionCertManager(app, region, m);
}

// The line after a change and then the wait, or the answer with the note naming the status
// command.
void finishCertManagerChange(std::stop_token ctx, App& app, const api::Client& c, const api::Region& region,
                             const api::RegionOperation& op, bool wait, Duration timeout) {
    // Install and removal both end here. The server's message comes first in either case, so the
    // user sees that the change was accepted before a wait that may take minutes. With wait, the
    // final state is printed instead of the operation; without it, timeout is unused.
    app.Progress("{}", op.Message);
    if (wait) return regionCertManagerWait(ctx, app, c, region, timeout);
    printRegionOperation(app, region, op, shellJoin({"zelk", "regions", "cert-manager", outside(region.Name)}) + " shows the progress.");
}

void runCertManagerInstall(std::stop_token ctx, App& app, const RegionCertManagerInstallOptions& o,
                           const std::vector<std::string>& args) {
    // The command accepts exactly one argument, so args[0] exists. The region is required here,
    // while the status command may be run without it.
    auto [c, region] = radmRegion(ctx, app, args[0]);
    auto op = withCertManager([&] { return api::InstallRegionCertManager(*c, ctx, region.ID); });
    finishCertManagerChange(ctx, app, *c, region, op, o.wait, o.timeout);
}

void runCertManagerRm(std::stop_token ctx, App& app, const RegionCertManagerRmOptions& o,
                      const std::vector<std::string>& args) {
    auto [c, region] = radmRegion(ctx, app, args[0]);
    // Asked after the lookup, so the question shows the region's real name, and before the
    // request, so nothing has changed yet. No result is read from the call, so only an exception
    // from it stops the removal.
    app.confirm("Stop using cert-manager in " + region.Name, o.yes);
    auto op = withCertManager([&] { return api::RemoveRegionCertManager(*c, ctx, region.ID); });
    finishCertManagerChange(ctx, app, *c, region, op, o.wait, o.timeout);
}

// A PEM text with a whole CERTIFICATE block: its BEGIN and END lines each on a line of their own.
bool isCertificatePEM(std::string_view text) {
    // Set once a BEGIN line has been seen. An END line counts only after that, so a text with the
    // two in reverse order is refused, as are an empty text and one cut off before its END line.
    bool open = false;
    while (!text.empty()) {
        auto nl = text.find('\n');
        // Without a newline, find returns npos and substr takes the rest, so a last line that
        // lacks its line break is still examined. Trimming lets indented markers match as well.
        std::string_view line = util::trimSpace(text.substr(0, nl));
        // The npos case needs its own branch: npos + 1 wraps to 0, which would keep the whole text
        // and make the loop run forever.
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        if (line == "-----BEGIN CERTIFICATE-----") open = true;
        else if (line == "-----END CERTIFICATE-----" && open) return true;
    }
    return false;
}

// Any PEM key block ("PRIVATE KEY", "RSA PRIVATE KEY", "ENCRYPTED PRIVATE KEY", ...).
bool holdsPrivateKey(std::string_view text) { return text.find("PRIVATE KEY-----") != std::string_view::npos; }

// Fetches the region CA's certificate, checks the answer and only then writes it. Each check
// throws before writeOut, so a refused answer reaches neither the file nor standard output.
void runCertManagerCA(std::stop_token ctx, App& app, const RegionCertManagerCAOptions& o,
                      const std::vector<std::string>& args) {
    const bool toStdout = o.file.empty() || o.file == "-";
    // A PEM text is not valid machine output, so the combination is refused before any request is
    // made. With a real file name the machine format does not matter, because the certificate goes
    // to the file.
    if (app.Printer().Machine() && toStdout)
        throw usageError("ca prints the certificate itself: leave out -o, or write it with -f FILE");
    auto [c, region] = radmRegion(ctx, app, args[0]);
    std::string pem = api::RegionCertManagerCA(*c, ctx, region.ID);
    // Users install what is written here as a trust anchor: only a certificate will do.
    if (!isCertificatePEM(pem))
        throw Error(fmt::format("the server's answer for the CA certificate of {} is not a PEM certificate", region.Name));
    // A separate check is needed because a bundle of a certificate and its key passes the previous
    // one: that returns true at the first complete certificate, whatever follows.
    if (holdsPrivateKey(pem))
        throw Error(fmt::format(
            "the server's answer for the CA certificate of {} holds a private key: nothing written", region.Name));
    writeOut(ctx, app, o.file, pem);
}

}  // namespace

// Builds the group with status, install, rm and ca. Each callback holds a shared pointer to its
// options, since parsing and running happen after this function has returned; app is held by
// reference and has to outlive the commands.
std::unique_ptr<cli::Command> newRegionCertManagerCmd(App& app) {
    auto so = std::make_shared<RegionCertManagerStatusOptions>();
    // The same callback is copied into the group and into status. Both copies share one options
    // object, and both commands register --no-cluster on it, so the flag works with either
    // spelling.
    auto status = [&app, so](cli::Command& c, const std::vector<std::string>& args) {
        runCertManagerStatus(c.Context(), app, *so, args);
    };

    auto group = std::make_unique<cli::Command>();
    group->Use = "cert-manager [REGION]";
    group->Aliases = {"certmanager"};
    group->Short = "cert-manager of a region: the certificates of its custom domains";
    group->Long =
        "cert-manager issues the certificates of project custom domains in TLS mode cert-manager. A\n"
        "cert-manager the cluster already runs is reused (Zelk never removes it); Zelk installs one\n"
        "where there is none, then a default ClusterIssuer: Let's Encrypt (ACME) where the region is\n"
        "reachable from the internet and an ACME e-mail is set, else a region CA (download it with\n"
        "`ca`). An issuer named in the region setting cert_manager_cluster_issuer takes precedence;\n"
        "cert_manager_issuer_mode (auto, acme, ca) and cert_manager_acme_email choose Zelk's\n"
        "(zelk regions set). Reading needs regions.view, changes regions.manage.";
    group->Example =
        "  zelk regions cert-manager eu-1\n"
        "  zelk regions cert-manager install eu-1 --wait\n"
        "  zelk regions cert-manager ca eu-1 -f zelk-ca.crt";
    group->Args = cli::MaximumNArgs(1);
    group->Run = status;
    group->Flags().BoolVar(&so->noCluster, "no-cluster", "", false, "show the recorded state without reading the cluster");

    auto show = std::make_unique<cli::Command>();
    show->Use = "status [REGION]";
    show->Aliases = {"get"};
    show->Short = "Show cert-manager of a region, its issuer and whether custom domains can use it";
    show->Args = cli::MaximumNArgs(1);
    show->Run = status;
    show->Flags().BoolVar(&so->noCluster, "no-cluster", "", false, "show the recorded state without reading the cluster");
    // Ownership moves to the group here, so the subcommand has to be fully set up first; show is
    // empty afterwards. The same holds for the other subcommands.
    group->AddCommand(std::move(show));

    // Install and removal have separate options, because both have wait and timeout flags but with
    // different default timeouts: 15 minutes here, 10 for the removal.
    auto io = std::make_shared<RegionCertManagerInstallOptions>();
    auto install = std::make_unique<cli::Command>();
    install->Use = "install REGION";
    install->Short = "Set cert-manager up (or reuse the cluster's own) and create the default issuer (regions.manage)";
    install->Long =
        "Install cert-manager in the region (a cert-manager the cluster already runs is reused) and\n"
        "create the default ClusterIssuer. Again on a working install it brings Zelk's cert-manager to\n"
        "this release and creates a missing issuer. Knative Serving must be installed. It runs in the\n"
        "background: --wait waits (exit code 6 when it fails).";
    install->Args = cli::ExactArgs(1);
    install->Run = [&app, io](cli::Command& c, const std::vector<std::string>& args) {
        runCertManagerInstall(c.Context(), app, *io, args);
    };
    install->Flags().BoolVar(&io->wait, "wait", "", false, "wait until the install ended (exit code 6 when it fails)");
    install->Flags().DurationVar(&io->timeout, "timeout", "", 15min, "how long --wait waits");
    group->AddCommand(std::move(install));

    auto ro = std::make_shared<RegionCertManagerRmOptions>();
    auto rm = std::make_unique<cli::Command>();
    rm->Use = "rm REGION";
    rm->Aliases = {"remove", "uninstall"};
    rm->Short = "Stop using cert-manager in a region (regions.manage)";
    rm->Long =
        "Refused while custom domains of the region use TLS mode cert-manager. Zelk's issuers, the\n"
        "region CA and Zelk's cert-manager go only when nothing else on the cluster uses them; a\n"
        "cert-manager Zelk did not install always stays. Its CRDs stay too. --wait waits.";
    // The region has to be named for a removal, so leaving it out is a usage error instead of
    // acting on some default region.
    rm->Args = cli::ExactArgs(1);
    rm->Run = [&app, ro](cli::Command& c, const std::vector<std::string>& args) {
        runCertManagerRm(c.Context(), app, *ro, args);
    };
    rm->Flags().BoolVar(&ro->wait, "wait", "", false, "wait until the removal ended");
    rm->Flags().DurationVar(&ro->timeout, "timeout", "", 10min, "how long --wait waits");
    rm->Flags().BoolVar(&ro->yes, "yes", "y", false, "do not ask for confirmation");
    group->AddCommand(std::move(rm));

    auto co = std::make_shared<RegionCertManagerCAOptions>();
    auto ca = std::make_unique<cli::Command>();
    ca->Use = "ca REGION";
    ca->Short = "The region CA's certificate (PEM): install it where clients call the custom domains";
    ca->Long =
        "Print the certificate of the region CA (zelk-ca) — never its key — or write it to a file\n"
        "(-f). Clients that trust it accept the custom-domain certificates of the region.";
    ca->Args = cli::ExactArgs(1);
    // The number of arguments is already checked when this runs, but the clash between the output
    // format and standard output is not; runCertManagerCA tests that itself.
    ca->Run = [&app, co](cli::Command& c, const std::vector<std::string>& args) {
        runCertManagerCA(c.Context(), app, *co, args);
    };
    ca->Flags().StringVar(&co->file, "file", "f", "", "file to write (default: stdout)").form = cli::ValueForm::Bytes;
    group->AddCommand(std::move(ca));

    return group;
}

}  // namespace zelk::cmd
