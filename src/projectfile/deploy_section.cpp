/*
 * Carries the deploy section of a project file from its text values to the settings sent to the
 * API. Spellings are brought to one form and values checked, then the section becomes an input
 * that holds just what the file sets, and that input is cut down to what differs from the
 * project's current settings. Throughout, an unset field means "leave as it is", while an explicit
 * null is kept as a value of its own. normalize has to run before validate, because validate
 * checks ranges in BlueGreen and not in its alias.
 */
#include "projectfile/deploy_section.hpp"

#include <fmt/format.h>

#include "projectfile/file.hpp"
#include "util/errors.hpp"
#include "util/gotext.hpp"
#include "util/text.hpp"

namespace zelk::projectfile {

// Case and outer blanks do not matter: " Blue-Green " gives "blue_green" and true. Anything
// unknown, the empty text included, gives an empty name and false, so callers must look at the
// flag before using the name.
std::pair<std::string, bool> NormalizeStrategy(const std::string& name) {
    std::string s = util::simpleLower(util::trimSpace(name));
    if (s == "direct") return {"direct", true};
    if (s == "canary") return {"canary", true};
    if (s == "blue_green" || s == "blue-green" || s == "bluegreen") return {"blue_green", true};
    return {"", false};
}

// The messages here and in ValidateCanarySteps leave out the setting's name, because validate puts
// the key in front of them.
void ValidateHealthPath(const std::string& path) {
    if (path.empty() || path[0] != '/') throw Error(util::quote(path) + " must start with /");
    if (path.find_first_of(" \t\r\n") != std::string::npos) throw Error(util::quote(path) + " must not contain spaces");
    // The length is counted in bytes, so 255 passes and 256 does not.
    if (path.size() >= 256) throw Error("is longer than 255 characters");
}

void ValidateCanarySteps(const std::vector<int64_t>& steps) {
    // An empty list is refused here, though a section with no steps at all is fine, as validate
    // skips the call then.
    if (steps.empty() || steps.size() > 10) throw Error(fmt::format("needs 1 to 10 steps, has {}", steps.size()));
    for (size_t i = 0; i < steps.size(); i++) {
        if (steps[i] < 1 || steps[i] > 100)
            throw Error(fmt::format("are percentages between 1 and 100; {} is not", steps[i]));
        // Each step is compared with the one before it: 5, 25, 100 passes, while 10, 10 stops at
        // the second with "10 follows 10".
        if (i > 0 && steps[i] <= steps[i - 1])
            throw Error(fmt::format("must increase strictly; {} follows {}", steps[i], steps[i - 1]));
    }
}

void Deploy::normalize() {
    Strategy = util::simpleLower(util::trimSpace(Strategy));
    // An unknown name stays in its trimmed, lower-case form, so validate can still quote it in its
    // message.
    if (auto [canon, known] = NormalizeStrategy(Strategy); known) Strategy = canon;
    // When both spellings of the section are present, neither is touched, which lets validate
    // report the clash.
    if (!BlueGreen && BlueGreenAlias) {
        BlueGreen = std::move(BlueGreenAlias);
        // A moved-from optional still holds a value; without the reset, validate would see two
        // sections and report a duplicate.
        BlueGreenAlias.reset();
    }
}

// Collects every problem it finds instead of stopping at the first, turning the exceptions of the
// two helpers into entries of the list. An empty list means the section passed. An absent field is
// skipped, not reported.
std::vector<std::string> Deploy::validate(const std::string& triggerKind) const {
    std::vector<std::string> problems;
    if (!Strategy.empty()) {
        // Normalizing again makes the check work on any accepted spelling, whether or not
        // normalize has run.
        auto [canon, known] = NormalizeStrategy(Strategy);
        if (!known) {
            problems.push_back(fmt::format("unknown deploy.strategy {} (direct, blue-green or canary)",
                                           util::quote(Strategy)));
        } else if (canon != "direct" && triggerKind != "http") {
            problems.push_back(fmt::format("deploy.strategy {} needs an http trigger; deploys of {} projects are direct",
                                           canon == "blue_green" ? "blue-green" : canon, triggerKind));
        }
    }
    if (BlueGreen && BlueGreenAlias)
        problems.push_back("deploy.blue_green and deploy.blue-green are the same section; keep one");
    if (BlueGreen) {
        const auto& bg = *BlueGreen;
        // An empty path is no error: DeployStrategy sends it as null.
        if (bg.HealthPath && !bg.HealthPath->empty()) {
            try {
                ValidateHealthPath(*bg.HealthPath);
            } catch (const std::exception& e) {
                problems.push_back(std::string("deploy.blue_green.health_path ") + e.what());
            }
        }
        if (bg.HealthChecks && (*bg.HealthChecks < 1 || *bg.HealthChecks > 20))
            problems.push_back("deploy.blue_green.health_checks must be between 1 and 20");
        // 0 is allowed here, unlike for the other counts, and 1440 minutes is one day.
        if (bg.KeepPreviousMinutes && (*bg.KeepPreviousMinutes < 0 || *bg.KeepPreviousMinutes > 1440))
            problems.push_back("deploy.blue_green.keep_previous_minutes must be between 0 and 1440");
    }
    if (Canary) {
        const auto& c = *Canary;
        if (c.Steps) {
            try {
                ValidateCanarySteps(*c.Steps);
            } catch (const std::exception& e) {
                problems.push_back(std::string("deploy.canary.steps ") + e.what());
            }
        }
        if (c.IntervalMinutes && (*c.IntervalMinutes < 1 || *c.IntervalMinutes > 1440))
            problems.push_back("deploy.canary.interval_minutes must be between 1 and 1440");
        // NaN is refused too: it lies in no range.
        if (c.ErrorRateThreshold && !(*c.ErrorRateThreshold >= 0 && *c.ErrorRateThreshold <= 100))
            problems.push_back("deploy.canary.error_rate_threshold must be a percentage between 0 and 100");
        if (c.P95ThresholdMs && (*c.P95ThresholdMs < 1 || *c.P95ThresholdMs > 600000))
            problems.push_back("deploy.canary.p95_threshold_ms must be between 1 and 600000");
    }
    return problems;
}

// Builds the input from whatever the section sets and returns nothing when that comes to nothing,
// so an empty section asks for no change. An unknown strategy is dropped without an error here;
// validate is what reports it.
std::optional<api::DeployStrategyInput> File::DeployStrategy() const {
    if (!Deploy) return std::nullopt;
    api::DeployStrategyInput in;
    if (auto [canon, known] = NormalizeStrategy(Deploy->Strategy); known) in.Strategy = canon;

    // The main spelling wins over the alias, which is read here too in case normalize has not
    // moved it.
    const projectfile::BlueGreen* bgp = Deploy->BlueGreen ? &*Deploy->BlueGreen
                                        : Deploy->BlueGreenAlias ? &*Deploy->BlueGreenAlias
                                                                 : nullptr;
    if (bgp) {
        api::BlueGreenInput bg;
        bg.AutoPromote = bgp->AutoPromote;
        bg.HealthChecks = bgp->HealthChecks;
        bg.KeepPreviousMinutes = bgp->KeepPreviousMinutes;
        // Three cases are kept apart: a null or empty path is sent as null, a text is sent as it
        // is, and a missing key leaves the field unset.
        if (bgp->nulls.count("health_path") || (bgp->HealthPath && bgp->HealthPath->empty()))
            bg.HealthPath = api::Nullable<std::string>::MakeNull();
        else if (bgp->HealthPath)
            bg.HealthPath = api::Nullable<std::string>::Of(*bgp->HealthPath);
        // These test whether a field is set, not its value, so auto_promote false or an explicit
        // null still sends the section.
        if (bg.AutoPromote || bg.HealthPath || bg.HealthChecks || bg.KeepPreviousMinutes) in.BlueGreen = bg;
    }
    if (Deploy->Canary) {
        const auto& cs = *Deploy->Canary;
        api::CanaryInput c;
        c.IntervalMinutes = cs.IntervalMinutes;
        if (cs.Steps) c.Steps = *cs.Steps;
        // The parsed field alone cannot tell a written null from a missing key, so the set of null
        // keys is asked first.
        if (cs.nulls.count("error_rate_threshold"))
            c.ErrorRateThreshold = api::Nullable<double>::MakeNull();
        else if (cs.ErrorRateThreshold)
            c.ErrorRateThreshold = api::Nullable<double>::Of(*cs.ErrorRateThreshold);
        if (cs.nulls.count("p95_threshold_ms"))
            c.P95ThresholdMs = api::Nullable<int64_t>::MakeNull();
        else if (cs.P95ThresholdMs)
            c.P95ThresholdMs = api::Nullable<int64_t>::Of(*cs.P95ThresholdMs);
        if (!c.Steps.empty() || c.IntervalMinutes || c.ErrorRateThreshold || c.P95ThresholdMs) in.Canary = c;
    }
    if (in.Strategy.empty() && !in.BlueGreen && !in.Canary) return std::nullopt;
    return in;
}

namespace {

// An explicit null counts as a change only when the project has a value; a value counts when
// it differs from the project's.
template <class T>
bool nullableChanged(const api::Nullable<T>& want, const std::optional<T>& have) {
    // With 5 in the project, wanting null or 3 is a change and wanting 5 is not; with no value
    // there, null is no change and 5 is one.
    if (want.Null) return have.has_value();
    return !have || *have != want.Value;
}

}  // namespace

// Returns the wanted settings that differ from the current ones, along with their dotted names.
// Each field copied adds its name in the same step, so the names are empty exactly when the input
// holds nothing; a new setting must do both, and join its section's closing test as well.
std::pair<api::DeployStrategyInput, std::vector<std::string>> DiffStrategy(
    const api::DeployStrategyInput& want, const api::DeployStrategySettings& current) {
    api::DeployStrategyInput out;
    std::vector<std::string> names;
    // An empty strategy means the file names none, so the current one stays.
    if (!want.Strategy.empty() && want.Strategy != current.Strategy) {
        out.Strategy = want.Strategy;
        names.push_back("strategy");
    }
    if (want.BlueGreen) {
        const auto& w = *want.BlueGreen;
        const auto& c = current.BlueGreen;
        api::BlueGreenInput bg;
        // The first test asks whether a value is given and the second compares it, so turning true
        // into false is seen as a change.
        if (w.AutoPromote && *w.AutoPromote != c.AutoPromote) {
            bg.AutoPromote = w.AutoPromote;
            names.push_back("blue_green.auto_promote");
        }
        if (w.HealthPath && nullableChanged(*w.HealthPath, c.HealthPath)) {
            bg.HealthPath = w.HealthPath;
            names.push_back("blue_green.health_path");
        }
        if (w.HealthChecks && *w.HealthChecks != c.HealthChecks) {
            bg.HealthChecks = w.HealthChecks;
            names.push_back("blue_green.health_checks");
        }
        if (w.KeepPreviousMinutes && *w.KeepPreviousMinutes != c.KeepPreviousMinutes) {
            bg.KeepPreviousMinutes = w.KeepPreviousMinutes;
            names.push_back("blue_green.keep_previous_minutes");
        }
        // A section whose fields all match is left out whole.
        if (bg.AutoPromote || bg.HealthPath || bg.HealthChecks || bg.KeepPreviousMinutes) out.BlueGreen = bg;
    }
    if (want.Canary) {
        const auto& w = *want.Canary;
        const auto& c = current.Canary;
        api::CanaryInput cn;
        // Lists are compared and sent whole: 5, 50 against 5, 50, 100 sends 5, 50. A project
        // without steps counts as an empty list, so any wanted steps differ from it.
        if (!w.Steps.empty() && w.Steps != c.Steps.value_or(std::vector<int64_t>{})) {
            cn.Steps = w.Steps;
            names.push_back("canary.steps");
        }
        if (w.IntervalMinutes && *w.IntervalMinutes != c.IntervalMinutes) {
            cn.IntervalMinutes = w.IntervalMinutes;
            names.push_back("canary.interval_minutes");
        }
        if (w.ErrorRateThreshold && nullableChanged(*w.ErrorRateThreshold, c.ErrorRateThreshold)) {
            cn.ErrorRateThreshold = w.ErrorRateThreshold;
            names.push_back("canary.error_rate_threshold");
        }
        if (w.P95ThresholdMs && nullableChanged(*w.P95ThresholdMs, c.P95ThresholdMs)) {
            cn.P95ThresholdMs = w.P95ThresholdMs;
            names.push_back("canary.p95_threshold_ms");
        }
        // Steps have no unset state apart from the empty list, hence the different test for them.
        if (!cn.Steps.empty() || cn.IntervalMinutes || cn.ErrorRateThreshold || cn.P95ThresholdMs) out.Canary = cn;
    }
    return {out, names};
}

}  // namespace zelk::projectfile
