// `zelk strategy`: show and change how a project (or one of its environments) deploys, direct,
// blue-green or canary with their options, and let an environment follow the project again.
#include "cmd/strategy/strategy.hpp"

#include <cctype>
#include <charconv>
#include <cmath>
#include <memory>
#include <optional>
#include <string_view>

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
#include "projectfile/deploy_section.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace {

struct StrategySetOptions {
    bool autoPromote = false;
    std::string healthPath;
    int64_t healthChecks = 3;
    std::string keepPrevious;
    std::string steps;
    std::string interval;
    std::string maxErrorRate;
    std::string maxP95;
    std::string env;
    cli::GivenFlags given;
};

using util::trimmed;

// One trailing "%" removed, then trimmed again.
std::string withoutPercent(std::string_view s) {
    std::string t = trimmed(s);
    if (!t.empty() && t.back() == '%') t.pop_back();
    return trimmed(t);
}

// A whole decimal number with an optional sign, as the whole text.
std::optional<int64_t> wholeNumber(std::string_view s) {
    if (!s.empty() && s[0] == '+') {
        s.remove_prefix(1);
        if (!s.empty() && s[0] == '-') return std::nullopt;
    }
    int64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// A duration that is a whole number of `unit`, counted in that unit.
template <class Unit>
std::optional<int64_t> wholeDuration(const std::string& s) {
    Duration d;
    try {
        d = util::parseDuration(s);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (d % Unit(1) != Duration::zero()) return std::nullopt;
    return std::chrono::duration_cast<Unit>(d).count();
}

// The project's settings, or an environment's: a server without strategies says so.
template <class F>
api::DeployStrategy strategyCall(F&& f) {
    try {
        return f();
    } catch (const std::exception& e) {
        if (is(e, api::ErrNotSupported)) rethrow_wrapped("deploy strategies");
        throw;
    }
}

void printStrategy(App& app, const api::Project& p, const api::DeployStrategy& s) {
    app.Printer().Print(s, [&](output::TableWriter& t) { strategyDetail(t, p, s); });
}

void runStrategyShow(std::stop_token ctx, App& app, const std::string& envFlag) {
    auto [c, p] = app.Project(ctx);
    std::string env = environmentScope(ctx, *c, p, envFlag);
    auto s = strategyCall([&] { return api::GetDeployStrategyIn(*c, ctx, p.ID, env); });
    printStrategy(app, p, s);
}

void runStrategySet(std::stop_token ctx, App& app, const StrategySetOptions& o,
                    const std::vector<std::string>& args) {
    api::DeployStrategyInput in;
    if (!args.empty()) {
        auto [canon, known] = projectfile::NormalizeStrategy(args[0]);
        if (!known)
            throw usageErrorf("{} is not a deploy strategy (direct, blue-green or canary)", util::quote(args[0]));
        in.Strategy = canon;
    }

    api::BlueGreenInput bg;
    if (o.given.Has("auto-promote")) bg.AutoPromote = o.autoPromote;
    if (o.given.Has("health-path")) {
        std::string path = trimmed(o.healthPath);
        if (offValue(path)) {
            bg.HealthPath = api::Nullable<std::string>::MakeNull();
        } else {
            try {
                projectfile::ValidateHealthPath(path);
            } catch (const std::exception& e) {
                throw usageErrorf("--health-path {}", e.what());
            }
            bg.HealthPath = api::Nullable<std::string>::Of(path);
        }
    }
    if (o.given.Has("health-checks")) {
        if (o.healthChecks < 1 || o.healthChecks > 20) throw usageError("--health-checks must be between 1 and 20");
        bg.HealthChecks = o.healthChecks;
    }
    if (o.given.Has("keep-previous")) bg.KeepPreviousMinutes = parseMinutes("--keep-previous", o.keepPrevious, 0, 1440);
    if (bg.AutoPromote || bg.HealthPath || bg.HealthChecks || bg.KeepPreviousMinutes) in.BlueGreen = bg;

    api::CanaryInput canary;
    bool canaryGiven = false;
    if (o.given.Has("steps")) {
        canary.Steps = parseSteps(o.steps);
        canaryGiven = true;
    }
    if (o.given.Has("interval")) {
        canary.IntervalMinutes = parseMinutes("--interval", o.interval, 1, 1440);
        canaryGiven = true;
    }
    if (o.given.Has("max-error-rate")) {
        canary.ErrorRateThreshold = parseErrorRate(o.maxErrorRate);
        canaryGiven = true;
    }
    if (o.given.Has("max-p95")) {
        canary.P95ThresholdMs = parseP95(o.maxP95);
        canaryGiven = true;
    }
    if (canaryGiven) in.Canary = canary;

    if (in.Strategy.empty() && !in.BlueGreen && !in.Canary)
        throw usageError("give a strategy (direct, blue-green or canary) or an option to change (see zelk strategy set --help)");

    auto [c, p] = app.Project(ctx);
    std::string env = environmentScope(ctx, *c, p, o.env);
    if (env == "production") env.clear();  // the project's own settings
    in.Environment = env;
    auto s = strategyCall([&] { return api::UpdateDeployStrategy(*c, ctx, p.ID, in); });
    std::string label = env.empty() ? p.Name : p.Name + " (" + env + ")";
    app.Progress("Deploy strategy of {} saved: {}.", label, api::StrategyLabel(s.Settings.Strategy));
    printStrategy(app, p, s);
}

void runStrategyReset(std::stop_token ctx, App& app, const std::string& envFlag) {
    if (envFlag.empty())
        throw usageError(
            "name the environment: --env NAME (the project's own settings are changed with zelk strategy set)");
    auto [c, p] = app.Project(ctx);
    std::string env = environmentScope(ctx, *c, p, envFlag);
    if (env == "production")
        throw usageError("production is the project's own workload: its settings are the project's (zelk strategy set)");
    auto s = strategyCall([&] { return api::ResetDeployStrategy(*c, ctx, p.ID, env); });
    app.Progress("{} ({}) deploys with the project's settings again: {}.", p.Name, env,
                 api::StrategyLabel(s.Settings.Strategy));
    printStrategy(app, p, s);
}

const char* kStrategyLong =
    "How the project deploys:\n"
    "  direct      the new revision replaces the live one once it is ready (the default)\n"
    "  blue-green  the new revision starts next to the live one with a test URL and takes all the\n"
    "              traffic on promotion (manual, or automatic after health checks); the previous\n"
    "              revision stays warm for an instant rollback\n"
    "  canary      the traffic moves to the new revision step by step and rolls back when the new\n"
    "              revision's error rate or p95 latency exceeds its limit (its span metrics with\n"
    "              tracing, else Knative's request metrics of the revision; without either the\n"
    "              canary moves on time only)\n"
    "\n"
    "Strategies apply to http and workflow triggers. zelk.yaml sets the same in its deploy:\n"
    "section. Each environment deploys with the project's settings unless it sets its own: --env\n"
    "shows or changes those of one environment, and zelk strategy reset --env goes back to the\n"
    "project's.";

const char* kStrategySetLong =
    "Choose the deploy strategy and change its options. What is not given keeps its value.\n"
    "Durations take minutes (15) or a duration (15m, 1h); --max-p95 takes milliseconds (800) or a\n"
    "duration (800ms, 1.5s). off clears --health-path, --max-error-rate and --max-p95.\n"
    "With --env, what is given becomes the environment's own over the project's settings, while\n"
    "the rest keeps following the project.";

const char* kStrategyResetLong =
    "Let an environment deploy with the project's settings again: its deploys (and the promotions\n"
    "into it) roll out with the project's strategy and options.";

}  // namespace

std::string strategyFlag(const std::string& value) {
    if (util::trimSpace(value).empty()) return "";
    auto [canon, known] = projectfile::NormalizeStrategy(value);
    if (!known)
        throw usageErrorf("--strategy {} is not a deploy strategy (direct, blue-green or canary)", util::quote(value));
    return canon;
}

bool offValue(const std::string& text) {
    std::string s = trimmed(text);
    for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s.empty() || s == "off" || s == "none" || s == "null";
}

int64_t parseMinutes(const std::string& flag, const std::string& text, int64_t lowest, int64_t highest) {
    std::string s = trimmed(text);
    std::optional<int64_t> minutes = wholeNumber(s);
    if (!minutes) minutes = wholeDuration<std::chrono::minutes>(s);
    if (!minutes)
        throw usageErrorf("{} {} is not minutes or a duration of whole minutes such as 15m", flag, util::quote(s));
    if (*minutes < lowest || *minutes > highest)
        throw usageErrorf("{} must be between {} and {} minutes", flag, lowest, highest);
    return *minutes;
}

std::vector<int64_t> parseSteps(const std::string& text) {
    std::vector<int64_t> steps;
    size_t start = 0;
    while (true) {
        size_t comma = text.find(',', start);
        std::string part = withoutPercent(std::string_view(text).substr(start, comma - start));
        auto v = wholeNumber(part);
        if (!v) throw usageErrorf("--steps {} is not a list of percentages such as 10,50,100", util::quote(text));
        steps.push_back(*v);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    try {
        projectfile::ValidateCanarySteps(steps);
    } catch (const std::exception& e) {
        throw usageErrorf("--steps {}", e.what());
    }
    return steps;
}

api::Nullable<double> parseErrorRate(const std::string& text) {
    if (offValue(text)) return api::Nullable<double>::MakeNull();
    std::string s = withoutPercent(text);
    std::string_view digits = s;
    if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
    double v = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    // Not-a-number would slip through both bounds.
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || !std::isfinite(v) ||
        v < 0 || v > 100)
        throw usageError("--max-error-rate must be a percentage between 0 and 100, or off");
    return api::Nullable<double>::Of(v);
}

api::Nullable<int64_t> parseP95(const std::string& text) {
    if (offValue(text)) return api::Nullable<int64_t>::MakeNull();
    std::string s = trimmed(text);
    std::optional<int64_t> ms = wholeNumber(s);
    if (!ms) ms = wholeDuration<std::chrono::milliseconds>(s);
    if (!ms) throw usageErrorf("--max-p95 {} is not milliseconds or a duration such as 800ms", util::quote(s));
    if (*ms < 1 || *ms > 600000) throw usageError("--max-p95 must be between 1 ms and 10 minutes");
    return api::Nullable<int64_t>::Of(*ms);
}

std::string minutesLabel(int64_t minutes) {
    if (minutes < 60) return fmt::format("{}m", minutes);
    if (minutes % 60 == 0) return fmt::format("{}h", minutes / 60);
    return fmt::format("{}h{}m", minutes / 60, minutes % 60);
}

void strategyDetail(output::TableWriter& t, const api::Project& project, const api::DeployStrategy& s) {
    const auto& bg = s.Settings.BlueGreen;
    const auto& canary = s.Settings.Canary;
    const bool healthPath = bg.HealthPath && !bg.HealthPath->empty();

    t.KV("Project", project.Name);
    if (s.OfEnvironment()) {
        t.KV("Environment", s.Environment + ": " +
                                (s.Inherited ? std::string("the project's")
                                             : "its own over the project's (" + api::StrategyLabel(s.Project) + ")"));
    }
    t.KV("Strategy", api::StrategyLabel(s.Settings.Strategy));

    std::string promotion = "manual (zelk rollout promote)";
    if (bg.AutoPromote)
        promotion = healthPath ? fmt::format("automatic after {} health checks in a row", bg.HealthChecks)
                               : "automatic once the new revision is ready";
    t.KV("Blue-green promotion", promotion);
    t.KV("Blue-green health",
         healthPath ? fmt::format("{}, {} checks in a row", *bg.HealthPath, bg.HealthChecks) : "readiness only");
    t.KV("Blue-green previous", bg.KeepPreviousMinutes > 0
                                    ? "kept warm " + minutesLabel(bg.KeepPreviousMinutes) + " after promotion"
                                    : std::string("released at promotion"));

    std::string steps;
    if (canary.Steps)
        for (size_t i = 0; i < canary.Steps->size(); i++)
            steps += fmt::format("{}{} %", i ? ", " : "", (*canary.Steps)[i]);
    if (steps.empty()) steps = "-";
    t.KV("Canary steps", steps + ", " + minutesLabel(canary.IntervalMinutes) + " each");
    std::string rate = canary.ErrorRateThreshold ? fmt::format("{} %", *canary.ErrorRateThreshold) : "not checked";
    std::string p95 = canary.P95ThresholdMs ? fmt::format("{} ms", *canary.P95ThresholdMs) : "not checked";
    t.KV("Canary limits", "error rate " + rate + ", p95 " + p95);

    if (!s.Eligible) {
        t.Note("Deploys of {} stay direct: strategies apply to http and workflow triggers (this project: {}).",
               project.Name, output::Dash(s.TriggerType));
    } else if (s.Settings.Strategy == "canary" && !s.Tracing) {
        t.Note("The project has no tracing: the canary's limits are checked against Knative's request metrics of "
               "the new revision where the region's Prometheus has them; otherwise the canary moves on time only.");
    }
}

std::unique_ptr<cli::Command> newStrategyCmd(App& app) {
    auto env = std::make_shared<std::string>();

    auto group = std::make_unique<cli::Command>();
    group->Use = "strategy";
    group->Aliases = {"deploy-strategy"};
    group->Short = "How the project deploys: direct (default), blue-green or canary, with their options";
    group->Long = kStrategyLong;
    group->Args = cli::NoArgs();
    group->Run = [&app, env](cli::Command& cmd, const std::vector<std::string>&) {
        runStrategyShow(cmd.Context(), app, *env);
    };

    auto show = std::make_unique<cli::Command>();
    show->Use = "show";
    show->Aliases = {"get"};
    show->Short = "Show the deploy strategy and the options of both strategies";
    show->Args = cli::NoArgs();
    addEnvFlag(*show, env.get());
    show->Run = [&app, env](cli::Command& cmd, const std::vector<std::string>&) {
        runStrategyShow(cmd.Context(), app, *env);
    };
    copyFlags(*group, *show);
    group->AddCommand(std::move(show));

    auto o = std::make_shared<StrategySetOptions>();
    auto set = std::make_unique<cli::Command>();
    set->Use = "set [direct|blue-green|canary]";
    set->Short = "Choose the deploy strategy and change its options; flags change only what they name";
    set->Long = kStrategySetLong;
    set->Args = cli::MaximumNArgs(1);
    auto& f = set->Flags();
    f.BoolVar(&o->autoPromote, "auto-promote", "", false,
              "blue-green: promote once the health checks pass (false: wait for zelk rollout promote)");
    f.StringVar(&o->healthPath, "health-path", "", "",
                "blue-green: path the health checks call, e.g. /healthz (off: readiness alone)");
    f.Int64Var(&o->healthChecks, "health-checks", "", 3,
               "blue-green: 2xx answers in a row that auto promotion needs (1-20, one every 10 s)");
    f.StringVar(&o->keepPrevious, "keep-previous", "", "",
                "blue-green: how long the previous revision stays warm after promotion, minutes or a duration "
                "such as 15m (0-24h)");
    f.StringVar(&o->steps, "steps", "", "",
                "canary: traffic percentages of the new revision, e.g. 10,50,100 (1-10 increasing steps)");
    f.StringVar(&o->interval, "interval", "", "",
                "canary: how long each step lasts, minutes or a duration such as 5m (1m-24h)");
    f.StringVar(&o->maxErrorRate, "max-error-rate", "", "",
                "canary: roll back above this error rate in percent, e.g. 5 (off: not checked)");
    f.StringVar(&o->maxP95, "max-p95", "", "",
                "canary: roll back above this p95 latency, milliseconds or a duration such as 800ms (off: not "
                "checked)");
    addEnvFlag(*set, &o->env);
    set->Run = [&app, o](cli::Command& cmd, const std::vector<std::string>& args) {
        StrategySetOptions opts = *o;
        opts.given = cmd.Given();
        runStrategySet(cmd.Context(), app, opts, args);
    };
    group->AddCommand(std::move(set));

    auto resetEnv = std::make_shared<std::string>();
    auto reset = std::make_unique<cli::Command>();
    reset->Use = "reset --env NAME";
    reset->Short = "Let an environment deploy with the project's settings again";
    reset->Long = kStrategyResetLong;
    reset->Args = cli::NoArgs();
    addEnvFlag(*reset, resetEnv.get());
    reset->Run = [&app, resetEnv](cli::Command& cmd, const std::vector<std::string>&) {
        runStrategyReset(cmd.Context(), app, *resetEnv);
    };
    group->AddCommand(std::move(reset));
    return group;
}

}  // namespace zelk::cmd
