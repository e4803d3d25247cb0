// `zelk scale`: the autoscaling range and the timed warmer, redeploying when the range changed.
#include "api/client.hpp"
#include "api/projects/projects.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/commands.hpp"
#include "cmd/deploy_steps/redeploy.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/scopes/project_view.hpp"
#include "projectfile/scale_schedule.hpp"

namespace zelk::cmd {

namespace {

// The values alone cannot tell a default from the same value typed by the user; given tells which
// flags were on the command line.
struct ScaleOptions {
    int min = 0;
    int max = 0;
    bool toZero = true;
    std::vector<std::string> warm;
    bool noWarm = false;
    bool noDeploy = false;
    Duration timeout = std::chrono::minutes(10);
    cli::GivenFlags given;
};

// Works in stages: what can be judged from the flags alone, then the project, then one update
// holding just the changed fields, and last a redeploy if more than the warmer changed.
void runScale(std::stop_token ctx, App& app, const ScaleOptions& o) {
    const bool minGiven = o.given.Has("min");
    const bool maxGiven = o.given.Has("max");
    const bool toZeroGiven = o.given.Has("to-zero");
    const bool warmGiven = o.given.Has("warm");
    // --no-warm counts by its value rather than its presence, so --no-warm=false is no change.
    const bool warmChange = warmGiven || o.noWarm;

    if (!minGiven && !maxGiven && !toZeroGiven && !warmChange)
        throw usageError("give --min, --max, --to-zero, --warm or --no-warm");
    if (warmGiven && o.noWarm) throw usageError("--warm and --no-warm exclude each other");

    // Rows are parsed before the project is looked up, so a mistyped one is reported as a usage
    // error without that lookup.
    std::vector<projectfile::ScaleScheduleRow> rows;
    for (const auto& text : o.warm) {
        try {
            auto [cron, count] = projectfile::ParseScaleScheduleRow(text);
            rows.push_back({cron, count});
        } catch (const std::exception& e) {
            throw usageErrorf("--warm {}", e.what());
        }
    }
    // A first pass with 0 in place of the maximum, as the project's own is not known yet. The same
    // check runs again below once it is.
    try {
        projectfile::ValidateScaleSchedule(rows, 0);
    } catch (const std::exception& e) {
        throw usageErrorf("--warm: {}", e.what());
    }

    auto [c, p] = app.Project(ctx);

    // The limits apply only to flags that were given; otherwise the default 0 of --max would be
    // refused on every run without it.
    if (minGiven && (o.min < 0 || o.min > 10)) throw usageError("--min must be between 0 and 10");
    if (maxGiven && (o.max < 1 || o.max > 1000)) throw usageError("--max must be between 1 and 1000");
    // Equal values pass: --min 3 --max 3 is a range of exactly three.
    if (minGiven && maxGiven && o.max < o.min) throw usageError("--min must not be greater than --max");

    // Fields of flags that were not given stay unset, so the defaults in the options, such as 0
    // for the maximum, are never sent as a choice of the user.
    api::ConfigInput config;
    if (minGiven) config.MinScale = o.min;
    if (maxGiven) config.MaxScale = o.max;
    if (toZeroGiven) config.ScaleToZero = o.toZero;
    if (warmChange) {
        // The rows are held against the maximum that applies after this update. With 5 stored,
        // --max 20 and a row ending in =10 are checked against 20; without --max the 5 counts, and
        // 0 stands in where the project has none.
        int64_t max = maxGiven ? o.max : p.Config.MaxScale.value_or(0);
        try {
            projectfile::ValidateScaleSchedule(rows, max);
        } catch (const std::exception& e) {
            throw usageErrorf("--warm: {}", e.what());
        }
        config.ScaleSchedule = rows;  // empty under --no-warm: the warmer goes off
    }

    api::UpdateProjectInput in;
    in.Config = config;
    in.ConfigMessage = "zelk scale";
    api::Project updated = api::UpdateProject(*c, ctx, p.ID, in);

    // Both labels are made from the project the API answered with rather than from the flags.
    app.Progress("Scale of {}: {}", updated.Name, scaleLabel(updated.Config));
    if (warmChange) app.Progress("Timed warmer of {}: {}", updated.Name, warmLabel(updated));

    // Only the warmer changed, so the command ends without a redeploy. A --warm given together
    // with --max goes on to the redeploy below.
    if (!minGiven && !maxGiven && !toZeroGiven) {
        app.Progress("Zelk applies it to the running workload within a minute; no redeploy needed.");
        printNotRedeployed(app, updated);
        return;
    }
    redeployIfLive(ctx, app, *c, updated, o.noDeploy, o.timeout);
}

}  // namespace

// The flag defaults here repeat the initial values in ScaleOptions; a change to one belongs in
// both.
std::unique_ptr<cli::Command> newScaleCmd(App& app) {
    auto o = std::make_shared<ScaleOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "scale";
    cmd->Short = "Set the autoscaling range or the timed warmer";
    cmd->Long =
        "Set the autoscaling range of the project (--min, --max, --to-zero) and redeploy it, or\n"
        "its timed warmer.\n"
        "\n"
        "Each --warm row \"<cron>=<count>\" keeps at least <count> containers running from the\n"
        "moment its five-field cron expression fires until the next row fires. The expressions\n"
        "run in the organization's time zone (set in the organization's settings, by default\n"
        "Europe/Istanbul). While a schedule is set it replaces --min; --max still applies. The\n"
        "rows replace the whole schedule, and --no-warm turns it off.\n"
        "\n"
        "A schedule change alone needs no redeploy: Zelk applies it to the running workload\n"
        "within a minute. Environments run this schedule unless they have their own (zelk\n"
        "environments).";
    cmd->Example =
        "  zelk scale --min 1 --max 20\n"
        "  zelk scale --to-zero=false\n"
        "  zelk scale --warm \"0 8 * * 1-5=3\" --warm \"0 18 * * 1-5=0\"\n"
        "  zelk scale --no-warm";
    cmd->Args = cli::NoArgs();
    cmd->Run = [&app, o](cli::Command& c, const std::vector<std::string>&) {
        // Which flags were given is known only at run time, so it is added to a copy and the
        // shared options stay as the parser left them.
        ScaleOptions opts = *o;
        opts.given = c.Given();
        runScale(c.Context(), app, opts);
    };
    auto& f = cmd->Flags();
    f.IntVar(&o->min, "min", "", 0, "minimum instances (0-10)");
    f.IntVar(&o->max, "max", "", 0, "maximum instances (1-1000)");
    f.BoolVar(&o->toZero, "to-zero", "", true, "scale to zero instances when idle");
    // A cron field may hold commas ("1,15"), so every value is kept whole.
    f.StringArrayVar(&o->warm, "warm", "", {},
                     "timed warmer row \"<cron>=<count>\" (repeatable; the rows replace the schedule)");
    f.BoolVar(&o->noWarm, "no-warm", "", false, "turn the timed warmer off");
    f.BoolVar(&o->noDeploy, "no-deploy", "", false, "only save; the next deployment picks the change up");
    f.DurationVar(&o->timeout, "timeout", "", std::chrono::minutes(10), "how long to wait for the redeploy");
    return cmd;
}

}  // namespace zelk::cmd
