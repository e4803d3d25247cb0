// The table view of a blue-green or canary rollout that `zelk rollout`, the deploy result and
// the status view print: the key/value lines, the history table and the note on the next command.
#include "cmd/rollout/rollout_view.hpp"

#include <fmt/format.h>

#include "api/projects/projects_types.hpp"
#include "api/rollouts/rollouts.hpp"
#include "cmd/helpers/helpers.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"
#include "util/text.hpp"
#include "util/timefmt.hpp"

namespace zelk::cmd {

namespace {

// Turns a rollout into text: small label functions each make one value, rolloutKVs writes the
// lines common to both views, and rolloutNextNotes suggests the next command. rolloutDetail adds
// the project, the deployments and the history for the full view, while deployRolloutDetail is the
// short form that goes with a deploy. Optional or empty fields mostly drop their line, so a view
// shows just what the API reported.
std::string underscoresToBlanks(std::string s) {
    for (char& c : s)
        if (c == '_') c = ' ';
    return s;
}

// Gives "deployment d1 (revision r2)", leaves the brackets out without a revision, and gives "-"
// without a deployment id even if a revision is known.
std::string withDeployment(const std::string& deploymentID, const std::string& revision) {
    if (deploymentID.empty()) return "-";
    std::string s = "deployment " + deploymentID;
    if (!revision.empty()) s += " (revision " + revision + ")";
    return s;
}

// Go's %g-like shortest form: 5, 2.5, 0.25.
std::string shortest(double v) { return fmt::format("{}", v); }

}  // namespace

// An empty name and "production" are treated alike, so neither gets a label of its own or an --env
// in a suggested command.
bool namedEnvironment(const std::string& env) { return !env.empty() && env != "production"; }

PastedCommand rolloutCommand(const api::Project& project, const std::string& env, const char* verb,
                             std::initializer_list<CommandWord> after) {
    // The name is used when it can be pasted unchanged. When quoting would alter it, the slug
    // takes its place, and a project without a slug falls back to the quoted name.
    const bool plain = PastedCommand{outside(project.Name)}.text() == project.Name;
    PastedCommand command{"zelk", "rollout", own(verb), "-p",
                          outside(plain || project.Slug.empty() ? project.Name : project.Slug)};
    if (namedEnvironment(env)) {
        command += "--env";
        command += outside(env);
    }
    // Extra words go last, as in zelk rollout status -p shop --env staging --watch.
    for (const auto& w : after) command += w;
    return command;
}

std::string rolloutStatusLabel(const api::Rollout& r) { return underscoresToBlanks(r.Status); }

std::string trafficLabel(const api::Rollout& r) {
    return fmt::format("{} % on the new revision, {} % on the previous one", r.Traffic.Candidate,
                       r.Traffic.Stable);
}

// Words a time relative to now: "... ago" for the past or this moment, "in ..." for the future.
// Text that is not a valid time, the empty one included, goes through Dash instead of failing.
std::string rolloutWhen(const std::string& text) {
    auto t = util::parseRFC3339(text);
    if (!t) return output::Dash(text);
    auto now = std::chrono::system_clock::now();
    if (*t <= now) return output::Age(*t) + " ago";
    return "in " + output::Duration(std::chrono::duration_cast<Duration>(*t - now));
}

std::string stepLabel(const api::RolloutStep& s) {
    // Index counts from zero: Index 1, Count 4 and Percent 25 give "2 of 4 at 25 %".
    std::string out = fmt::format("{} of {} at {} %", s.Index + 1, s.Count, s.Percent);
    if (!s.EndsAt.empty()) {
        // With a next share of 50 the text goes on ", 50 % in ...". Without one this is the last
        // step, and its end is announced as the promotion.
        if (s.NextPercent) out += fmt::format(", {} % {}", *s.NextPercent, rolloutWhen(s.EndsAt));
        else out += ", promotion " + rolloutWhen(s.EndsAt);
    }
    return out;
}

std::string healthLabel(const api::RolloutHealth& h) {
    std::string out = fmt::format("{} of {} passed on {}", h.Passes, h.Required, h.Path);
    // An error hides the last status code; only one of the two is shown.
    if (!h.LastError.empty()) out += " (last error: " + h.LastError + ")";
    else if (h.LastStatus) out += fmt::format(" (last answer {})", *h.LastStatus);
    if (!h.DeadlineAt.empty()) out += ", deadline " + rolloutWhen(h.DeadlineAt);
    return out;
}

std::string metricsLabel(const api::RolloutMetrics& m) {
    std::string source = m.Source;
    // An answer may lack a source. If tracing is on, a time is present and no revision is named,
    // the figures are taken as span metrics; otherwise the source stays empty for the next test.
    if (source.empty() && m.Tracing && !m.MeasuredAt.empty() && m.Revision.empty()) source = "span_metrics";
    if (source.empty()) {
        // Still without a source, the time decides: none means no measurement has been made, one
        // means it found no requests to judge by.
        if (m.MeasuredAt.empty()) return "not measured yet in this step";
        return "no requests of the new revision measured: the canary moves on time only";
    }
    std::string rate = m.ErrorRate ? fmt::format("{:.1f} %", m.ErrorRate->value) : "-";
    // A missing limit reads "(not checked)", but a limit of 0 is still a limit and prints as
    // "(limit 0 %)". The same holds for the p95 limit below.
    std::string rateLimit = m.ErrorRateThreshold
                                ? " (limit " + shortest(m.ErrorRateThreshold->value) + " %)"
                                : std::string(" (not checked)");
    std::string p95 = m.P95Ms ? fmt::format("{:.0f} ms", m.P95Ms->value) : "-";
    std::string p95Limit = m.P95ThresholdMs ? " (limit " + shortest(m.P95ThresholdMs->value) + " ms)"
                                            : std::string(" (not checked)");
    // An example is "error rate 0.4 % (limit 5 %), p95 120 ms (not checked), 300 requests in 5 min
    // ...". Every source other than "knative" is printed as span metrics.
    return fmt::format("error rate {}{}, p95 {}{}, {} requests in {} min of the new revision ({})", rate,
                       rateLimit, p95, p95Limit, m.Volume, shortest(m.WindowMinutes.value),
                       source == "knative" ? "Knative request metrics" : "span metrics");
}

void rolloutKVs(output::TableWriter& t, const api::Rollout& r) {
    if (!r.TestURL.empty()) t.KV("Test URL", r.TestURL);
    if (!r.PreviousURL.empty()) t.KV("Previous URL", r.PreviousURL);
    // Step and health lines describe work in progress, so they vanish once the rollout is closed;
    // the metrics line below stays.
    if (r.Step && r.Open) t.KV("Step", stepLabel(*r.Step));
    if (r.Health && r.Open) t.KV("Health checks", healthLabel(*r.Health));
    if (r.Metrics) t.KV("Metrics", metricsLabel(*r.Metrics));
    // Shown only while the previous revision is still kept: promoted, with an end time, and
    // without a release time.
    if (r.Status == "promoted" && !r.KeepUntil.empty() && r.ReleasedAt.empty())
        t.KV("Previous released", rolloutWhen(r.KeepUntil));
}

// Picks at most one note. The status tests come first, so the rollback hint appears only in a
// state that none of them covers, and a finished rollout that cannot go back gets no note.
void rolloutNextNotes(output::TableWriter& t, const api::Project& project, const api::Rollout& r) {
    // Builds each command for this project and the rollout's own environment, so that it can be
    // pasted as it stands.
    auto command = [&](const char* verb, std::initializer_list<CommandWord> after = {}) {
        return shellJoinQuoted(rolloutCommand(project, r.Environment, verb, after));
    };
    if (r.Status == "pending") {
        t.Note("The new revision is starting: {} follows the rollout.", command("status", {"--watch"}));
    } else if (r.Status == "waiting_promotion") {
        t.Note("Check the new revision at its test URL, then {} gives it all the traffic; {} stops the rollout.",
               command("promote"), command("abort"));
    } else if (r.Status == "progressing" && r.Strategy == "canary") {
        t.Note("The canary moves on by itself: {} follows it, {} gives it all the traffic now, {} stops it.",
               command("status", {"--watch"}), command("promote"), command("abort"));
    } else if (r.Status == "progressing") {
        // Reached by "progressing" with any strategy but canary, because the branch above has
        // taken the canary. Swapping the two would give canaries the wrong advice.
        t.Note("It is promoted once the health checks pass: {} follows it, {} promotes it now, {} stops it.",
               command("status", {"--watch"}), command("promote"), command("abort"));
    } else if (r.Can.Rollback) {
        t.Note("The previous revision stays warm (released {}): {} gives it the traffic back.",
               rolloutWhen(r.KeepUntil), command("rollback"));
    }
}

void rolloutDetail(output::TableWriter& t, const api::Project& project, const api::Rollout& r) {
    t.KV("Project", project.Name);
    if (namedEnvironment(r.Environment)) t.KV("Environment", r.Environment);
    t.KV("Rollout", r.ID + " (" + api::StrategyLabel(r.Strategy) + ")");
    t.KV("Status", rolloutStatusLabel(r));
    t.KV("Traffic", trafficLabel(r));
    t.KV("New", withDeployment(r.DeploymentID, r.Revision));
    t.KV("Previous", withDeployment(r.StableDeploymentID, r.StableRevision));
    rolloutKVs(t, r);
    if (!r.Reason.empty()) t.KV("Reason", r.Reason);
    std::string started = gitAge(r.CreatedAt) + " ago";
    if (!r.CreatedBy.empty()) started += " by " + r.CreatedBy;
    t.KV("Started", started);
    // Without events the header is left out too, so no empty table appears.
    if (!r.Events.empty()) {
        t.Header("AGE", "EVENT", "TRAFFIC", "BY", "MESSAGE");
        for (const auto& ev : r.Events)
            t.Row(gitAge(ev.At), ev.Type, fmt::format("{} %", ev.Traffic), output::Dash(ev.Actor),
                  output::Truncate(ev.Message, 80));
    }
    rolloutNextNotes(t, project, r);
}

// Used where the URL matters more than the history. project may be null: the notes are then left
// out, because their commands need its name or slug.
void deployRolloutDetail(output::TableWriter& t, const api::Project* project, const std::string& url,
                         const api::Rollout& r) {
    t.KV("Rollout", api::StrategyLabel(r.Strategy) + ", " + rolloutStatusLabel(r));
    t.KV("Traffic", trafficLabel(r));
    rolloutKVs(t, r);
    if (!url.empty()) t.KV("URL", url);
    if (!r.Reason.empty()) t.KV("Reason", r.Reason);
    if (project) rolloutNextNotes(t, *project, r);
}

}  // namespace zelk::cmd
