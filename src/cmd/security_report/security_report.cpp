// The fail-on gate of supply-chain reports, their finding counts and the SBOM download.
#include "cmd/security_report/security_report.hpp"

#include <fmt/format.h>

#include "api/client.hpp"
#include "api/errors.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/helpers/pasted_command.hpp"
#include "cmd/helpers/tables.hpp"
#include "util/fileio.hpp"
#include "util/replacing_file.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

// Turns report data into a pass or a failure, into table cells, and into a saved SBOM document.
// The gate signals failure only by throwing, so callers print their view first and call it last.
// The SBOM writer leaves the request to a callback and only chooses the stream it writes to and
// when the result counts as complete.
void checkSBOMFormat(const std::string& format) {
    if (format != kSpdx && format != kCycloneDX) throw usageErrorf("--sbom-format must be {} or {}", kSpdx, kCycloneDX);
}

void securityGate(const std::string& failOn, const std::optional<api::SecurityReport>& report,
                  const std::optional<api::SecurityDecision>& decision) {
    if (failOn.empty()) return;
    // Dereferences the report, so it may be called only where one is known to exist: behind the
    // check in the policy branch, or after the missing-report throw.
    auto imageName = [&] { return !report->ImageRef.empty() ? report->ImageRef : report->ID; };
    // Judges the decision alone and returns before the report check. A missing report is therefore
    // no failure here, and neither is a missing decision.
    if (failOn == "policy") {
        if (decision && decision->Blocked)
            throw api::FailedError("security policy check of", report ? imageName() : "the version", "blocked",
                                   "the region's policy blocks this version");
        return;
    }
    if (!report) throw api::FailedError("security check of", "the version", "no report", "the version has no supply-chain report");
    const int threshold = severityRank(util::asciiLower(failOn));
    const std::pair<const char*, int64_t> counts[] = {{"critical", report->Counts.Critical},
                                                        {"high", report->Counts.High},
                                                        {"medium", report->Counts.Medium},
                                                        {"low", report->Counts.Low}};
    std::string found;
    for (const auto& [name, n] : counts) {
        // Skips severities below the threshold and those with no findings. With "high" and counts
        // of 0 critical, 2 high and 5 medium, found becomes "2 high" and the gate throws.
        if (severityRank(name) < threshold || n <= 0) continue;
        if (!found.empty()) found += ", ";
        found += fmt::format("{} {}", n, name);
    }
    if (!found.empty())
        // The threshold is named as the flag the user gave, in the one form of a printed command.
        throw api::FailedError("security check of", imageName(), "findings",
                               found + " (" + shellJoin({"--fail-on", outside(failOn)}) + ")");
}

// The order is fixed: callers place the cells by index under the critical, high, medium and low
// columns.
std::array<std::string, 4> securityCounts(const std::optional<api::SecurityReport>& report) {
    if (!report) return {"-", "-", "-", "-"};
    const auto& n = report->Counts;
    return {std::to_string(n.Critical), std::to_string(n.High), std::to_string(n.Medium), std::to_string(n.Low)};
}

int64_t writeSBOM(std::stop_token ctx, App& app, const std::string& dest, const std::function<void(api::Download&)>& download) {
    api::Download d;
    if (dest == "-") {
        d.W = app.Out;
        download(d);
        // Checks the stream after the download, so that a failed write to standard output is not
        // reported as success.
        util::checkWritten(*app.Out);
        return d.Bytes;
    }
    util::ReplacingFile out(dest, false, ctx);
    d.W = &out.stream();
    download(d);
    // Reached only if the download returned normally; an exception skips the commit, and the
    // destination is not replaced.
    out.commit();
    return d.Bytes;
}

}  // namespace zelk::cmd
