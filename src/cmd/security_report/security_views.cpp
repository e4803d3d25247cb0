// Table views of supply-chain reports: a project's overview, one version's report and a model
// service's report, which share the report lines and the findings table.
#include <fmt/format.h>

#include "api/models/services.hpp"
#include "api/projects/projects_types.hpp"
#include "cmd/app/app.hpp"
#include "cmd/security_report/security_report.hpp"
#include "cmd/helpers/helpers.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

// Renders three answers as tables: a project's overview, one version's report and a model
// service's report. Each public function passes the full answer to the printer along with a
// callback that writes the table form, so limits such as this one shorten only the table. The two
// single-report views share reportLines and findingsTable and add their own rows around them,
// while the overview takes its severity cells from securityCounts. Key/value rows come first and a
// headed table follows.
constexpr size_t kFindingsShown = 20;

// Digest, status, vulnerabilities, packages, scan time and error of a report.
void reportLines(output::TableWriter& t, const api::SecurityReport& r) {
    if (!r.ImageDigest.empty()) t.KV("Digest", r.ImageDigest);
    t.KV("Status", fmt::format("{} (SBOM {}, scan {}, signature {})", r.Status, output::Dash(r.SBOMStatus),
                               output::Dash(r.ScanStatus), output::Dash(r.SignatureStatus)));
    // Fixable counts are shown for critical and high only.
    t.KV("Vulnerabilities", fmt::format("{} critical, {} high, {} medium, {} low (fixable: {} critical, {} high)",
                                        r.Counts.Critical, r.Counts.High, r.Counts.Medium, r.Counts.Low,
                                        r.Fixable.Critical, r.Fixable.High));
    // Tests whether a number is present, not its value: a report with 0 packages still shows "0",
    // and one without the number has no row.
    if (r.Packages) t.KV("Packages", std::to_string(*r.Packages));
    if (!r.ScannedAt.empty()) t.KV("Scanned", r.ScannedAt);
}

// The findings in the report's order, the first 20 unless all are asked for.
void findingsTable(output::TableWriter& t, const api::SecurityReport& r, bool all) {
    if (r.Findings.empty()) return;
    t.Header("ID", "SEVERITY", "PACKAGE", "INSTALLED", "FIXED");
    // With 35 findings this is 20, or 35 when all are asked for; with 12 it is 12 either way. The
    // note below then appears only when something was left out.
    const size_t shown = all ? r.Findings.size() : std::min(r.Findings.size(), kFindingsShown);
    for (size_t i = 0; i < shown; i++) {
        const auto& f = r.Findings[i];
        t.Row(f.ID, f.Severity, f.Package, output::Dash(f.Installed), output::Dash(f.Fixed));
    }
    if (shown < r.Findings.size())
        t.Note("{} of {} findings; --all-findings lists all, -o json includes them.", shown, r.Findings.size());
}

// Lists the enabled steps in a fixed order, whatever the order in the answer. With sbom and
// signing true, scan false and admission "warn", the result is "sbom, signing, admission warn";
// with nothing enabled it is "-".
std::string pipelineText(const Json& pipeline) {
    std::string out;
    auto add = [&](const std::string& s) { out += (out.empty() ? "" : ", ") + s; };
    // The type is tested before the value is read, so a missing key or a value that is not a
    // boolean counts as off instead of throwing.
    for (const char* step : {"sbom", "scan", "signing"})
        if (auto it = pipeline.find(step); it != pipeline.end() && it->is_boolean() && it->get<bool>()) add(step);
    // Admission is a mode in text form and not a switch, so the mode itself is shown; an empty one
    // or "off" is left out.
    if (auto it = pipeline.find("admission"); it != pipeline.end() && it->is_string()) {
        const auto& a = it->get_ref<const std::string&>();
        if (!a.empty() && a != "off") add("admission " + a);
    }
    return out.empty() ? "-" : out;
}

// The order of the tests sets the precedence. A decision that is blocked reads "blocked" even if
// it has violations, and an overridden one hides its violations. Otherwise two violations give
// "allowed with 2 warning(s)".
std::string policyText(const api::SecurityDecision& d) {
    if (!d.Applicable) return "not applicable";
    if (d.Blocked) return "blocked";
    if (d.Overridden) return "allowed (policy overridden)";
    if (!d.Violations.empty()) return fmt::format("allowed with {} warning(s)", d.Violations.size());
    return "allowed";
}

}  // namespace

void printSecurityOverview(App& app, const api::Project& p, const api::SecurityOverview& o) {
    app.Printer().Print(o, [&](output::TableWriter& t) {
        t.KV("Project", p.Name);
        if (o.Region) {
            std::string region = o.Region->Name;
            if (!o.Region->DataLocation.empty()) region += " (data location " + o.Region->DataLocation + ")";
            t.KV("Region", region);
        }
        // The row appears only if the policy is an object with a text under "mode"; other shapes
        // are passed over without an error.
        if (auto it = o.Policy.find("mode"); o.Policy.is_object() && it != o.Policy.end() && it->is_string())
            t.KV("Deploy policy", it->get<std::string>());
        if (o.Pipeline.is_object() && !o.Pipeline.empty()) t.KV("Pipeline", pipelineText(o.Pipeline));
        t.Header("VERSION", "STATUS", "CRITICAL", "HIGH", "MEDIUM", "LOW", "SIGNATURE", "LIVE", "IMAGE");
        for (const auto& v : o.Versions) {
            // "not applicable" wins even if a report exists, though the count and signature cells
            // are still filled from that report.
            std::string status = !v.Applicable ? "not applicable" : v.Report ? v.Report->Status : "no report";
            auto counts = securityCounts(v.Report);
            // A version is live when an active deployment refers to its id; deployments in other
            // states are ignored. More than one version can be marked if several deployments are
            // active.
            bool live = std::any_of(o.Deployments.begin(), o.Deployments.end(), [&](const auto& d) {
                return d.Status == "active" && d.VersionID == v.ID;
            });
            t.Row(v.Label, status, counts[0], counts[1], counts[2], counts[3],
                  v.Report ? output::Dash(v.Report->SignatureStatus) : "-", live ? "yes" : "", output::Dash(v.Image));
        }
        if (o.Versions.empty()) t.Note("No versions yet.");
        else t.Note("Details of a version: zelk security --version VERSION");
    });
}

void printVersionSecurity(App& app, const api::Project& p, const api::VersionSecurity& v, bool allFindings) {
    app.Printer().Print(v, [&](output::TableWriter& t) {
        t.KV("Project", p.Name);
        t.KV("Version", v.Version.Label);
        if (!v.Version.Image.empty()) t.KV("Image", v.Version.Image);
        if (v.Report) {
            reportLines(t, *v.Report);
            if (!v.Report->SBOMFormats.empty()) {
                std::string formats;
                for (const auto& f : v.Report->SBOMFormats) formats += (formats.empty() ? "" : ", ") + f;
                t.KV("SBOM formats", formats);
            }
            // reportLines writes no error row, so this view adds it itself, after the SBOM
            // formats.
            if (!v.Report->Error.empty()) t.KV("Error", v.Report->Error);
        } else if (v.Version.Applicable || v.Version.ID.empty()) {
            // Also chosen for a version without an id, even if it is not marked applicable. The
            // label goes through outside and shellJoin because it becomes part of a command the
            // user may paste.
            t.KV("Report", "no report; queue a scan with " + shellJoin({"zelk", "security", "--version", outside(v.Version.Label), "--scan"}));
        } else {
            t.KV("Report", "not applicable (no image to scan)");
        }
        if (v.Decision) t.KV("Deploy policy", policyText(*v.Decision));
        // Comes after the policy row because the findings start a headed table, which has to
        // follow the key/value rows.
        if (v.Report) findingsTable(t, *v.Report, allFindings);
    });
}

void printModelServiceSecurity(App& app, const api::ModelService& s, const api::ModelServiceSecurity& m,
                               bool allFindings) {
    app.Printer().Print(m, [&](output::TableWriter& t) {
        t.KV("Model service", s.Name);
        t.KV("Image", output::Dash(m.Image));
        t.KV("Region scans external images", m.Scanned ? "yes" : "no");
        // Explains the missing report by whether the region scans external images, then returns,
        // since the rows below dereference the report.
        if (!m.Report) {
            t.KV("Report", m.Scanned ? "none yet; the image is scanned when the service is deployed"
                                     : "none; the region does not scan external images");
            return;
        }
        // Placed ahead of the report lines so the reader learns first that the figures belong to
        // another image than the one named above.
        if (!m.Current) t.KV("Report", "of an earlier image (" + output::Dash(m.Report->ImageRef) + ")");
        reportLines(t, *m.Report);
        if (!m.Report->Error.empty()) t.KV("Error", m.Report->Error);
        findingsTable(t, *m.Report, allFindings);
    });
}

}  // namespace zelk::cmd
