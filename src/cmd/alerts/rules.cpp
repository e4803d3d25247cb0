// zelk alerts rules: what fires an alert, how severe it is, how often a still-firing alert is
// sent again and to which channels.
#include <algorithm>
#include <map>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "api/answer_id.hpp"
#include "api/client.hpp"
#include "api/errors.hpp"
#include "api/lookups/lookups.hpp"
#include "api/observability/alerts.hpp"
#include "cli/command.hpp"
#include "cmd/alerts/alerts.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/observability_views/obs_text.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"
#include "util/gotext.hpp"
#include "util/numtext.hpp"
#include "util/words.hpp"

namespace zelk::cmd {

namespace {

// Manages alert rules: flags become a request body, names become IDs, and the rule that comes back
// is printed. newAlertRulesCmd builds the commands and shares the flag objects with their Run
// handlers. Create and update both use obsRuleFlags::input, which sets only the fields whose flags
// were given and looks up project, region and channels on the way; each then adds its own fields,
// such as the name. The list resolves channel IDs back to names, while printRule shows the IDs as
// they are.
const char* kRulesLong =
    "Rule types and their parameters (--param key=value):\n"
    "  resource_threshold  region CPU / memory reservation: resource (cpu, memory, any), min_level (warning, "
    "critical); --region\n"
    "  uptime_down         an uptime incident opens; -p limits it to a project\n"
    "  error_rate          share of failed invocations: threshold (%), window_minutes, min_requests\n"
    "  p95_latency         95th percentile duration: threshold_ms, window_minutes, min_requests\n"
    "  cold_start_rate     share of cold starts: threshold (%), window_minutes, min_requests\n"
    "The last three read the span metrics of traced projects. -p / --project scopes a rule to a project.";

const char* kRuleCreateExample =
    "  zelk alerts rules create api-errors --type error_rate -p orders --param threshold=5 --channel oncall\n"
    "  zelk alerts rules create slow --type p95_latency -p orders --param threshold_ms=800 --severity critical\n"
    "  zelk alerts rules create capacity --type resource_threshold --region eu-1 --param resource=memory";

// The check in create, its error text and the help of --type all use this list, so a new type is
// added here once; kRulesLong describes the types separately.
const std::vector<std::string> kRuleTypes = {"resource_threshold", "uptime_down", "error_rate", "p95_latency",
                                             "cold_start_rate"};

// The limit itself is allowed: 7 days are 168 hours, sent as 10080 minutes.
constexpr Duration kMaxCooldown = std::chrono::hours(7 * 24);

// A parameter value as JSON: a number when the whole text reads as one, else a boolean, else
// the text as given.
Json obsParamValue(const std::string& v) {
    // Numbers are tried first, so "5" becomes 5 and "1" becomes the number 1, not true.
    if (auto n = util::parseFloat64(v)) return *n;
    for (const char* t : {"1", "t", "T", "TRUE", "true", "True"})
        if (v == t) return true;
    for (const char* f : {"0", "f", "F", "FALSE", "false", "False"})
        if (v == f) return false;
    // What is neither a number nor a listed boolean stays text: "memory" is sent as "memory", and
    // so is "yes".
    return v;
}

// The flag values of one create or update command.
struct obsRuleFlags {
    std::string region, severity;
    std::vector<std::string> params, channels;
    // Zero is a valid cooldown as well as the initial value, so input() asks whether the flag was
    // given instead of testing for zero.
    Duration cooldown{0};
    bool enabled = true;

    // Binds the flags to this object's members, which must stay in place until the command has
    // run. The defaults named in the help texts for severity and cooldown are not filled in here;
    // without the flag the field is not sent.
    void register_(cli::Command& cmd) {
        auto& f = cmd.Flags();
        f.StringVar(&region, "region", "", "", "only this region (name or id; resource_threshold)");
        f.StringArrayVar(&params, "param", "", {},
                         "rule parameter key=value (repeatable): threshold, threshold_ms, window_minutes, "
                         "min_requests, resource, min_level");
        f.StringVar(&severity, "severity", "", "", "info, warning or critical (default warning)");
        f.DurationVar(&cooldown, "cooldown", "", Duration{0},
                      "a still-firing alert is sent again after this long (default 15m)");
        f.StringArrayVar(&channels, "channel", "", {}, "channel the alerts go to (name or id, repeatable)");
        f.BoolVar(&enabled, "enabled", "", true, "evaluate the rule (--enabled=false pauses it)");
    }

    // The flags given as a request body, in a fixed order; the first failure ends it. Only the
    // global -p limits a rule to a project, not the environment or the project file.
    api::AlertRuleInput input(cli::Command& cmd, App& app, const api::Client& c) const {
        // A field is set only when its flag was given, which lets create leave the rest to the
        // server and update leave it unchanged.
        auto given = [&](const char* name) { return cmd.Flags().Changed(name); };
        auto ctx = cmd.Context();
        api::AlertRuleInput in;
        // The project has no flag of its own here, so a non-empty ProjectRef stands for "given".
        if (!app.ProjectRef.empty()) in.ProjectID = api::FindProject(c, ctx, app.ProjectRef).ID;
        if (given("region")) in.RegionID = api::FindRegion(c, ctx, region).ID;
        if (given("param")) {
            Json obj = Json::object();
            // `--param threshold=5 --param resource=memory` gives
            // {"threshold":5,"resource":"memory"}; obsParamValue picks the JSON type of each
            // value.
            for (const auto& [k, v] : parseKeyValues("--param", params)) obj[k] = obsParamValue(v);
            in.Params = std::move(obj);
        }
        if (given("severity")) {
            // The comparison is exact, so "Warning" is refused.
            if (severity != "info" && severity != "warning" && severity != "critical")
                throw usageError("--severity must be info, warning or critical");
            in.Severity = severity;
        }
        if (given("cooldown")) {
            // Checked before rounding, so a value just above 7 days is refused rather than rounded
            // down to the limit. The lower bound also keeps the rounding below to non-negative
            // values.
            if (cooldown < Duration{0} || cooldown > kMaxCooldown)
                throw usageError("--cooldown must be between 0 and 7 days");
            // Halves round up, as a non-negative duration rounds to the nearest minute.
            in.CooldownMinutes = (cooldown + std::chrono::seconds(30)) / std::chrono::minutes(1);
        }
        if (given("channel")) {
            // The channels are fetched once and every reference is matched against that list,
            // instead of one lookup per --channel.
            auto all = api::ListAlertChannels(c, ctx);
            std::vector<std::string> ids;
            for (const auto& ref : channels) {
                const auto* ch = api::PickAlertChannel(all, ref);
                // One unknown reference ends the command before the rule is created or changed, so
                // a rule is not saved with part of its channels.
                if (!ch) throw api::NotFoundError("alert channel", ref);
                ids.push_back(api::requireID(*ch, "alert channel").ID);  // the rule goes to it by its id
            }
            // Set even in an update, where these IDs are the whole list sent and not additions to
            // the rule's present channels.
            in.ChannelIDs = std::move(ids);
        }
        if (given("enabled")) in.IsEnabled = enabled;
        return in;
    }
};

// "key=value" of each parameter in key order, or "-".
std::string paramText(const api::ObsAttrs& params) {
    std::vector<std::string> parts;
    // For example "threshold=5", with the value turned into text whatever its JSON type is.
    for (const auto& key : params.Keys()) parts.push_back(key + "=" + params.String(key));
    return joinOrDash(parts);
}

void printRule(App& app, const api::AlertRule& r) {
    app.Printer().Print(r, [&](output::TableWriter& t) {
        t.KV("Name", r.Name);
        t.KV("ID", r.ID);
        t.KV("Type", r.Type);
        // The project and region lines appear only for a rule that is limited to one.
        if (!r.ProjectID.empty()) t.KV("Project", r.ProjectID);
        if (!r.RegionID.empty()) t.KV("Region", r.RegionID);
        t.KV("Params", paramText(r.Params));
        t.KV("Severity", r.Severity);
        // The rule stores whole minutes, the same unit input() sends, so they are turned into a
        // duration for display.
        t.KV("Cooldown", output::Duration(util::saturatingDuration(r.CooldownMinutes, std::chrono::minutes(1))));
        t.KV("Channels", joinOrDash(r.ChannelIDs));
        t.KV("Enabled", util::yesNo(r.IsEnabled));
        t.KV("State", r.State);
    });
}

void runAlertRulesList(std::stop_token ctx, App& app) {
    auto c = app.Client();
    auto rules = api::ListAlertRules(*c, ctx);
    // Names for the table; without them the table shows ids.
    std::map<std::string, std::string> names;
    // The names are only a convenience: when this second request fails, the rules are still
    // listed. The request for the rules stays outside the try, so its failure does end the
    // command.
    try {
        for (const auto& ch : api::ListAlertChannels(*c, ctx)) names[ch.ID] = ch.Name;
    } catch (const std::exception&) {
        // Drops what was filled in before the failure, so that the table does not mix names and
        // IDs because of it.
        names.clear();
    }
    app.Printer().Print(rules, [&](output::TableWriter& t) {
        t.Header("NAME", "TYPE", "STATE", "SEVERITY", "PARAMS", "CHANNELS", "ENABLED", "ID");
        for (const auto& r : rules) {
            std::vector<std::string> shown;
            for (const auto& id : r.ChannelIDs) {
                auto it = names.find(id);
                // A channel that is not in the list, or has no name, is shown by its ID.
                shown.push_back(it != names.end() && !it->second.empty() ? it->second : id);
            }
            t.Row(r.Name, r.Type, r.State, r.Severity, paramText(r.Params), joinOrDash(shown),
                  util::yesNo(r.IsEnabled), r.ID);
        }
    });
}

void runAlertRulesCreate(cli::Command& cmd, App& app, const obsRuleFlags& f, const std::string& type,
                         const std::string& name) {
    // Tested before a client is asked for and before input() runs its lookups, so a wrong type
    // costs no request.
    if (std::find(kRuleTypes.begin(), kRuleTypes.end(), type) == kRuleTypes.end())
        throw usageErrorf("--type must be one of {}", fmt::join(kRuleTypes, ", "));
    auto c = app.Client();
    auto in = f.input(cmd, app, *c);
    // input() leaves name and type unset; they come from the argument and from --type, which only
    // create has.
    in.Name = name;
    in.Type = type;
    auto rule = api::CreateAlertRule(*c, cmd.Context(), in);
    // Looks at the rule that came back, not at the flags. It is a warning and no error, because
    // the rule already exists at this point.
    if (rule.ChannelIDs.empty()) app.Warn("the rule sends to no channel; add one with --channel");
    printRule(app, rule);
}

void runAlertRulesUpdate(cli::Command& cmd, App& app, const obsRuleFlags& f, const std::string& newName,
                         bool allProjects, const std::string& ref) {
    // Both options set ProjectID, one to a project and the other to empty, so they can't be
    // combined.
    if (allProjects && !app.ProjectRef.empty()) throw usageError("give -p or --all-projects, not both");
    auto ctx = cmd.Context();
    auto c = app.Client();
    // Looked up before input(), so that an unknown rule is reported before any region or channel
    // is resolved.
    auto rule = api::FindAlertRule(*c, ctx, ref);
    auto in = f.input(cmd, app, *c);
    if (cmd.Flags().Changed("name")) in.Name = newName;
    // Empty is not the same as unset here: an unset ProjectID leaves the limit alone, an empty one
    // removes it. It has to be set before the check below, so that --all-projects alone counts as
    // a change.
    if (allProjects) in.ProjectID = "";
    // Testing the JSON form covers every field, including a project from -p, without a list of
    // flags to keep up to date. It relies on unset fields being left out of the JSON.
    if (Json(in).empty()) throw usageError("give at least one flag to change");
    printRule(app, api::UpdateAlertRule(*c, ctx, rule.ID, std::move(in)));
}

void runAlertRulesRemove(std::stop_token ctx, App& app, bool yes, const std::string& ref) {
    auto c = app.Client();
    auto rule = api::FindAlertRule(*c, ctx, ref);
    // Nothing is deleted until confirm returns; as its result is not used, a refusal has to leave
    // by an exception.
    app.confirm("Delete alert rule " + rule.Name, yes);
    api::DeleteAlertRule(*c, ctx, rule.ID);
    app.Progress("Deleted alert rule {}.", rule.Name);
}

}  // namespace

std::unique_ptr<cli::Command> newAlertRulesCmd(App& app) {
    auto group = std::make_unique<cli::Command>();
    group->Use = "rules";
    group->Aliases = {"rule"};
    group->Short = "Alert rules: what fires, its severity, cooldown and channels";
    group->Long = kRulesLong;
    group->Args = cli::NoArgs();
    // `alerts rules` without a subcommand gives the same list as `ls`.
    group->Run = [&app](cli::Command& cmd, const std::vector<std::string>&) { runAlertRulesList(cmd.Context(), app); };

    auto ls = std::make_unique<cli::Command>();
    ls->Use = "ls";
    ls->Aliases = {"list"};
    ls->Short = "List alert rules";
    ls->Args = cli::NoArgs();
    ls->Run = [&app](cli::Command& cmd, const std::vector<std::string>&) { runAlertRulesList(cmd.Context(), app); };
    group->AddCommand(std::move(ls));

    // Held by shared pointers because the flags are parsed and Run is called after this function
    // has returned; the handler's copies keep the values alive.
    auto cf = std::make_shared<obsRuleFlags>();
    auto type = std::make_shared<std::string>();
    auto create = std::make_unique<cli::Command>();
    create->Use = "create NAME";
    create->Short = "Create an alert rule";
    create->Example = kRuleCreateExample;
    create->Args = cli::ExactArgs(1);
    create->Flags().StringVar(type.get(), "type", "", "", fmt::format("{}", fmt::join(kRuleTypes, ", ")));
    create->Flags().MarkRequired("type");
    cf->register_(*create);
    create->Run = [&app, cf, type](cli::Command& cmd, const std::vector<std::string>& args) {
        runAlertRulesCreate(cmd, app, *cf, *type, args[0]);
    };
    group->AddCommand(std::move(create));

    // Update has its own flag object and no --type, as the type of a rule is fixed once it is
    // created.
    auto uf = std::make_shared<obsRuleFlags>();
    auto newName = std::make_shared<std::string>();
    auto allProjects = std::make_shared<bool>(false);
    auto update = std::make_unique<cli::Command>();
    update->Use = "update RULE";
    update->Short = "Change an alert rule (only the flags given; the type is fixed)";
    update->Args = cli::ExactArgs(1);
    uf->register_(*update);
    update->Flags().StringVar(newName.get(), "name", "", "", "new name");
    update->Flags().BoolVar(allProjects.get(), "all-projects", "", false, "no longer limit the rule to a project");
    update->Run = [&app, uf, newName, allProjects](cli::Command& cmd, const std::vector<std::string>& args) {
        runAlertRulesUpdate(cmd, app, *uf, *newName, *allProjects, args[0]);
    };
    group->AddCommand(std::move(update));

    auto yes = std::make_shared<bool>(false);
    auto rm = std::make_unique<cli::Command>();
    rm->Use = "rm RULE";
    rm->Aliases = {"delete"};
    rm->Short = "Delete an alert rule (its firing alerts are closed without a message)";
    rm->Args = cli::ExactArgs(1);
    rm->Flags().BoolVar(yes.get(), "yes", "y", false, "do not ask for confirmation");
    rm->Run = [&app, yes](cli::Command& cmd, const std::vector<std::string>& args) {
        runAlertRulesRemove(cmd.Context(), app, *yes, args[0]);
    };
    group->AddCommand(std::move(rm));
    return group;
}

}  // namespace zelk::cmd
