// The create and change flags of `zelk environments`, and those flags turned into a request:
// only given flags count, and a change carries every current override with the changes merged
// in, because the API takes the overrides as a whole.
#include "cmd/environments/environments.hpp"

#include "api/client.hpp"
#include "api/lookups/lookups.hpp"
#include "cli/command.hpp"
#include "cmd/root/errors.hpp"
#include "projectfile/env_names.hpp"
#include "projectfile/scale_schedule.hpp"
#include "util/gotext.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace {

using util::trimmed;

// The new variable map: the current entries, then each KEY=VALUE in order (KEY= removes the
// project's variable in the environment).
std::map<std::string, std::optional<std::string>> mergeEnv(const api::EnvironmentOverrides& o, bool hidden,
                                                           const std::vector<std::string>& values) {
    // The merged map is sent as a whole. Merging into a map this token cannot see would drop the
    // entries that are there, so the change is refused instead.
    if (hidden)
        throw usageError("the environment's variables are hidden from this token (needs env.view): --env would "
                         "replace them");
    std::map<std::string, std::optional<std::string>> vars;
    // Without a current map the result starts empty. Names that `values` does not mention keep
    // their entry, and for a repeated name the last value wins.
    if (o.EnvVars) vars = *o.EnvVars;
    for (const auto& item : values) {
        auto eq = item.find('=');
        // An item without `=` and one like `=x` both end up with an empty name, so they share one
        // error.
        std::string name = eq == std::string::npos ? "" : trimmed(std::string_view(item).substr(0, eq));
        if (name.empty()) throw usageErrorf("--env {} is not KEY=VALUE", util::quote(item));
        try {
            projectfile::ValidateEnvName(name);
        } catch (const std::exception& e) {
            throw usageError(e.what());
        }
        // `eq` is the first `=`, so `A=b=c` gives `b=c`. An empty value becomes nullopt, the
        // removal marker that overrideLines shows as "(removed)"; an override therefore cannot be
        // set to an empty string this way.
        std::string value = item.substr(eq + 1);
        vars[name] = value.empty() ? std::nullopt : std::optional<std::string>(value);
    }
    return vars;
}

// Works in two passes: each row is parsed by itself, then the rows are validated together against
// maxScale. Errors from both passes are rethrown as usage errors that name the flag.
std::vector<projectfile::ScaleScheduleRow> warmRows(const std::vector<std::string>& values, int64_t maxScale) {
    std::vector<projectfile::ScaleScheduleRow> rows;
    for (const auto& v : values) {
        try {
            auto [cron, count] = projectfile::ParseScaleScheduleRow(v);
            rows.push_back({cron, count});
        } catch (const std::exception& e) {
            throw usageErrorf("--warm {}", e.what());
        }
    }
    try {
        projectfile::ValidateScaleSchedule(rows, maxScale);
    } catch (const std::exception& e) {
        throw usageErrorf("--warm: {}", e.what());
    }
    return rows;
}

}  // namespace

// Handles two kinds of fields. Simple ones such as region and branch are set one by one when
// given. Overrides are edited in a copy of `current` and attached as a whole, and only when a flag
// touched them. Because `given` and `region` are passed in, the function itself needs neither a
// command line nor the API.
api::EnvironmentInput environmentInput(const environmentFlags& f, const GivenFunc& given,
                                       const RegionFunc& region, const api::EnvironmentOverrides* current) {
    api::EnvironmentInput in;
    if (given("region")) in.RegionID = region(f.region);
    if (given("branch")) in.GitBranch = f.branch;
    if (given("requires-approval")) in.RequiresApproval = f.requiresApproval;
    // Both flags write the same field with opposite meaning. bindEnvironmentFlags registers one of
    // them per command, so they do not compete.
    if (given("no-inherit-secrets")) in.InheritSecrets = !f.noInheritSecrets;
    if (given("inherit-secrets")) in.InheritSecrets = f.inheritSecrets;
    if (given("auto-deploy")) in.AutoDeploy = f.autoDeploy;
    if (given("position")) in.Position = f.position;

    api::EnvironmentOverrides o;
    if (current) {
        o = *current;
        // Cleared in the copy alone. The hidden check below reads the flag from `current`, so it
        // still takes effect.
        o.EnvVarsHidden = false;
    }
    bool changed = false;
    if (!f.env.empty()) {
        o.EnvVars = mergeEnv(o, current && current->EnvVarsHidden, f.env);
        changed = true;
    }
    // Goes by whether the flag was given, not by its value: `--min-scale 0` stores a 0, while
    // leaving the flag out keeps the current override.
    auto set = [&](const char* flag, auto& member, const auto& value) {
        if (!given(flag)) return;
        member = value;
        changed = true;
    };
    set("cpu", o.CPU, f.cpu);
    set("memory", o.MemoryMB, f.memory);
    set("min-scale", o.MinScale, f.minScale);
    set("max-scale", o.MaxScale, f.maxScale);
    set("timeout", o.TimeoutSeconds, f.timeout);
    set("schedule", o.Schedule, f.schedule);
    set("queue-stream", o.QueueStream, f.stream);
    set("scale-to-zero", o.ScaleToZero, f.scaleToZero);

    // Counts flags that were given, whatever their value, so `--warm ... --no-warm=false` is
    // refused too.
    int warmers = 0;
    for (const char* flag : {"warm", "no-warm", "project-warm"})
        if (given(flag)) warmers++;
    if (warmers > 1) throw usageError("--warm, --no-warm and --project-warm exclude each other");
    if (given("warm")) {
        // Has to come after the `set` calls: with `--max-scale 5` in the same command the rows are
        // checked against 5, otherwise against the current override, or 0 if there is none.
        o.ScaleSchedule = warmRows(f.warm, o.MaxScale.value_or(0));
        changed = true;
    } else if (f.noWarm) {
        // An empty list is itself an override, shown as "scale_schedule=none". It differs from the
        // reset below, which removes the override so that the environment follows the project
        // again.
        o.ScaleSchedule = std::vector<projectfile::ScaleScheduleRow>{};
        changed = true;
    } else if (f.projectWarm) {
        o.ScaleSchedule.reset();
        changed = true;
    }
    // With `--position 5` alone the overrides stay unset in the request. With a current cpu of
    // 500m and `--memory 256`, both values are sent, since the override that was not touched has
    // to go along.
    if (changed) in.Overrides = std::move(o);
    return in;
}

// The region lookup runs inside the callback, so the API is asked for a region only when --region
// was given. Both callbacks borrow local references and are used just during this call.
api::EnvironmentInput environmentInputFrom(cli::Command& cmd, std::stop_token ctx, const api::Client& c,
                                           const environmentFlags& f, const api::EnvironmentOverrides* current) {
    return environmentInput(
        f, [&](const std::string& flag) { return cmd.Changed(flag); },
        [&](const std::string& ref) { return api::FindRegion(c, ctx, ref).ID; }, current);
}

// The flags create and update share, then those of one command only.
void bindEnvironmentFlags(cli::Command& cmd, environmentFlags& f, bool create) {
    // The flags keep pointers into `f`, so `f` has to live until parsing and the run callback are
    // done; create holds it in a shared pointer for that reason.
    auto& fl = cmd.Flags();
    fl.StringVar(&f.region, "region", "", "", "region name or id (default: the project's region)");
    fl.StringVar(&f.branch, "branch", "", "", "a push to this git branch deploys the environment (e.g. develop)");
    fl.BoolVar(&f.requiresApproval, "requires-approval", "", false,
               "promotions into the environment wait for an approver (environments.approve)");
    fl.StringArrayVar(&f.env, "env", "", {},
                      "environment variable over the project's, KEY=VALUE (repeatable); KEY= removes the "
                      "project's variable here");
    fl.StringVar(&f.cpu, "cpu", "", "", "CPU of a pod, e.g. 250m or 1");
    fl.Int64Var(&f.memory, "memory", "", 0, "memory of a pod in MiB");
    fl.Int64Var(&f.minScale, "min-scale", "", 0, "minimum replicas");
    fl.Int64Var(&f.maxScale, "max-scale", "", 0, "maximum replicas");
    // The default of true is not sent by itself: environmentInput looks at this value only when
    // the flag was given, so leaving it out keeps the current setting.
    fl.BoolVar(&f.scaleToZero, "scale-to-zero", "", true, "scale to zero when idle");
    fl.Int64Var(&f.timeout, "timeout", "", 0, "request timeout in seconds");
    fl.StringVar(&f.schedule, "schedule", "", "", "cron schedule (schedule-triggered projects)");
    fl.StringVar(&f.stream, "queue-stream", "", "",
                 "queue stream (queue-triggered projects; default <stream>-<environment>)");
    fl.Int64Var(&f.position, "position", "", 0, "position in the pipeline (lower first; production is 1000)");
    fl.StringArrayVar(&f.warm, "warm", "", {},
                      "the environment's own timed warmer row \"<cron>=<count>\" (repeatable; the rows replace the "
                      "schedule there)");
    fl.BoolVar(&f.noWarm, "no-warm", "", false,
               "keep no containers warm in this environment (whatever the project's schedule)");
    // The early return keeps the flags below off create. environmentInput still asks about them by
    // name for both commands, so `Changed` has to cope with a flag that is not registered.
    if (create) {
        fl.BoolVar(&f.noInheritSecrets, "no-inherit-secrets", "", false,
                   "the environment does not get the project's secret variables");
        return;
    }
    fl.BoolVar(&f.projectWarm, "project-warm", "", false, "follow the project's timed warmer again");
    fl.BoolVar(&f.inheritSecrets, "inherit-secrets", "", true, "the environment gets the project's secret variables");
    fl.BoolVar(&f.autoDeploy, "auto-deploy", "", true, "a push to the branch deploys the environment");
}

}  // namespace zelk::cmd
