// The create and change flags of `zelk environments` turned into a request: only given flags
// count, and a change carries every current override with the changes merged in, because the
// API takes the overrides as a whole.
#include "cmd/environments/environments.hpp"

#include "cmd/errors.hpp"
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
    if (hidden)
        throw usageError("the environment's variables are hidden from this token (needs env.view): --env would "
                         "replace them");
    std::map<std::string, std::optional<std::string>> vars;
    if (o.EnvVars) vars = *o.EnvVars;
    for (const auto& item : values) {
        auto eq = item.find('=');
        std::string name = eq == std::string::npos ? "" : trimmed(std::string_view(item).substr(0, eq));
        if (name.empty()) throw usageErrorf("--env {} is not KEY=VALUE", util::quote(item));
        try {
            projectfile::ValidateEnvName(name);
        } catch (const std::exception& e) {
            throw usageError(e.what());
        }
        std::string value = item.substr(eq + 1);
        vars[name] = value.empty() ? std::nullopt : std::optional<std::string>(value);
    }
    return vars;
}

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

api::EnvironmentInput environmentInput(const environmentFlags& f, const GivenFunc& given,
                                       const RegionFunc& region, const api::EnvironmentOverrides* current) {
    api::EnvironmentInput in;
    if (given("region")) in.RegionID = region(f.region);
    if (given("branch")) in.GitBranch = f.branch;
    if (given("requires-approval")) in.RequiresApproval = f.requiresApproval;
    if (given("no-inherit-secrets")) in.InheritSecrets = !f.noInheritSecrets;
    if (given("inherit-secrets")) in.InheritSecrets = f.inheritSecrets;
    if (given("auto-deploy")) in.AutoDeploy = f.autoDeploy;
    if (given("position")) in.Position = f.position;

    api::EnvironmentOverrides o;
    if (current) {
        o = *current;
        o.EnvVarsHidden = false;
    }
    bool changed = false;
    if (!f.env.empty()) {
        o.EnvVars = mergeEnv(o, current && current->EnvVarsHidden, f.env);
        changed = true;
    }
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

    int warmers = 0;
    for (const char* flag : {"warm", "no-warm", "project-warm"})
        if (given(flag)) warmers++;
    if (warmers > 1) throw usageError("--warm, --no-warm and --project-warm exclude each other");
    if (given("warm")) {
        o.ScaleSchedule = warmRows(f.warm, o.MaxScale.value_or(0));
        changed = true;
    } else if (f.noWarm) {
        o.ScaleSchedule = std::vector<projectfile::ScaleScheduleRow>{};
        changed = true;
    } else if (f.projectWarm) {
        o.ScaleSchedule.reset();
        changed = true;
    }
    if (changed) in.Overrides = std::move(o);
    return in;
}

}  // namespace zelk::cmd
