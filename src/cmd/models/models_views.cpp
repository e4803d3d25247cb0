// The views several `zelk models` commands share: sizes, a model's origin and copies, the model
// detail, and the model service found by reference and its detail.
#include <fmt/format.h>

#include "api/client.hpp"
#include "api/lookups/lookups.hpp"
#include "api/models/models.hpp"
#include "api/models/services.hpp"
#include "cmd/app/app.hpp"
#include "cmd/models/models.hpp"
#include "cmd/helpers/helpers.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"
#include "util/numtext.hpp"

namespace zelk::cmd {

using output::Dash;
using output::Truncate;

// Formats models and model services for people: short texts for sizes, origins, copies and GPUs,
// and two detail views that use them. modelDetail fills a table it is given, while
// printModelService goes through the app's printer and hands it both the service and a table
// builder. Facts such as the license, image or GPU get a row only when present; others show a dash
// when empty. findModelService is a lookup whose result the commands act on or print.
std::string modelSize(int64_t n) {
    if (n <= 0) return "-";
    if (n < 1024) return fmt::format("{} B", n);
    int exp = 0;
    double unit = 1024;
    // q counts whole units, and a pass moves one unit up: 1572864 starts at 1536, takes one pass
    // and prints "1.5 MiB".
    for (int64_t q = n / 1024; q >= 1024; q /= 1024) {
        unit *= 1024;
        exp++;
    }
    // Even the largest int64_t takes only five passes, so exp stays within the six letters.
    return fmt::format("{:.1f} {}iB", static_cast<double>(n) / unit, "KMGTPE"[exp]);
}

std::string modelOrigin(const api::AIModel& m) { return m.HubID.empty() ? m.SourceRef : m.HubID; }

std::string modelSnapshotsLabel(const std::vector<api::ModelSnapshot>& snapshots) {
    if (snapshots.empty()) return "-";
    std::vector<std::string> parts;
    // The region's id stands in when its name is empty.
    for (const auto& s : snapshots) parts.push_back((s.RegionName.empty() ? s.RegionID : s.RegionName) + ":" + s.Status);
    return fmt::format("{}", fmt::join(parts, ", "));
}

void modelDetail(output::TableWriter& t, const api::AIModel& m) {
    t.KV("Name", m.Name);
    t.KV("ID", m.ID);
    t.KV("Source", m.Source);
    if (!m.HubID.empty()) {
        t.KV("Hub model", m.HubID);
        // With both values known, the pinned commit follows in brackets, as in "main (abc123)".
        t.KV("Revision", m.RevisionSHA.empty() ? m.Revision : m.Revision + " (" + m.RevisionSHA + ")");
    }
    if (!m.SourceRef.empty()) t.KV("Import", m.SourceRef);
    t.KV("Task", Dash(m.Task));
    t.KV("Library", Dash(m.Library));
    if (!m.License.empty()) t.KV("License", m.License);
    if (m.Gated) t.KV("Gated", "yes (the organization's Hugging Face token must have access)");
    t.KV("Size", modelSize(m.SizeBytes));
    if (m.Parameters > 0) t.KV("Parameters", std::to_string(m.Parameters.value));
    t.KV("Services", std::to_string(m.ServicesCount));
    // Returns before the header, so a model without copies shows no empty table.
    if (m.Snapshots.empty()) return;
    t.Header("REGION", "STATUS", "REVISION", "SIZE", "MESSAGE");
    for (const auto& s : m.Snapshots)
        t.Row(Dash(s.RegionName), s.Status, Truncate(s.Revision, 12), modelSize(s.SizeBytes),
              Dash(Truncate(s.Message, 60)));
}

namespace {

// A count of 2, type T and a minimum of 40000 give "2 × T (≥ 40000 MiB)"; a request with only a
// count prints just the number.
std::string gpuText(const api::GPURequest& g) {
    std::string out = std::to_string(g.Count);
    if (!g.Type.empty()) out += " × " + g.Type;
    if (g.MemoryMin > 0) out += fmt::format(" (≥ {} MiB)", g.MemoryMin);
    return out;
}

}  // namespace

std::pair<std::shared_ptr<api::Client>, api::ModelService> findModelService(std::stop_token ctx, App& app,
                                                                           const std::string& ref) {
    auto c = app.Client();
    auto s = api::FindModelService(*c, ctx, ref);
    // The pair shares ownership of the client, so the caller can make its next request with it
    // after this function has returned.
    return {c, std::move(s)};
}

void printModelService(App& app, const api::ModelService& s) {
    app.Printer().Print(s, [&](output::TableWriter& t) {
        t.KV("Name", s.Name);
        t.KV("ID", s.ID);
        t.KV("Model", Dash(s.ModelName()));
        t.KV("Region", Dash(s.RegionName));
        t.KV("Status", s.StatusMessage.empty() ? s.Status : s.Status + " (" + s.StatusMessage + ")");
        t.KV("Engine", fmt::format("{} on {}, {} mode, {} API", s.Engine, s.Device, s.Mode, Dash(s.API)));
        // GPU is optional and must be tested before it is dereferenced; the same holds for
        // Playground below.
        if (s.GPU) t.KV("GPU", gpuText(*s.GPU));
        t.KV("Resources", fmt::format("cpu {}, memory {} MiB, timeout {}s", Dash(s.CPU), s.MemoryMB, s.TimeoutSeconds));
        // A minimum of 0 and a maximum of 3 with scaling to zero print as "0-3, scales to zero".
        t.KV("Scale", fmt::format("{}-{}{}", s.MinScale, s.MaxScale, s.ScaleToZero ? ", scales to zero" : ""));
        if (!s.Image.empty()) t.KV("Image", s.Image);
        t.KV("URL", Dash(s.URL));
        if (!s.OpenAIBase.empty()) t.KV("OpenAI base", s.OpenAIBase);
        if (!s.ServedName.empty()) t.KV("Served name", s.ServedName);
        if (s.Playground) t.KV("Invoke", shellJoin({"zelk", "models", "invoke", outside(s.Name), "--path", outside(s.Playground->Path),
                                                 "--data", placeholder("'…'")}));
        t.KV("Bindings", std::to_string(s.BindingsCount));
    });
}

}  // namespace zelk::cmd
