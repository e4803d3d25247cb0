// What several `zelk runtimes` commands share: the detail view of a runtime, the table of
// region image builds, and region references resolved to ids.
#include <algorithm>

#include <fmt/format.h>

#include "api/client.hpp"
#include "api/lookups/lookups.hpp"
#include "api/runtimes/runtimes_catalog.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/scopes/project_view.hpp"
#include "cmd/runtimes/runtimes.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"
#include "util/text.hpp"
#include "util/words.hpp"

namespace zelk::cmd {

namespace {

// Where a catalog version's image comes from, as its manifest version says.
std::string versionSource(const api::RuntimeDetail& d, const api::RuntimeVersion& v) {
    if (!d.Manifest) return "image";
    const api::ManifestVersion* mv = d.Manifest->Version(v.Version);
    if (!mv) return "image";
    if (!mv->Dockerfile.empty()) return "dockerfile " + mv->Dockerfile;
    if (mv->Git) return "git " + mv->Git->URL;
    return "image";
}


}  // namespace

std::vector<std::string> regionIDs(std::stop_token ctx, const api::Client& c,
                                   const std::vector<std::string>& refs) {
    std::vector<std::string> ids;
    for (const auto& ref : refs) {
        size_t start = 0;
        while (start <= ref.size()) {
            size_t comma = ref.find(',', start);
            if (comma == std::string::npos) comma = ref.size();
            std::string part(util::trimSpace(std::string_view(ref).substr(start, comma - start)));
            if (!part.empty()) ids.push_back(api::FindRegion(c, ctx, part).ID);
            start = comma + 1;
        }
    }
    return ids;
}

void runtimeDetail(output::TableWriter& t, const api::RuntimeDetail& d) {
    const api::CatalogRuntime& r = d.Runtime;
    t.KV("Runtime", r.ID);
    t.KV("Name", r.Name);
    if (!r.Description.empty()) t.KV("Description", r.Description);
    t.KV("Kind", r.Kind());
    t.KV("Source", output::Dash(r.Source));
    if (!r.SourceName.empty())
        t.KV("Runtime source", r.SourcePath.empty() ? r.SourceName : r.SourceName + " (" + r.SourcePath + ")");
    if (r.Lifecycle) t.KV("Lifecycle", lifecycleLabel(&*r.Lifecycle));
    t.KV("Run mode", output::Dash(r.RunMode));
    if (!r.Wasm.empty()) t.KV("WebAssembly shim", r.Wasm);
    if (!r.RuntimeClass.empty()) t.KV("RuntimeClass", r.RuntimeClass);
    t.KV("Language", output::Dash(r.Language));
    t.KV("Extensions", joinOrDash(r.Extensions));
    if (r.Handler) t.KV("Handler", r.Handler->Filename + " (" + r.Handler->Function + ")");
    if (!r.DependencyFile.empty()) t.KV("Dependency file", r.DependencyFile);
    t.KV("Compiled", r.Compiled ? "yes" : "no");
    t.KV("Triggers", joinOrDash(r.Triggers));
    if (!r.Sandbox.empty()) t.KV("Sandbox", util::join(r.Sandbox, ", "));
    t.KV("Regions", r.Regions.empty() ? "all" : util::join(r.Regions, ", "));
    t.KV("Enabled", r.IsEnabled ? "yes" : "no");
    t.KV("Projects", std::to_string(r.ProjectsCount));
    if (d.Manifest && !d.Manifest->Run.Mode.empty() && !d.Manifest->Run.Command.empty()) {
        // The runtime's own command line in its container: its options are its own.
        PastedCommand command{};
        for (const auto& word : d.Manifest->Run.Command) command += outsideValue(word);
        t.KV("Command", shellJoin(command));
    }
    if (!d.Files.empty()) {
        std::vector<std::string> names;
        for (const auto& [name, _] : d.Files) names.push_back(name);
        std::sort(names.begin(), names.end());
        t.KV("Files", util::join(names, ", "));
    }
    t.Header("VERSION", "DEFAULT", "STATE", "EOL", "SUNSET", "SOURCE", "IMAGE");
    for (const auto& v : r.Versions) {
        t.Row(v.Version, yesOrBlank(v.IsDefault), output::Dash(r.State(&v)), output::Dash(v.EOLAt),
              output::Dash(v.SunsetAt), versionSource(d, v), v.Image.empty() ? "(built in the region)" : v.Image);
    }
}

void runtimeBuildsTable(output::TableWriter& t, const std::vector<api::RuntimeBuild>& builds) {
    t.Header("VERSION", "REGION", "STATUS", "IMAGE", "ERROR", "UPDATED");
    for (const auto& b : builds) {
        t.Row(b.Version, b.RegionName.empty() ? b.RegionID : b.RegionName, b.Status, output::Dash(b.Image),
              b.Error.empty() ? "-" : output::Truncate(b.Error, 60), output::Dash(b.UpdatedAt));
    }
    if (builds.empty()) t.Note("No region builds: the runtime's versions name their images.");
}

}  // namespace zelk::cmd
