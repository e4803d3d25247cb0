// `zelk security`: the supply-chain state of a project, a version or a deployment; a new scan,
// the SBOM download and the fail-on gate.
#include "api/answer_id.hpp"
#include "api/client.hpp"
#include "api/deployments/deployments.hpp"
#include "api/errors.hpp"
#include "api/projects/projects_types.hpp"
#include "api/versions/versions.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/root/commands.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/security_report/security_report.hpp"
#include "cmd/helpers/tables.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace {

// Reports on supply-chain data in two modes that share one option set. With no version,
// deployment, live, scan or SBOM option, runSecurityOverview prints the whole project; otherwise
// runSecurity settles on one version, optionally scans it and writes its SBOM, then prints its
// report. The flag rules run before the first request, and the fail-on gate runs last, so the
// output is already written when the gate throws. Flags are parsed into a shared SecurityOptions
// that the command's Run reads.
const char* kSecurityLong = R"(Show the supply-chain state of a project.

Without --version, every version's report, the deployments and the region's policy. With
--version (v3, 3, latest or an id), --deployment ID or --live, the full report of that version
with its findings and whether the policy lets it deploy.

--scan queues a new scan (with --wait, until it finished). --sbom FILE downloads the version's
SBOM (SPDX or CycloneDX JSON, - for standard output). --fail-on exits 6 when the report has
findings of that severity or higher, or with policy when the policy blocks the version.)";

const char* kSecurityExample = R"(  zelk security
  zelk security shop --version v7
  zelk security --live --fail-on critical
  zelk security --version latest --scan --wait
  zelk security --version v7 --sbom shop.spdx.json
  zelk security --sbom - --sbom-format cyclonedx-json > shop.cdx.json)";

// An empty string means that the flag was not given, and the checks below depend on that. The
// defaults for timeout and sbomFormat are repeated where the flags are registered, so change both
// places together.
struct SecurityOptions {
    std::string version;
    std::string deployment;
    bool live = false;
    bool scan = false;
    bool wait = false;
    Duration timeout = std::chrono::minutes(15);
    std::string sbom;
    std::string sbomFormat = kSpdx;
    std::string failOn;
    bool allFindings = false;
};

// Rejects bad combinations from the options alone, without any request, so a mistake in the flags
// cannot leave a scan queued.
void checkSecurityFlags(const SecurityOptions& o) {
    // Rank 0 marks a word that is no severity. Severities are lowered first, so "HIGH" is
    // accepted, while "policy" is compared exactly as typed.
    if (!o.failOn.empty() && o.failOn != "policy" && severityRank(util::asciiLower(o.failOn)) == 0)
        throw usageError("--fail-on must be critical, high, medium, low or policy");
    checkSBOMFormat(o.sbomFormat);
    if (o.wait && !o.scan) throw usageError("--wait goes with --scan");
    // Each bool counts as 0 or 1 in the sum: --version v7 with --live gives 2 and is refused, one
    // of them gives 1, and none gives 0, which is allowed.
    if ((!o.version.empty()) + (!o.deployment.empty()) + o.live > 1)
        throw usageError("give one of --version, --deployment and --live");
    // A queued scan has no findings yet: gating it needs the finished report.
    if (o.scan && !o.wait && !o.failOn.empty()) throw usageError("--fail-on with --scan needs --wait");
    // The same test as the one in runSecurity that selects the overview; the two must stay in
    // step. The overview passes no policy decision to the gate, so a policy gate there would have
    // nothing to judge.
    const bool overview = o.version.empty() && o.deployment.empty() && !o.live && !o.scan && o.sbom.empty();
    if (overview && o.failOn == "policy")
        throw usageError("--fail-on policy needs one of --version, --deployment and --live");
}

// Carries over only the id, number and label, which is what the later steps of runSecurity read;
// the other fields of the result keep their defaults.
api::Version asVersion(const api::SecurityVersion& v) {
    api::Version out;
    out.ID = v.ID;
    out.Number = v.Number;
    out.Label = v.Label;
    return out;
}

// Prints the overview, then gates on a single report: the first one found in the order of the
// answer's versions. Versions without a report are skipped, so if the first has none and the
// second has one, the second is judged. Later reports do not count towards the gate.
void runSecurityOverview(std::stop_token ctx, App& app, const api::Client& c, const api::Project& p,
                         const SecurityOptions& o) {
    auto ov = api::ProjectSecurity(c, ctx, p.ID);
    printSecurityOverview(app, p, ov);
    std::optional<api::SecurityReport> first;
    for (const auto& v : ov.Versions)
        if (v.Report) {
            first = v.Report;
            break;
        }
    // If no version has a report, first is still empty and a severity gate fails with "no report";
    // without --fail-on the call returns at once.
    securityGate(o.failOn, first, std::nullopt);
}

void runSecurity(std::stop_token ctx, App& app, const SecurityOptions& o, const std::vector<std::string>& args) {
    // Must come before app.Project, which works out the project from the app's state.
    if (!args.empty()) app.ProjectRef = args[0];
    checkSecurityFlags(o);
    auto [client, p] = app.Project(ctx);
    const api::Client& c = *client;
    if (o.version.empty() && o.deployment.empty() && !o.live && !o.scan && o.sbom.empty())
        return runSecurityOverview(ctx, app, c, p, o);

    // Stays empty until some step has fetched a report: the deployment branch or a waited scan.
    // The code further down uses that to decide whether a request is still needed.
    std::optional<api::VersionSecurity> record;
    api::Version version;
    if (o.live || !o.deployment.empty()) {
        std::string deployment = o.deployment;
        if (o.live) {
            auto d = api::CurrentDeployment(c, ctx, p.ID);
            if (!d) throw api::NotFoundError("deployment of project", p.Name);
            // --live replaces the deployment id with that of the current deployment, so both flags
            // share the request below. Having no current deployment is a not-found error.
            deployment = api::requireID(*d, "deployment").ID;
        }
        record = api::DeploymentSecurityReport(c, ctx, p.ID, deployment);
        version = asVersion(record->Version);
        // The deployment's answer has no policy verdict; the version's own report has.
        if (o.failOn == "policy" && !version.ID.empty()) record = api::VersionSecurityReport(c, ctx, p.ID, version.ID);
    } else {
        // With --scan or --sbom alone, o.version is empty here, and FindVersion receives the empty
        // text.
        version = api::FindVersion(c, ctx, p.ID, o.version);
    }

    if (o.scan) {
        auto queued = api::ScanVersion(c, ctx, p.ID, version.ID);
        app.Progress("Scan of {} queued ({}).", version.Label, output::Dash(queued.Status));
        if (o.wait) {
            // Receives the latest state seen while waiting. If the wait throws, that state is
            // printed before the exception goes on, so the user still sees how far the scan got.
            std::optional<api::VersionSecurity> last;
            try {
                record = api::WaitSecurityReport(c, ctx, p.ID, version, app.waitOptions(o.timeout, "Scan of " + version.Label),
                                                 &last);
            } catch (const std::exception&) {
                if (last) printVersionSecurity(app, p, *last, o.allFindings);
                throw;
            }
        } else if (o.sbom.empty()) {
            // Without --wait the queued scan is the whole answer, so the function ends here. When
            // --sbom was given too, this branch is skipped and the download below still runs.
            app.Printer().Print(queued, [&](output::TableWriter& t) {
                t.KV("Version", version.Label);
                t.KV("Report", queued.ID);
                t.KV("Status", output::Dash(queued.Status));
                t.Note("Follow it with {}.", shellJoinQuoted({"zelk", "security", "--version", outside(version.Label)}));
            });
            return;
        }
    }

    // With "-" the document itself goes to standard output, so the progress line and the report
    // view are left out to keep the output parseable. The gate still applies.
    const bool toStdout = o.sbom == "-";
    if (!o.sbom.empty()) {
        int64_t bytes = writeSBOM(ctx, app, o.sbom, [&](api::Download& d) {
            api::DownloadSBOM(c, ctx, p.ID, version.ID, o.sbomFormat, d);
        });
        if (!toStdout) app.Progress("SBOM of {} ({}, {} bytes) written to {}.", version.Label, o.sbomFormat, bytes, o.sbom);
        // Without a gate to apply, the file was all that was asked for.
        if (!record && o.failOn.empty() && !toStdout) return;
    }
    // Reuses a report from the deployment or the finished scan; otherwise asks for the version's
    // own, which also brings the decision that --fail-on policy needs.
    if (!record) record = api::VersionSecurityReport(c, ctx, p.ID, version.ID);
    if (!toStdout) printVersionSecurity(app, p, *record, o.allFindings);
    securityGate(o.failOn, record->Report, record->Decision);
}

}  // namespace

std::unique_ptr<cli::Command> newSecurityCmd(App& app) {
    // The flags below keep raw pointers into this object, and Run captures a copy of the shared
    // pointer, so the options outlive this function.
    auto o = std::make_shared<SecurityOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "security [PROJECT]";
    cmd->Short = "Supply-chain report of a project: SBOM, vulnerabilities, signature, deploy policy";
    cmd->Long = kSecurityLong;
    cmd->Example = kSecurityExample;
    cmd->Args = cli::MaximumNArgs(1);
    auto& f = cmd->Flags();
    f.StringVar(&o->version, "version", "", "", "version to report on (v3, 3, latest or an id)");
    f.StringVar(&o->deployment, "deployment", "", "", "report on the version a deployment runs");
    f.BoolVar(&o->live, "live", "", false, "report on the version of the live deployment");
    f.BoolVar(&o->scan, "scan", "", false, "queue a new scan of the version");
    f.BoolVar(&o->wait, "wait", "", false, "with --scan: wait until the scan finished");
    f.DurationVar(&o->timeout, "timeout", "", std::chrono::minutes(15), "how long --wait waits");
    f.StringVar(&o->sbom, "sbom", "", "", "download the version's SBOM to this file (- for stdout)")
        .form = cli::ValueForm::Bytes;
    f.StringVar(&o->sbomFormat, "sbom-format", "", kSpdx, "SBOM format: spdx-json or cyclonedx-json");
    f.StringVar(&o->failOn, "fail-on", "", "",
                "exit 6 on findings of this severity or higher (critical, high, medium, low) or when the policy "
                "blocks the version (policy)");
    f.BoolVar(&o->allFindings, "all-findings", "", false, "list every finding (default: the first 20)");
    cmd->Run = [&app, o](cli::Command& c, const std::vector<std::string>& args) {
        runSecurity(c.Context(), app, *o, args);
    };
    return cmd;
}

}  // namespace zelk::cmd
