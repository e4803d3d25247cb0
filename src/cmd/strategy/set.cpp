// `zelk strategy set`: choose the deploy strategy and change its options; flags change only what
// they name.
#include "api/client.hpp"
#include "api/projects/projects_types.hpp"
#include "api/rollouts/rollouts.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/env_scope.hpp"
#include "cmd/errors.hpp"
#include "cmd/strategy/strategy.hpp"
#include "projectfile/deploy_section.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace {

// Turns the argument and flags of `strategy set` into a partial update, filling a field only when
// its flag was given. The command binds the flags to one shared options object; its handler copies
// that, records which flags were given and calls runStrategySet. Values are read and checked there
// before the project is loaded, so a bad value fails without a request. The update's answer is
// then reported and printed.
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

void runStrategySet(std::stop_token ctx, App& app, const StrategySetOptions& o,
                    const std::vector<std::string>& args) {
    api::DeployStrategyInput in;
    // The command accepts at most one argument, so args[0] is the strategy. Without it in.Strategy
    // stays empty, which leaves the strategy as it is.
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
        // The path has three outcomes: no flag leaves it alone, off (or none, null or blank) sends
        // a null that clears it, and other text is trimmed, checked and sent.
        if (offValue(path)) {
            bg.HealthPath = api::Nullable<std::string>::MakeNull();
        } else {
            try {
                projectfile::ValidateHealthPath(path);
            } catch (const std::exception& e) {
                // The validator's message is put behind the flag's name so the user can tell which
                // option was refused.
                throw usageErrorf("--health-path {}", e.what());
            }
            bg.HealthPath = api::Nullable<std::string>::Of(path);
        }
    }
    if (o.given.Has("health-checks")) {
        if (o.healthChecks < 1 || o.healthChecks > 20) throw usageError("--health-checks must be between 1 and 20");
        bg.HealthChecks = o.healthChecks;
    }
    // Zero is allowed here and means the previous revision is released at promotion; 1440 minutes
    // is the 24 hours named in the help text.
    if (o.given.Has("keep-previous")) bg.KeepPreviousMinutes = parseMinutes("--keep-previous", o.keepPrevious, 0, 1440);
    if (bg.AutoPromote || bg.HealthPath || bg.HealthChecks || bg.KeepPreviousMinutes) in.BlueGreen = bg;

    api::CanaryInput canary;
    // Set alongside each canary option, so a limit turned off, which is stored as null, still
    // counts as a change.
    bool canaryGiven = false;
    if (o.given.Has("steps")) {
        canary.Steps = parseSteps(o.steps);
        canaryGiven = true;
    }
    if (o.given.Has("interval")) {
        // Unlike --keep-previous, the lower bound is 1, so a step can't last zero minutes.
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

    // --env alone is not a change, so it ends here too, before the project is loaded.
    if (in.Strategy.empty() && !in.BlueGreen && !in.Canary)
        throw usageError("give a strategy (direct, blue-green or canary) or an option to change (see zelk strategy set --help)");

    auto [c, p] = app.Project(ctx);
    std::string env = environmentScope(ctx, *c, p, o.env);
    // Production has no settings apart from the project's, so it is sent as an empty environment.
    // The label below follows: a project "shop" is reported as "shop", its staging environment as
    // "shop (staging)".
    if (env == "production") env.clear();  // the project's own settings
    in.Environment = env;
    auto s = strategyCall([&] { return api::UpdateDeployStrategy(*c, ctx, p.ID, in); });
    std::string label = env.empty() ? p.Name : p.Name + " (" + env + ")";
    app.Progress("Deploy strategy of {} saved: {}.", label, api::StrategyLabel(s.Settings.Strategy));
    printStrategy(app, p, s);
}

const char* kStrategySetLong =
    "Choose the deploy strategy and change its options. What is not given keeps its value.\n"
    "Durations take minutes (15) or a duration (15m, 1h); --max-p95 takes milliseconds (800) or a\n"
    "duration (800ms, 1.5s). off clears --health-path, --max-error-rate and --max-p95.\n"
    "With --env, what is given becomes the environment's own over the project's settings, while\n"
    "the rest keeps following the project.";

}  // namespace

std::unique_ptr<cli::Command> newStrategySetCmd(App& app) {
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
        // Each run works on its own copy, because the given flags are known only once the command
        // line has been parsed. The shared object stays as the flags filled it.
        StrategySetOptions opts = *o;
        opts.given = cmd.Given();
        runStrategySet(cmd.Context(), app, opts, args);
    };
    return set;
}

}  // namespace zelk::cmd
