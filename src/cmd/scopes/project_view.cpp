/*
 * Turns project records into the short texts that commands show. Each label function makes one
 * cell and decides what stands for an absent value: a dash, a word, an empty string or nothing at
 * all. projectDetail puts most of them together into the key and value view of one project, and
 * some labels are built from smaller ones, so a change in wording can show in several places.
 * Nothing here sends a request or changes a record.
 */
#include "cmd/scopes/project_view.hpp"


#include <fmt/format.h>

#include "api/rollouts/rollouts.hpp"
#include "cmd/deploy_steps/deploy_version.hpp"
#include "cmd/helpers/helpers.hpp"
#include "output/cells.hpp"
#include "util/text.hpp"
#include "util/timefmt.hpp"
#include "projectfile/scale_schedule.hpp"
#include "util/words.hpp"

namespace zelk::cmd {

namespace {

std::optional<util::TimePoint> timeOf(const std::optional<api::Time>& t) {
    if (!t) return std::nullopt;
    return t->At;
}


// Takes its own copy, so the record the state came from keeps its underscores.
std::string underscoresToSpaces(std::string s) {
    for (char& c : s)
        if (c == '_') c = ' ';
    return s;
}

}  // namespace

// A caas project is known by its image, cut to 40 here while projectDetail shows it whole. For the
// others, trimming removes the joining space when the runtime or its version is empty, and a dash
// appears when both are.
std::string runtimeLabel(const api::Project& p) {
    if (p.ServiceType == "caas") return output::Truncate(output::Dash(p.Config.Image), 40);
    std::string rt(util::trimSpace(p.Runtime + " " + p.RuntimeVersion));
    return rt.empty() ? "-" : rt;
}

std::string regionLabel(const api::Project& p) {
    std::string out = output::Dash(p.RegionName());
    // The suffix counts the regions beyond one: three regions give +2, a single one gives no
    // suffix.
    if (p.Global && p.Global->Regions.size() > 1)
        out += fmt::format(" +{}", p.Global->Regions.size() - 1);
    return out;
}

std::string globalLabel(const api::Project& p) {
    // Without a global record there is nothing to count, so the text names the command to run
    // instead.
    if (!p.Global) return "yes (" + shellJoin({"zelk", "projects", "global", outside(p.Name)}) + ")";
    std::vector<std::string> names;
    size_t inDNS = 0;
    for (const auto& r : p.Global->Regions) {
        // The primary goes to the front wherever it stands in the list, and the others keep their
        // order: B, A (primary), C reads A (primary), B, C.
        if (r.Role == "primary") names.insert(names.begin(), r.RegionName + " (primary)");
        else names.push_back(r.RegionName);
        if (r.InDNS) inDNS++;
    }
    return fmt::format("{}, {}; {} of {} in DNS", output::Dash(p.Global->Mode), util::joinFromFirstText(names, ", "),
                       inDNS, p.Global->Regions.size());
}

std::string stopLabel(const api::ProjectStop& s) {
    std::string out;
    // The platform level is tested first, so a name in By is not shown for such a stop. An empty
    // name falls through to the plain organization wording.
    if (s.Level == "platform") out = "by the platform";
    else if (s.By && !s.By->Name.empty()) out = "by " + s.By->Name + " for the organization";
    else out = "by the organization";
    if (s.At) out += " " + output::Age(s.At->At) + " ago";
    if (!s.Reason.empty()) out += ": " + s.Reason;
    return out;
}

// Only queue and schedule have a detail worth adding; any other type is shown as it is.
std::string triggerLabel(const api::ProjectConfig& c) {
    std::string type = c.Trigger();
    if (type == "queue") return "queue " + c.QueueStream;
    if (type == "schedule") return "schedule " + c.Schedule;
    return type;
}

// Values that are not set are left out rather than shown as zero, and a dash remains when none is
// set.
std::string resourcesLabel(const api::ProjectConfig& c) {
    std::vector<std::string> parts;
    if (!c.CPU.empty()) parts.push_back("cpu " + c.CPU);
    if (c.MemoryMB) parts.push_back(fmt::format("{} MB", *c.MemoryMB));
    if (c.TimeoutSeconds) parts.push_back(fmt::format("timeout {}s", *c.TimeoutSeconds));
    return parts.empty() ? "-" : util::joinFromFirstText(parts, ", ");
}

std::string scaleLabel(const api::ProjectConfig& c) {
    // An unset minimum reads as 0 but an unset maximum as a dash, so an empty configuration gives
    // 0..- and a full one 1..20.
    std::string out = (c.MinScale ? std::to_string(*c.MinScale) : "0") + ".." +
                      (c.MaxScale ? std::to_string(*c.MaxScale) : "-");
    if (c.ScaleToZero && *c.ScaleToZero) out += ", scales to zero";
    if (!c.ScaleSchedule.empty()) out += ", min set by the timed warmer";
    return out;
}

std::string warmRowsLabel(const std::vector<api::ScaleScheduleRow>& rows) {
    return rows.empty() ? "off" : projectfile::ScaleScheduleLabel(rows) + " (organization time zone)";
}

std::string warmNowLabel(const std::optional<api::WarmScale>& w) {
    // Applied holding 0 is still reported, as "0 kept warm now"; only an unset one gives no text.
    // The text begins with a semicolon because it is appended to the schedule.
    if (!w || !w->Applied) return "";
    std::string out = fmt::format("; {} kept warm now", *w->Applied);
    if (w->AppliedAt) out += " (set " + output::Age(w->AppliedAt->At) + " ago)";
    return out;
}

// The two halves are independent, so a schedule that is off can still be followed by a count:
// "off; 2 kept warm now".
std::string warmLabel(const api::Project& p) {
    return warmRowsLabel(p.Config.ScaleSchedule) + warmNowLabel(p.WarmScale);
}

std::string patchStateLabel(const api::RuntimePatchState& s) {
    std::vector<std::string> parts;
    std::string state = underscoresToSpaces(s.State);
    if (!s.Level.empty()) state += " (" + s.Level + ")";
    parts.push_back(state);

    std::string current = api::Label(s.Current);
    std::string latest = api::Label(s.Latest);
    // The arrow needs both something pending and a label for the latest image. Failing that, the
    // current label stands alone, and "not deployed" is used only when there is no such label
    // either.
    if (!s.Pending.empty() && !latest.empty())
        parts.push_back((current.empty() ? "an older image" : current) + " → " + latest);
    else if (!current.empty())
        parts.push_back(current);
    else if (!s.Deployed)
        parts.push_back("not deployed");

    if (!s.DeadlineAt.empty()) parts.push_back("deadline " + patchTime(s.DeadlineAt));
    if (s.Pin) {
        std::string pin = "pinned to " + s.Pin->Label();
        // The two additions are independent, so a pin set by zelk that is no longer offered
        // carries both, in this order.
        if (!s.Pin->Available) pin += " (no longer offered: the next deploy uses the newest)";
        if (s.Pin->By == "zelk") pin += " by Zelk after a failed migration";
        parts.push_back(pin);
    }
    return util::joinFromFirstText(parts, ", ");
}

std::string patchTime(const std::string& stamp) {
    if (stamp.empty()) return "";
    auto t = util::parseRFC3339(stamp);
    // A stamp that cannot be parsed is shown as it came instead of being lost. A parsed one is in
    // local time without seconds: on a machine set to UTC, 2026-10-01T09:05:30Z becomes 2026-10-01
    // 09:05.
    if (!t) return stamp;
    auto c = util::localTime(*t);
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", c.Year, c.Month, c.Day, c.Hour, c.Minute);
}

std::string lifecycleLabel(const api::RuntimeLifecycle* l) {
    if (!l) return "";
    std::string out = l->State;
    // While active, only one date is shown and the sunset wins over the deprecation; a deprecated
    // runtime shows both. A state not listed here keeps its bare word.
    if (l->State == "active") {
        if (!l->SunsetAt.empty()) out += ", sunset " + l->SunsetAt;
        else if (!l->DeprecatedAt.empty()) out += ", deprecated from " + l->DeprecatedAt;
    } else if (l->State == "sunset") {
        if (!l->SunsetAt.empty()) out += " since " + l->SunsetAt;
    } else if (l->State == "orphaned") {
        out += " (left its source)";
        if (!l->SunsetAt.empty()) out += ", sunset " + l->SunsetAt;
    } else if (l->State == "deprecated") {
        if (!l->DeprecatedAt.empty()) out += " since " + l->DeprecatedAt;
        if (!l->SunsetAt.empty()) out += ", sunset " + l->SunsetAt;
    }
    // The replacement and the notice are added in every state, after any dates.
    if (!l->Replacement.empty()) out += ": use " + l->Replacement;
    if (!l->Notice.empty()) out += " (" + l->Notice + ")";
    return out;
}

void projectDetail(output::TableWriter& t, const api::Project& p) {
    const auto& c = p.Config;
    const bool caas = p.ServiceType == "caas";
    t.KV("Name", p.Name);
    t.KV("ID", p.ID);
    t.KV("Type", p.ServiceType);
    if (caas) {
        t.KV("Image", output::Dash(c.Image));
    } else {
        t.KV("Runtime", runtimeLabel(p));
        t.KV("Handler", output::Dash(c.Handler));
        if (!c.Filename.empty()) t.KV("File", c.Filename);
    }
    if (!p.RuntimeEOL.empty()) t.KV("Runtime EOL", p.RuntimeEOL);
    if (p.RuntimePatch) t.KV("Runtime patch", patchStateLabel(*p.RuntimePatch));
    t.KV("Region", output::Dash(p.RegionName()));
    // Placement alone is enough for the row, in which case globalLabel has no record and answers
    // with its "yes" form.
    if (p.Placement == "global" || p.Global) t.KV("Global", globalLabel(p));
    t.KV("URL", output::Dash(p.EndpointURL));
    if (p.Stopped) t.KV("Stopped", stopLabel(*p.Stopped));
    t.KV("Trigger", triggerLabel(c));
    t.KV("Resources", resourcesLabel(c));
    t.KV("Scale", scaleLabel(c));
    // A warmer without a schedule still gets its row when the server reports a warm state, so
    // containers kept warm are not hidden.
    if (!c.ScaleSchedule.empty() || p.WarmScale) t.KV("Timed warmer", warmLabel(p));
    // The direct strategy and an empty one get no row.
    if (!p.DeployStrategy.empty() && p.DeployStrategy != "direct")
        t.KV("Deploy strategy", api::StrategyLabel(p.DeployStrategy));
    if (p.LatestVersion)
        t.KV("Latest version",
             p.LatestVersion->Label + " (" + buildLabel(*p.LatestVersion) + ")");
    if (p.LatestDeployment) {
        std::string d = p.LatestDeployment->Status;
        // A deployment may come without a version or with an unlabelled one; then the status
        // stands alone.
        if (p.LatestDeployment->Version && !p.LatestDeployment->Version->Label.empty())
            d += " " + p.LatestDeployment->Version->Label;
        t.KV("Deployment", d);
    }
    if (!p.Description.empty()) t.KV("Description", p.Description);
    t.KV("Created", output::Age(timeOf(p.CreatedAt)) + " ago");
}

}  // namespace zelk::cmd
