// Cell texts of the workflow, run and event views, and the time bound of the run and event
// lists.
#include <algorithm>

#include <fmt/format.h>

#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/workflows/workflows.hpp"
#include "output/cells.hpp"
#include "util/gotext.hpp"
#include "util/timefmt.hpp"

namespace zelk::cmd {

// Turns workflow and run values into short cell texts, and turns the list flags into a time bound.
// The formatters keep no state and give absent values a fixed text, so table code can use their
// results directly. `wfListFrom` differs: it validates user input, throws usage errors and depends
// on the app's clock.
std::string wfTriggers(const std::vector<api::WorkflowTrigger>& triggers) {
    if (triggers.empty()) return "-";
    std::string out;
    for (size_t i = 0; i < triggers.size(); i++) out += (i ? "; " : "") + triggers[i].String();
    return out;
}

std::string wfCounts(const api::RunCounts& counts) {
    if (counts.empty()) return "-";
    std::string out;
    // Two completed runs and one failed run give "2 completed, 1 failed".
    for (const auto& [status, n] : counts) out += (out.empty() ? "" : ", ") + fmt::format("{} {}", n, status);
    return out;
}

std::string wfSyncSource(const std::string& source) {
    if (source == "sdk") return "the function (SDK)";
    if (source == "manifest") return "zelk.workflows.json";
    return output::Dash(source);
}

std::string wfStartedText(const api::WorkflowRun& r) {
    const std::string& when = r.StartedAt.empty() ? r.CreatedAt : r.StartedAt;
    return wfAge(when);
}

std::string wfDuration(std::optional<int64_t> ms) {
    if (!ms) return "-";
    if (*ms < 1000) return fmt::format("{}ms", *ms);
    // 1500 gives "1.5s" and 1000 gives "1.0s"; from 60000 on, the compact form below takes over.
    if (*ms < 60000) return fmt::format("{:.1f}s", static_cast<double>(*ms) / 1000.0);
    return output::Duration(util::saturatingDuration(*ms, std::chrono::milliseconds(1)));
}

std::string wfCompact(const std::optional<Json>& value) {
    if (!value || value->is_null()) return "";
    return api::jsonText(*value);
}

std::string wfListFrom(App& app, int64_t limit, const std::string& since, const std::string& from) {
    if (limit < 1 || limit > 100) throw usageError("--limit must be between 1 and 100");
    if (since.empty()) return from;
    Duration d{0};
    try {
        d = util::parseDuration(since);
    } catch (const std::exception&) {
        // Text that does not parse becomes zero, so it meets the same error below as a zero or
        // negative duration.
        d = Duration{0};
    }
    if (d <= Duration::zero()) throw usageErrorf("--since {} is not a duration such as 30m or 24h", util::quote(since));
    // At 12:00 a `--since` of 30m gives 11:30 as the lower bound. The cast returns the difference
    // to the system clock's own tick.
    return util::formatRFC3339Local(std::chrono::time_point_cast<std::chrono::system_clock::duration>(app.Now() - d));
}

}  // namespace zelk::cmd
