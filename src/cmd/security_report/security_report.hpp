// Supply-chain reports on the command line, shared by `zelk security` for projects and
// `models services security` for model services: the fail-on gate, the SBOM download and the
// report views.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "api/security/security.hpp"

namespace zelk::api {
struct Project;
struct ModelService;
}  // namespace zelk::api
namespace zelk::output {
class TableWriter;
}

namespace zelk::cmd {

struct App;

// The SBOM formats the commands offer.
inline constexpr const char* kSpdx = "spdx-json";
inline constexpr const char* kCycloneDX = "cyclonedx-json";

// Nothing for an empty value; throws FailedError when the report has findings at or above the
// severity (any case), when there is no report to judge, or, for exactly "policy", when the
// decision blocks the version.
void securityGate(const std::string& failOn, const std::optional<api::SecurityReport>& report,
                  const std::optional<api::SecurityDecision>& decision);

// The critical, high, medium and low counts, or four "-" without a report.
std::array<std::string, 4> securityCounts(const std::optional<api::SecurityReport>& report);

void printSecurityOverview(App& app, const api::Project& p, const api::SecurityOverview& o);
void printVersionSecurity(App& app, const api::Project& p, const api::VersionSecurity& v, bool allFindings);
void printModelServiceSecurity(App& app, const api::ModelService& s, const api::ModelServiceSecurity& m,
                               bool allFindings);

// The SBOM formats the commands offer; a usage error for any other.
void checkSBOMFormat(const std::string& format);

// Streams a document to standard output ("-") or into a file that appears only once the whole
// body arrived (an earlier file stays as it was when the download fails). Returns the bytes.
int64_t writeSBOM(std::stop_token ctx, App& app, const std::string& dest, const std::function<void(api::Download&)>& download);

}  // namespace zelk::cmd
