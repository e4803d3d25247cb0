// `models services security SERVICE`: the supply-chain report of the image a model service
// runs, its SBOM and the fail-on gate.
#include <algorithm>

#include "api/client.hpp"
#include "api/errors.hpp"
#include "api/models/services.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/models/models.hpp"
#include "cmd/security_report/security_report.hpp"
#include "cmd/helpers/tables.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace {

// Fetches the security report of a model service's image, prints it, and can save the SBOM or fail
// on severe findings. The command at the end binds its flags to one shared options struct, and the
// run works on a copy. Flag values are checked first, then the service is found, the SBOM written,
// the report fetched and printed, and the gate applied last, so the output is there before a
// failing exit.
const char* kModelSecurityLong = R"(Show the supply-chain report of the image a model service runs (the engine's image or the
service's own). The region scans it like a container project's image when it scans external
images.

--sbom FILE downloads its SBOM (SPDX or CycloneDX JSON, - for standard output). --fail-on exits
6 when the report has findings of that severity or higher.)";

const char* kModelSecurityExample = R"(  zelk models services security chat
  zelk models services security chat --fail-on critical
  zelk models services security chat --sbom chat.spdx.json)";

// The defaults match those given to the flags below. An empty sbom means no download, and an empty
// failOn means no severity was asked for.
struct ModelServiceSecurityOptions {
    std::string sbom;
    std::string sbomFormat = "spdx-json";
    std::string failOn;
    bool allFindings = false;
};

void runModelServiceSecurity(std::stop_token ctx, App& app, ModelServiceSecurityOptions o, const std::string& ref) {
    // Lower-cased before the rank lookup, so "Critical" is taken as "critical".
    o.failOn = util::asciiLower(std::move(o.failOn));
    // Rank 0 marks an unknown severity. The test comes before the service lookup, so a mistyped
    // value costs no request.
    if (!o.failOn.empty() && severityRank(o.failOn) == 0)
        throw usageError("--fail-on must be critical, high, medium or low");
    checkSBOMFormat(o.sbomFormat);
    auto [client, s] = findModelService(ctx, app, ref);
    const bool toStdout = o.sbom == "-";
    if (!o.sbom.empty()) {
        int64_t bytes = writeSBOM(ctx, app, o.sbom, [&](api::Download& d) {
            api::DownloadModelServiceSBOM(*client, ctx, s.ID, o.sbomFormat, d);
        });
        // The document alone was asked for; with a gate, the report is still judged.
        if (toStdout && o.failOn.empty()) return;
        if (!toStdout) app.Progress("SBOM of {} ({}, {} bytes) written to {}.", s.Name, o.sbomFormat, bytes, o.sbom);
    }
    auto m = api::GetModelServiceSecurity(*client, ctx, s.ID);
    if (!toStdout) printModelServiceSecurity(app, s, m, o.allFindings);
    // A gate with no report to judge is an error, so an unscanned image does not pass as one
    // without findings.
    if (!o.failOn.empty() && !m.Report)
        throw api::FailedError("security check of model service", s.Name, "no report",
                               "the image has no supply-chain report");
    securityGate(o.failOn, m.Report, std::nullopt);
}

}  // namespace

std::unique_ptr<cli::Command> newModelServicesSecurityCmd(App& app) {
    auto o = std::make_shared<ModelServiceSecurityOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "security SERVICE";
    cmd->Short = "Supply-chain report of a model service's image: SBOM, vulnerabilities, signature";
    cmd->Long = kModelSecurityLong;
    cmd->Example = kModelSecurityExample;
    cmd->Args = cli::ExactArgs(1);
    auto& f = cmd->Flags();
    f.StringVar(&o->sbom, "sbom", "", "", "download the image's SBOM to this file (- for stdout)")
        .form = cli::ValueForm::Bytes;
    f.StringVar(&o->sbomFormat, "sbom-format", "", "spdx-json", "SBOM format: spdx-json or cyclonedx-json");
    f.StringVar(&o->failOn, "fail-on", "", "",
                "exit 6 on findings of this severity or higher: critical, high, medium or low");
    f.BoolVar(&o->allFindings, "all-findings", "", false, "list every finding (default: the first 20)");
    cmd->Run = [&app, o](cli::Command& c, const std::vector<std::string>& args) {
        runModelServiceSecurity(c.Context(), app, *o, args[0]);
    };
    return cmd;
}

}  // namespace zelk::cmd
