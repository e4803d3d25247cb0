// `zelk regions supply-chain runtime-images` with its SBOM download.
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

// Lists the runtime images built in a region with the outcome of their supply-chain reports, and
// downloads the SBOM of one report. The listing takes a report as loose JSON and flattens it into
// fixed cells, so missing or mistyped fields become blanks, zeros or dashes instead of errors. The
// report id it shows is the second argument of the sbom subcommand, whose flags arrive through an
// SBOMOptions shared between the command and its handler.
struct SBOMOptions {
    std::string file;
    std::string format = "spdx-json";
};

// The cells a runtime image's report gives the listing: REPORT, STATUS, the four counts and
// SIGNATURE; dashes and "no report" without one.
std::vector<std::string> reportCells(const std::optional<Json>& report) {
    // Seven cells, like the full row below: the caller appends them to three others, and a
    // different number would shift the row against the header.
    if (!report || !report->is_object()) return {"-", "no report", "-", "-", "-", "-", "-"};
    const Json& r = *report;
    // A missing key and a value that is not a string both give an empty text.
    auto text = [&](const char* key) {
        auto it = r.find(key);
        return it != r.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    // Reads one severity from the nested counts object. With {"critical": 2} the critical cell is
    // "2" and the other three are "0".
    auto count = [&](const char* key) -> std::string {
        auto counts = r.find("counts");
        if (counts == r.end() || !counts->is_object()) return "0";
        auto it = counts->find(key);
        int64_t n = 0;
        // The range check has to come before read_integer, so that a number outside int64 gives
        // "0" and is not read into n.
        if (it == counts->end() || !util::isNumber(*it) || !rec::fitsInteger<int64_t>(*it)) return "0";
        rec::read_integer(*it, n);
        return std::to_string(n);
    };
    return {text("id"),     text("status"), count("critical"),           count("high"),
            count("medium"), count("low"),  output::Dash(text("signature_status"))};
}

void runRuntimeImages(std::stop_token ctx, App& app, const std::vector<std::string>& args) {
    auto [c, region] = radmRegion(ctx, app, radmArg(args));
    std::vector<api::RuntimeImageReport> images = api::RegionRuntimeImages(*c, ctx, region.ID);
    app.Printer().Print(images, [&](output::TableWriter& t) {
        t.Header("RUNTIME", "VERSION", "BUILD", "REPORT", "STATUS", "CRITICAL", "HIGH", "MEDIUM", "LOW", "SIGNATURE");
        for (const auto& i : images) {
            // BUILD shows the image's own status, while STATUS comes from its report. These three
            // cells and the seven from reportCells fill the ten header columns.
            std::vector<std::string> row{i.Runtime, i.Version, i.Status};
            auto cells = reportCells(i.Report);
            row.insert(row.end(), cells.begin(), cells.end());
            t.Row(row);
        }
        if (images.empty()) t.Note("No runtime images were built in {}.", region.Name);
        else t.Note("The SBOM of one: {}", shellJoin({"zelk", "regions", "supply-chain", "runtime-images", "sbom", outside(region.Name), "REPORT"}));
    });
}

void runSBOM(std::stop_token ctx, App& app, const SBOMOptions& o, const std::vector<std::string>& args) {
    // Checked before the region lookup, so a mistyped format ends without a request or an opened
    // output.
    if (o.format != "spdx-json" && o.format != "cyclonedx-json")
        throw usageErrorf("--format must be {} or {}", "spdx-json", "cyclonedx-json");
    auto [c, region] = radmRegion(ctx, app, args[0]);
    DownloadOut out(ctx, app, o.file);
    // The download writes through d.W into out, so out must live until the call returns; d.Bytes
    // is read afterwards for the progress line.
    api::Download d{.W = &out.w()};
    api::DownloadRuntimeImageSBOM(*c, ctx, region.ID, args[1], o.format, d);
    out.commit();
    if (!o.file.empty() && o.file != "-")
        app.Progress("SBOM ({}, {} bytes) written to {}.", o.format, d.Bytes, o.file);
}

}  // namespace

std::unique_ptr<cli::Command> newSupplyChainRuntimeImagesCmd(App& app) {
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "runtime-images [REGION]";
    cmd->Short = "Runtime images built in the region with their supply-chain reports";
    cmd->Args = cli::MaximumNArgs(1);
    cmd->Run = [&app](cli::Command& c, const std::vector<std::string>& args) {
        runRuntimeImages(c.Context(), app, args);
    };

    // One options object serves the flags, which write to it by raw pointer, and the handler,
    // whose shared_ptr keeps it alive.
    auto o = std::make_shared<SBOMOptions>();
    auto sbom = std::make_unique<cli::Command>();
    sbom->Use = "sbom REGION REPORT";
    sbom->Short = "Download the SBOM of a runtime image report";
    // runSBOM indexes args[0] and args[1] without a size check and relies on this.
    sbom->Args = cli::ExactArgs(2);
    sbom->Run = [&app, o](cli::Command& c, const std::vector<std::string>& args) { runSBOM(c.Context(), app, *o, args); };
    sbom->Flags().StringVar(&o->file, "file", "", "", "write the SBOM to this file (default: stdout)")
        .form = cli::ValueForm::Bytes;
    // The default is written here and in SBOMOptions; change both together.
    sbom->Flags().StringVar(&o->format, "format", "", "spdx-json", "spdx-json or cyclonedx-json");
    cmd->AddCommand(std::move(sbom));
    return cmd;
}

}  // namespace zelk::cmd
