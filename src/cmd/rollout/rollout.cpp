// `zelk rollout`: show, follow, promote, abort or roll back the rollout that a blue-green or
// canary deploy opens, and the table view of a rollout that other views reuse.
#include "cmd/rollout/rollout_view.hpp"

#include <functional>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "api/client.hpp"
#include "api/errors.hpp"
#include "api/projects/projects_types.hpp"
#include "api/rollouts/rollouts.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/commands.hpp"
#include "cmd/env_scope.hpp"
#include "cmd/errors.hpp"
#include "cmd/helpers.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"
#include "util/text.hpp"
#include "util/timefmt.hpp"

namespace zelk::cmd {

namespace {

constexpr size_t kReasonLimit = 500;
// --watch without --timeout: in effect until the rollout ends.
constexpr Duration kWatchForever = std::chrono::hours(8760);

// The persistent flags of the group, shared by every subcommand.
struct RolloutScope {
    std::shared_ptr<std::string> deploymentID = std::make_shared<std::string>();
    std::shared_ptr<std::string> env = std::make_shared<std::string>();
};

struct RolloutStatusOptions {
    bool watch = false;
    Duration timeout{0};
};

// The environment as labels and suggested commands show it: none for the project's own workload.
bool namedEnvironment(const std::string& env) { return !env.empty() && env != "production"; }

std::string underscoresToBlanks(std::string s) {
    for (char& c : s)
        if (c == '_') c = ' ';
    return s;
}

// Throws `cause` wrapped as "<cause>: <suffix>", the cause staying reachable.
template <class E>
[[noreturn]] void throwWithSuffix(const E& cause, const std::string& suffix) {
    try {
        throw cause;
    } catch (...) {
        std::throw_with_nested(Error(std::string(cause.what()) + ": " + suffix));
    }
}

// The project's (or environment's) newest rollout; an error when it has none.
api::Rollout projectRollout(std::stop_token ctx, const api::Client& c, const api::Project& p,
                            const std::string& env) {
    std::optional<api::Rollout> r;
    try {
        r = api::ProjectRolloutIn(c, ctx, p.ID, env);
    } catch (const std::exception& e) {
        if (is(e, api::ErrNotSupported)) rethrow_wrapped("rollouts");
        throw;
    }
    if (r) return std::move(*r);
    std::string ref = env.empty() ? p.Name : p.Name + " (" + env + ")";
    std::string hint = "zelk strategy set";
    if (namedEnvironment(env)) hint += " --env " + env;
    throwWithSuffix(api::NotFoundError("rollout of project", ref),
                    "deploys with the blue-green or canary strategy open one (" + hint + ")");
}

// Call inside a catch block: a 404 on a deployment's rollout means the deployment opened none.
[[noreturn]] void notRolloutDeployment(const std::exception& e, const std::string& deploymentID) {
    if (auto a = api::firstAPIError(e); a && a->StatusCode == 404)
        throwWithSuffix(api::NotFoundError("rollout of deployment", deploymentID),
                        "it is not the new deployment of a rollout");
    throw;
}

struct FoundRollout {
    std::shared_ptr<api::Client> client;
    api::Project project;
    api::Rollout rollout;
};

FoundRollout findRollout(std::stop_token ctx, App& app, const RolloutScope& scope) {
    auto [c, p] = app.Project(ctx);
    std::string env = environmentScope(ctx, *c, p, *scope.env);
    FoundRollout f{c, p, {}};
    if (!scope.deploymentID->empty()) {
        try {
            f.rollout = api::DeploymentRollout(*c, ctx, p.ID, *scope.deploymentID);
        } catch (const std::exception& e) {
            notRolloutDeployment(e, *scope.deploymentID);
        }
    } else {
        f.rollout = projectRollout(ctx, *c, p, env);
    }
    return f;
}

void printRollout(App& app, const api::Project& p, const api::Rollout& r) {
    app.Printer().Print(r, [&](output::TableWriter& t) { rolloutDetail(t, p, r); });
}

void runRolloutStatus(std::stop_token ctx, App& app, const RolloutScope& scope,
                      const RolloutStatusOptions& o) {
    FoundRollout f = findRollout(ctx, app, scope);
    std::exception_ptr waitErr;
    if (o.watch && f.rollout.Open) {
        api::WaitOptions wo =
            app.waitOptions(o.timeout > Duration::zero() ? o.timeout : kWatchForever, "Rollout");
        std::optional<api::Rollout> last;
        try {
            f.rollout = api::WaitRollout(*f.client, ctx, f.project.ID, f.rollout.DeploymentID, wo, &last);
        } catch (...) {
            // Kept, Ctrl+C included: an interrupted watch must not pass for a decided rollout.
            waitErr = std::current_exception();
            if (last) f.rollout = std::move(*last);
        }
    }
    try {
        printRollout(app, f.project, f.rollout);
    } catch (...) {
        if (!waitErr) throw;
    }
    if (waitErr) std::rethrow_exception(waitErr);
}

using RolloutActionFunc =
    std::function<api::Rollout(const api::Client&, const api::Project&, const std::string& deploymentID)>;

// The shared road of promote, abort and rollback. `message` holds one {} for the label.
void rolloutAction(std::stop_token ctx, App& app, const RolloutScope& scope, const char* message,
                   const RolloutActionFunc& action) {
    auto [c, p] = app.Project(ctx);
    std::string env = environmentScope(ctx, *c, p, *scope.env);
    const bool given = !scope.deploymentID->empty();
    std::string deploymentID = given ? *scope.deploymentID : projectRollout(ctx, *c, p, env).DeploymentID;
    api::Rollout r;
    try {
        r = action(*c, p, deploymentID);
    } catch (const std::exception& e) {
        if (given) notRolloutDeployment(e, deploymentID);
        throw;
    }
    std::string label = p.Name;
    if (namedEnvironment(r.Environment)) label += " (" + r.Environment + ")";
    app.Progress("{}", fmt::format(fmt::runtime(message), label));
    printRollout(app, p, r);
}

std::string withDeployment(const std::string& deploymentID, const std::string& revision) {
    if (deploymentID.empty()) return "-";
    std::string s = "deployment " + deploymentID;
    if (!revision.empty()) s += " (revision " + revision + ")";
    return s;
}

// Go's %g-like shortest form: 5, 2.5, 0.25.
std::string shortest(double v) { return fmt::format("{}", v); }

const char* kRolloutLong =
    "A deploy with the blue-green or canary strategy (zelk strategy) opens a rollout while a\n"
    "deployment serves the project: the new revision starts next to the live one with a test URL\n"
    "and takes the traffic on promotion (blue-green) or step by step (canary). These commands act\n"
    "on the project's newest rollout, or on the rollout of --deployment. Each environment rolls\n"
    "out on its own with its own strategy; --env acts on the newest rollout of that environment.\n"
    "\n"
    "promote promotes a blue-green rollout that waits for promotion or for its health checks, or a\n"
    "canary at any step; after a blue-green promotion the previous revision stays warm for\n"
    "keep_previous_minutes. abort keeps the traffic on the revision that served before (a canary's\n"
    "share goes back to it), shuts the new deployment down and keeps --reason in the rollout's\n"
    "history. rollback applies to a promoted blue-green rollout while the previous revision is kept\n"
    "warm (until keep_until): it gets all the traffic again and the new deployment shuts down; once\n"
    "the previous revision is released, deploy an earlier version with zelk rollback VERSION\n"
    "instead.";

}  // namespace

std::string projectArg(const api::Project& project) {
    if (project.Name.find_first_of(" \t'\"") == std::string::npos) return project.Name;
    if (!project.Slug.empty()) return project.Slug;
    return util::quote(project.Name);
}

std::string rolloutStatusLabel(const api::Rollout& r) { return underscoresToBlanks(r.Status); }

std::string trafficLabel(const api::Rollout& r) {
    return fmt::format("{} % on the new revision, {} % on the previous one", r.Traffic.Candidate,
                       r.Traffic.Stable);
}

std::string rolloutWhen(const std::string& text) {
    auto t = util::parseRFC3339(text);
    if (!t) return output::Dash(text);
    auto now = std::chrono::system_clock::now();
    if (*t <= now) return output::Age(*t) + " ago";
    return "in " + output::Duration(std::chrono::duration_cast<Duration>(*t - now));
}

std::string stepLabel(const api::RolloutStep& s) {
    std::string out = fmt::format("{} of {} at {} %", s.Index + 1, s.Count, s.Percent);
    if (!s.EndsAt.empty()) {
        if (s.NextPercent) out += fmt::format(", {} % {}", *s.NextPercent, rolloutWhen(s.EndsAt));
        else out += ", promotion " + rolloutWhen(s.EndsAt);
    }
    return out;
}

std::string healthLabel(const api::RolloutHealth& h) {
    std::string out = fmt::format("{} of {} passed on {}", h.Passes, h.Required, h.Path);
    if (!h.LastError.empty()) out += " (last error: " + h.LastError + ")";
    else if (h.LastStatus) out += fmt::format(" (last answer {})", *h.LastStatus);
    if (!h.DeadlineAt.empty()) out += ", deadline " + rolloutWhen(h.DeadlineAt);
    return out;
}

std::string metricsLabel(const api::RolloutMetrics& m) {
    std::string source = m.Source;
    if (source.empty() && m.Tracing && !m.MeasuredAt.empty() && m.Revision.empty()) source = "span_metrics";
    if (source.empty()) {
        if (m.MeasuredAt.empty()) return "not measured yet in this step";
        return "no requests of the new revision measured: the canary moves on time only";
    }
    std::string rate = m.ErrorRate ? fmt::format("{:.1f} %", m.ErrorRate->value) : "-";
    std::string rateLimit = m.ErrorRateThreshold
                                ? " (limit " + shortest(m.ErrorRateThreshold->value) + " %)"
                                : std::string(" (not checked)");
    std::string p95 = m.P95Ms ? fmt::format("{:.0f} ms", m.P95Ms->value) : "-";
    std::string p95Limit = m.P95ThresholdMs ? " (limit " + shortest(m.P95ThresholdMs->value) + " ms)"
                                            : std::string(" (not checked)");
    return fmt::format("error rate {}{}, p95 {}{}, {} requests in {} min of the new revision ({})", rate,
                       rateLimit, p95, p95Limit, m.Volume, shortest(m.WindowMinutes.value),
                       source == "knative" ? "Knative request metrics" : "span metrics");
}

void rolloutKVs(output::TableWriter& t, const api::Rollout& r) {
    if (!r.TestURL.empty()) t.KV("Test URL", r.TestURL);
    if (!r.PreviousURL.empty()) t.KV("Previous URL", r.PreviousURL);
    if (r.Step && r.Open) t.KV("Step", stepLabel(*r.Step));
    if (r.Health && r.Open) t.KV("Health checks", healthLabel(*r.Health));
    if (r.Metrics) t.KV("Metrics", metricsLabel(*r.Metrics));
    if (r.Status == "promoted" && !r.KeepUntil.empty() && r.ReleasedAt.empty())
        t.KV("Previous released", rolloutWhen(r.KeepUntil));
}

void rolloutNextNotes(output::TableWriter& t, const api::Project& project, const api::Rollout& r) {
    std::string s = " -p " + projectArg(project);
    if (namedEnvironment(r.Environment)) s += " --env " + r.Environment;
    if (r.Status == "pending") {
        t.Note("The new revision is starting: `zelk rollout status{} --watch` follows the rollout.", s);
    } else if (r.Status == "waiting_promotion") {
        t.Note("Check the new revision at its test URL, then `zelk rollout promote{}` gives it all the "
               "traffic; `zelk rollout abort{}` stops the rollout.",
               s, s);
    } else if (r.Status == "progressing" && r.Strategy == "canary") {
        t.Note("The canary moves on by itself: `zelk rollout status{} --watch` follows it, `zelk rollout "
               "promote{}` gives it all the traffic now, `zelk rollout abort{}` stops it.",
               s, s, s);
    } else if (r.Status == "progressing") {
        t.Note("It is promoted once the health checks pass: `zelk rollout status{} --watch` follows it, "
               "`zelk rollout promote{}` promotes it now, `zelk rollout abort{}` stops it.",
               s, s, s);
    } else if (r.Can.Rollback) {
        t.Note("The previous revision stays warm (released {}): `zelk rollout rollback{}` gives it the "
               "traffic back.",
               rolloutWhen(r.KeepUntil), s);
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
    if (!r.Events.empty()) {
        t.Header("AGE", "EVENT", "TRAFFIC", "BY", "MESSAGE");
        for (const auto& ev : r.Events)
            t.Row(gitAge(ev.At), ev.Type, fmt::format("{} %", ev.Traffic), output::Dash(ev.Actor),
                  output::Truncate(ev.Message, 80));
    }
    rolloutNextNotes(t, project, r);
}

void deployRolloutDetail(output::TableWriter& t, const api::Project* project, const std::string& url,
                         const api::Rollout& r) {
    t.KV("Rollout", api::StrategyLabel(r.Strategy) + ", " + rolloutStatusLabel(r));
    t.KV("Traffic", trafficLabel(r));
    rolloutKVs(t, r);
    if (!url.empty()) t.KV("URL", url);
    if (!r.Reason.empty()) t.KV("Reason", r.Reason);
    if (project) rolloutNextNotes(t, *project, r);
}

std::unique_ptr<cli::Command> newRolloutCmd(App& app) {
    RolloutScope scope;

    auto group = std::make_unique<cli::Command>();
    group->Use = "rollout";
    group->Aliases = {"rollouts"};
    group->Short = "Follow, promote, abort or roll back the blue-green or canary rollout of a deploy";
    group->Long = kRolloutLong;
    group->Args = cli::NoArgs();
    group->PersistentFlags().StringVar(scope.deploymentID.get(), "deployment", "", "",
                                       "the rollout of this deployment id (default: the project's newest rollout)");
    group->PersistentFlags().StringVar(scope.env.get(), "env", "", "",
                                       "the newest rollout of this environment of the project (zelk environments) "
                                       "instead of its own workload's");
    group->Run = [&app, scope](cli::Command& cmd, const std::vector<std::string>&) {
        runRolloutStatus(cmd.Context(), app, scope, RolloutStatusOptions{});
    };

    auto so = std::make_shared<RolloutStatusOptions>();
    auto status = std::make_unique<cli::Command>();
    status->Use = "status";
    status->Short = "Show the rollout: status, traffic split, test URL, step, health checks, metrics and history";
    status->Args = cli::NoArgs();
    status->Flags().BoolVar(&so->watch, "watch", "w", false,
                            "follow an open rollout until it ends (exit code 6 unless it is promoted)");
    status->Flags().DurationVar(&so->timeout, "timeout", "", Duration{0},
                                "how long --watch waits (default: until the rollout ends)");
    status->Run = [&app, scope, so](cli::Command& cmd, const std::vector<std::string>&) {
        runRolloutStatus(cmd.Context(), app, scope, *so);
    };
    group->AddCommand(std::move(status));

    auto promote = std::make_unique<cli::Command>();
    promote->Use = "promote";
    promote->Short = "Give the new revision of the rollout all the traffic now";
    promote->Args = cli::NoArgs();
    promote->Run = [&app, scope](cli::Command& cmd, const std::vector<std::string>&) {
        auto ctx = cmd.Context();
        rolloutAction(ctx, app, scope, "Promoted: the new revision of {} has all the traffic.",
                      [ctx](const api::Client& c, const api::Project& p, const std::string& dep) {
                          return api::PromoteRollout(c, ctx, p.ID, dep);
                      });
    };
    group->AddCommand(std::move(promote));

    auto reason = std::make_shared<std::string>();
    auto abort = std::make_unique<cli::Command>();
    abort->Use = "abort";
    abort->Short = "Stop an open rollout: the traffic stays on (or goes back to) the previous revision";
    abort->Args = cli::NoArgs();
    abort->Flags().StringVar(reason.get(), "reason", "", "", "why the rollout is stopped (up to 500 characters)");
    abort->Run = [&app, scope, reason](cli::Command& cmd, const std::vector<std::string>&) {
        if (size_t n = util::runeCount(*reason); n > kReasonLimit)
            throw usageErrorf("--reason is {} characters long; the limit is {}", n, kReasonLimit);
        auto ctx = cmd.Context();
        rolloutAction(ctx, app, scope, "Rollout of {} aborted: the traffic stays on the previous revision.",
                      [ctx, reason](const api::Client& c, const api::Project& p, const std::string& dep) {
                          return api::AbortRollout(c, ctx, p.ID, dep, *reason);
                      });
    };
    group->AddCommand(std::move(abort));

    auto rollback = std::make_unique<cli::Command>();
    rollback->Use = "rollback";
    rollback->Short = "Give a promoted rollout's previous revision the traffic back while it is kept warm";
    rollback->Args = cli::NoArgs();
    rollback->Run = [&app, scope](cli::Command& cmd, const std::vector<std::string>&) {
        auto ctx = cmd.Context();
        rolloutAction(ctx, app, scope, "Rolled back: the previous revision of {} has the traffic again.",
                      [ctx](const api::Client& c, const api::Project& p, const std::string& dep) {
                          return api::RollbackRollout(c, ctx, p.ID, dep);
                      });
    };
    group->AddCommand(std::move(rollback));
    return group;
}

}  // namespace zelk::cmd
