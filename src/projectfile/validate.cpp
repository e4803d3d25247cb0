// Normalisation (canonical values, older trigger keys, warnings) and validation (every rule,
// every problem) of a decoded project file.
#include <algorithm>
#include <functional>
#include <map>

#include <fmt/format.h>
#include <re2/re2.h>

#include "platform/files.hpp"
#include "projectfile/env_names.hpp"
#include "projectfile/file.hpp"
#include "projectfile/scale_schedule.hpp"
#include "projectfile/trigger_schema.hpp"
#include "util/gotext.hpp"
#include "util/text.hpp"

namespace zelk::projectfile {

namespace {

// Exactly 20 entries pass. A longer list adds one problem and its entries are still checked one by
// one.
constexpr size_t kMaxTriggers = 20;
// Upper bound only; the lower bound of two regions is checked separately in validateGlobal.
constexpr size_t kMaxGlobalRegions = 8;

// Appended to a schema problem about the key "<type>.<key>".
const std::map<std::string, std::string> triggerHints = {
    {"queue.stream", " (a Redis stream: letters, digits, . _ -; not starting with zelk.; or queue:)"},
    {"topic.topic", " (a topic of the organization: zelk topics list)"},
    {"webhook.verify", " (none, stripe, github, slack or hmac)"},
    {"platform_event.events", " (deployment.finished, deployment.failed, alert.fired, \xE2\x80\xA6 or \"*\")"},
    {"schedule.cron", " (or schedule:)"},
};

// The whole text has to match, so the patterns below carry no anchors. The pattern must be one
// that compiles, because compiled returns nullptr otherwise and the result is dereferenced here.
// The compiled form is cached for the life of the process, so repeated calls do not compile it
// again.
bool fullMatch(const std::string& s, const char* pattern) {
    return re2::RE2::FullMatch(s, *compiled(pattern));
}

// One leading letter plus up to 62 more characters gives a length of 1 to 63. Upper case does not
// match, which is why Normalize lower-cases the runtime first.
const char* const kRuntimeID = "[a-z][a-z0-9_-]{0,62}";
// Underscores are allowed but dashes are not: platform_event matches and platform-event does not.
// Matching says only that the text has the form of a type, not that the schema knows it.
const char* const kTriggerType = "[a-z][a-z0-9_]{0,62}";
// One label, or two joined by a single dot, each starting and ending with a letter or digit. So
// shop and shop.acme match, while -shop, shop. and a.b.c do not.
const char* const kCaller = "[a-z0-9]([-a-z0-9]*[a-z0-9])?(\\.[a-z0-9]([-a-z0-9]*[a-z0-9])?)?";
const char* const kCPU = "([0-9]+m|[0-9]+(\\.[0-9]+)?)";
// At least one character is required, so an empty queue name fails this pattern and needs no check
// of its own.
const char* const kStream = "[a-zA-Z0-9._-]{1,255}";

// The index counts from zero, as in a path, and the name is added only when there is one: the
// first entry named nightly becomes "triggers[0] (nightly)". Both the warnings and the problems
// start with this label, so a user can relate them to the same entry.
std::string entryLabel(size_t i, const TriggerEntry& e) {
    std::string label = fmt::format("triggers[{}]", i);
    if (!e.Name.empty()) label += " (" + e.Name + ")";
    return label;
}

// Both sides are lower-cased before comparing, so neither argument needs to be normalised by the
// caller.
bool equalFold(const std::string& a, const std::string& b) { return util::simpleLower(a) == util::simpleLower(b); }

// ipVersion yields 0 for text that is no address, and this relies on that value alone, so IPv4 and
// IPv6 are both accepted.
bool isIP(const std::string& s) {
    return platform::ipVersion(s) != 0;
}

bool isCIDR(const std::string& s) {
    auto slash = s.find('/');
    if (slash == std::string::npos) return false;
    std::string addr = s.substr(0, slash), bits = s.substr(slash + 1);
    int version = platform::ipVersion(addr);
    if (version == 0) return false;
    // The longest prefix equals the width of the address: 32 bits for IPv4, 128 for IPv6.
    int max = version == 4 ? 32 : 128;
    if (bits.empty() || bits.size() > 3) return false;
    int n = 0;
    for (char c : bits) {
        // Checking each character by hand also refuses signs and blanks, such as /+8, which a
        // general number parser might let through.
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    return n <= max;
}

// Turns a checker that throws into one that returns its message, so that Validate can go on and
// collect further problems. An empty result means no exception, so an exception with an empty
// message would read as success. Exceptions not derived from std::exception pass through.
std::string errorText(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

}  // namespace

// Rewrites the fields in place into the forms that Validate compares with, so it has to run first:
// Validate tests for exact lower-case words such as faas or allowlist. It reports doubtful input
// as warnings and leaves errors to Validate. Order matters within a trigger entry as well: older
// keys are renamed and secrets removed before the search for unknown keys.
void File::Normalize() {
    Type = util::simpleLower(util::trimSpace(Type));
    Runtime = util::simpleLower(util::trimSpace(Runtime));
    if (Trigger) {
        Trigger->Type = util::simpleLower(util::trimSpace(Trigger->Type));
        // Only the single trigger gets http as its default type. An entry of the triggers list
        // without a type stays empty, and validateTriggers reports it.
        if (Trigger->Type.empty()) Trigger->Type = "http";
    }
    if (Network) Network->Access = util::simpleLower(util::trimSpace(Network->Access));
    if (Deploy) Deploy->normalize();

    // Starting afresh keeps a second call from repeating warnings. A second call also no longer
    // mentions what the first one removed, such as secrets or an ignored trigger.
    warnings_.clear();
    // The test is for presence, not content, so an empty triggers list also displaces trigger, and
    // validation then reports the empty list. Dropping trigger here means that Validate skips its
    // checks of the ignored setting.
    if (Trigger && Triggers) {
        warnings_.push_back("trigger and triggers are both set: triggers (the whole list) is used, trigger is ignored");
        Trigger.reset();
    }
    // Stays null when the schema cannot be decoded. The renames and the removal of secrets still
    // take place then; only the search for unknown keys is left out.
    const TriggerSchemaDoc* schema = nullptr;
    try {
        schema = &triggerSchema();
    } catch (const std::exception&) {
        schema = nullptr;  // validation reports it
    }
    if (Triggers) {
        for (size_t i = 0; i < Triggers->size(); i++) {
            auto& e = (*Triggers)[i];
            e.Type = util::simpleLower(util::trimSpace(e.Type));
            e.Name = util::trimmed(e.Name);
            e.Config = plainMap(e.Config);
            // Built after the name has been trimmed, so that warnings show the same label as the
            // problems found later.
            std::string label = entryLabel(i, e);
            // Carries the older key queue over to stream, provided stream is not set: {queue:
            // jobs} becomes {stream: jobs}. When both are given, stream wins and queue stays in
            // the mapping, where the search below finds it undeclared and warns about it. The
            // rename has to come before that search, or an older file would get a warning for a
            // key that is honoured.
            if (e.Type == "queue" && e.Config.contains("queue") && !e.Config.contains("stream")) {
                e.Config["stream"] = std::move(e.Config["queue"]);
                e.Config.erase("queue");
            } else if (e.Type == "schedule" && e.Config.contains("schedule") && !e.Config.contains("cron")) {
                // The same carry-over for schedule entries: the older key schedule becomes cron,
                // which the schema requires, and an existing cron is never overwritten.
                e.Config["cron"] = std::move(e.Config["schedule"]);
                e.Config.erase("schedule");
            }
            // Applies to entries of every type, known or not. Removing the key before the search
            // for unknown keys leaves the user with this one explanation instead of a second,
            // general warning. The message names only the entry and never the secret values.
            if (e.Config.contains("secrets")) {
                e.Config.erase("secrets");
                warnings_.push_back(label +
                                    ": secrets are ignored in zelk.yaml; set them in Zelk with `zelk triggers "
                                    "add` or `zelk triggers update NAME --secret KEY=VALUE`");
            }
            if (schema) {
                // A type the schema does not know has no node, so its keys draw no warnings.
                if (const JsonSchema* node = schema->type(e.Type)) {
                    // The keys come back sorted, which keeps the order of the warnings stable
                    // between runs. Undeclared keys are only reported and stay in the
                    // configuration.
                    for (const auto& key : unknownKeys(node, "", e.Config)) {
                        // This explanation appears for types whose schema declares no delivery
                        // group, such as http and workflow. For the other types delivery is a
                        // declared key and never arrives here as a whole.
                        std::string suffix = key == "delivery"
                                                 ? " (delivery applies to the triggers the event gateway runs)"
                                                 : "";
                        warnings_.push_back(fmt::format("{}: {} is not a setting of {} triggers; Zelk ignores it{}",
                                                        label, key, e.Type, suffix));
                    }
                }
            }
        }
    }
    if (Global) {
        Global->Mode = util::simpleLower(util::trimSpace(Global->Mode));
        // Regions are trimmed but keep their case, which is why validateGlobal ignores case when
        // it looks for duplicates.
        for (auto& r : Global->Regions) r = util::trimmed(r);
    }
}

namespace {

// Appends to the caller's list instead of throwing, so that one pass reports the faults of all
// entries. It expects entries that Normalize has already trimmed, lower-cased and moved to the
// current keys; otherwise an older schedule key would be reported as a missing cron.
void validateTriggers(const std::vector<TriggerEntry>& entries, std::vector<std::string>& problems) {
    if (entries.empty()) {
        problems.push_back("triggers must list at least one trigger");
        return;
    }
    // No return here: an overlong list still has each entry checked, so the user sees the other
    // problems at the same time.
    if (entries.size() > kMaxTriggers)
        problems.push_back(fmt::format("triggers lists {} triggers; a project has at most {}", entries.size(),
                                       kMaxTriggers));
    const TriggerSchemaDoc* schema = nullptr;
    try {
        schema = &triggerSchema();
    } catch (const std::exception& e) {
        // This is where the decoding error that Normalize passed over reaches the user. The
        // remaining checks need the schema, so the function stops here, and this one message
        // stands for all entries.
        problems.push_back(e.what());
        return;
    }
    // The name rule is the same for every trigger type, so its node is taken from the common entry
    // schema once, ahead of the loop.
    const JsonSchema* nameNode = schema->Entry.property("name");
    std::vector<std::string> names;
    size_t httpCount = 0;
    for (size_t i = 0; i < entries.size(); i++) {
        const auto& e = entries[i];
        std::string label = entryLabel(i, e);
        if (e.Type.empty()) {
            problems.push_back(label + ": type is required");
            // Without a type no rules can be chosen, so the rest of the entry is skipped. Its name
            // is not recorded either, and a later entry with the same name is not reported as a
            // duplicate of it.
            continue;
        }
        // Checks the form only. A well-formed type that the schema does not know gets past this
        // point and is accepted further down without any check of its configuration.
        if (!fullMatch(e.Type, kTriggerType)) {
            problems.push_back(fmt::format("{}: type {} is not a trigger type", label, util::quote(e.Type)));
            continue;
        }
        if (!e.Name.empty()) {
            // Only whether the schema found something matters here. Its messages, which would
            // speak of patterns and lengths, are replaced by a single sentence that states the
            // whole rule.
            if (!validate(nameNode, "name", e.Name).empty()) {
                problems.push_back(label +
                                   ": name must be lower-case letters, digits and dashes, starting and ending "
                                   "with a letter or digit (at most 63)");
            } else if (std::find(names.begin(), names.end(), e.Name) != names.end()) {
                problems.push_back(label + ": the name is used twice");
            }
            // Recorded even when the name was just reported, so three entries with one valid name
            // give two problems, for the second and the third. A malformed name that is repeated
            // gets the message about its form each time, because that check comes first. The
            // comparison is exact, as Normalize only trims names.
            names.push_back(e.Name);
        }
        // badEnabled holds the value as it was written when it could not be taken as true or
        // false, so the message can show the user the original text.
        if (e.badEnabled)
            problems.push_back(fmt::format("{}: enabled must be true or false (got {})", label,
                                           valueText(*e.badEnabled)));
        // Only counted here and judged after the loop, so several http triggers give one problem
        // for the whole list instead of one for each entry.
        if (e.Type == "http") httpCount++;
        // The rule concerns the whole list, but the message goes to the workflow entry. Two
        // workflow entries therefore produce two problems.
        if (e.Type == "workflow" && entries.size() > 1)
            problems.push_back(label + ": a workflow trigger must be the project's only trigger");
        // A missing node means the type is unknown to the schema carried in the program, and the
        // entry then passes without a check of its settings.
        if (const JsonSchema* node = schema->type(e.Type)) {
            for (auto& p : validate(node, "", e.Config)) {
                // Relies on the promise of validate that each message begins with the path of the
                // value and a blank. For a schedule entry a message starting with "cron " gives
                // the path cron, the lookup key is schedule.cron, and " (or schedule:)" is
                // appended. A change to the message format would silently lose these hints.
                std::string keyPath = p.substr(0, p.find(' '));
                auto hint = triggerHints.find(e.Type + "." + keyPath);
                if (hint != triggerHints.end()) p += hint->second;
                problems.push_back(label + ": " + p);
            }
        }
    }
    if (httpCount > 1) problems.push_back("triggers: a project has at most one http trigger");
}

// An access left empty is treated like public. The address list and the access mode must agree
// both ways: allowlist needs at least one entry, and the open and internal modes allow none. With
// an unknown mode only the mode itself is reported, since it is unclear whether a list belongs to
// it.
void validateNetwork(const Network& n, std::vector<std::string>& problems) {
    if (n.Access.empty() || n.Access == "public" || n.Access == "internal") {
        if (!n.AllowCIDRs.empty()) problems.push_back("network.allow_cidrs applies to network.access allowlist");
    } else if (n.Access == "allowlist") {
        if (n.AllowCIDRs.empty()) problems.push_back("network.access allowlist needs network.allow_cidrs");
    } else {
        problems.push_back(
            fmt::format("unknown network.access {} (public, allowlist or internal)", util::quote(n.Access)));
    }
    // Runs whatever the access mode is, so a malformed range under public access gives two
    // problems: the list does not apply, and the range is invalid.
    for (const auto& c : n.AllowCIDRs)
        if (!isIP(c) && !isCIDR(c))
            problems.push_back(fmt::format("network.allow_cidrs: {} is no IP address or CIDR range", util::quote(c)));
    // Normalize leaves the callers as written, so trimming and lower-casing happen here, for the
    // comparison only. " Shop.Acme " passes, the stored text is unchanged, and a problem quotes it
    // as the user wrote it.
    if (n.Callers)
    for (const auto& c : *n.Callers)
        if (!fullMatch(util::simpleLower(util::trimSpace(c)), kCaller))
            problems.push_back(
                fmt::format("network.callers: {} is no project name or <project>.<organization>", util::quote(c)));
}

// Expects Normalize to have trimmed the regions and lower-cased the mode. The number of regions is
// taken before blanks and duplicates are looked at, so a list of one region and one blank meets
// the minimum of two but is still reported for the blank.
void validateGlobal(const Global& g, std::vector<std::string>& problems) {
    if (g.Regions.size() < 2) problems.push_back("global.regions needs at least 2 regions");
    if (g.Regions.size() > kMaxGlobalRegions)
        problems.push_back(fmt::format("global.regions has {} regions; a global project runs in at most {}",
                                       g.Regions.size(), kMaxGlobalRegions));
    for (size_t i = 0; i < g.Regions.size(); i++) {
        const auto& r = g.Regions[i];
        // Skipping blanks here keeps two empty entries from also being reported as the same region
        // listed twice.
        if (r.empty()) {
            problems.push_back("global.regions has an empty entry");
            continue;
        }
        // Each region is compared with the earlier ones only and the search stops at the first
        // hit, so an entry gives at most one problem. For eu, EU, eu there are two problems, one
        // for the second entry and one for the third.
        for (size_t j = 0; j < i; j++) {
            if (equalFold(g.Regions[j], r)) {
                problems.push_back(fmt::format("global.regions lists {} twice", util::quote(r)));
                break;
            }
        }
    }
    // An empty mode means that none was chosen and is accepted. Other values must match exactly,
    // which works because Normalize has lower-cased the mode.
    if (!g.Mode.empty() && g.Mode != "ha" && g.Mode != "proximity")
        problems.push_back(fmt::format("unknown global.mode {} (ha or proximity)", util::quote(g.Mode)));
}

}  // namespace

// Gathers the problems of every section and throws once at the end, so the user can correct a file
// in one go. It changes nothing and expects Normalize to have run. The problems keep the order of
// the checks, and a normal return means that none was found.
void File::Validate() const {
    std::vector<std::string> problems;
    // ValidateName reports by throwing, so errorText is needed here; called directly, it would end
    // the validation at the first problem.
    if (auto err = errorText([&] { ValidateName(Name); }); !err.empty()) problems.push_back(err);

    if (Type.empty()) {
        problems.push_back("type is required (faas, xaas or caas)");
    } else if (Type != "faas" && Type != "xaas" && Type != "caas") {
        problems.push_back(fmt::format("unknown type {} (faas, xaas or caas)", util::quote(Type)));
    }
    // The remaining checks depend on which family the type belongs to. A missing or unknown type
    // enters neither branch, so the user is not shown follow-on problems about fields whose rules
    // cannot be known yet.
    if (Type == "caas") {
        if (!Runtime.empty() || !Handler.empty() || !FileName.empty())
            problems.push_back("runtime, handler and file do not apply to type caas");
        for (auto p : Ports)
            if (p < 1 || p > 65535) problems.push_back(fmt::format("port {} is out of range", p));
    } else if (Type == "faas" || Type == "xaas") {
        // Checking for an empty runtime first gives a missing value its own message, where the
        // pattern would only call the empty text malformed.
        if (Runtime.empty()) problems.push_back("runtime is required for type " + Type);
        else if (!fullMatch(Runtime, kRuntimeID))
            problems.push_back(fmt::format("runtime {} is not a runtime id (lower-case letters, digits, - and _)",
                                           util::quote(Runtime)));
        if (!Image.empty() || !Command.empty() || !Args.empty() || !Ports.empty())
            problems.push_back("image, command, args and ports apply to type caas only");
        if (Type == "faas") {
            // An empty handler is accepted. Otherwise the first dot needs text on both sides: in
            // main.handler it is at index 4 and passes, .handler fails with the dot at 0, and
            // "main." fails because nothing follows. Later dots are not examined, so a.b.c passes.
            if (!Handler.empty()) {
                auto dot = Handler.find('.');
                if (dot == std::string::npos || dot == 0 || dot + 1 == Handler.size())
                    problems.push_back(
                        fmt::format("handler {} must be file.function, e.g. main.handler", util::quote(Handler)));
            }
            if (!FileName.empty()) problems.push_back("file applies to type xaas only (faas uses handler: file.function)");
        }
    }

    if (Resources) {
        // Zero stands for a value that was not set and is let through; other values below 64,
        // negative ones included, are reported.
        if (Resources->MemoryMB != 0 && Resources->MemoryMB < 64)
            problems.push_back("resources.memory_mb must be at least 64");
        if (Resources->TimeoutSeconds < 0) problems.push_back("resources.timeout_seconds must be positive");
        // An empty CPU means not set. It has to be excluded first, because the pattern needs at
        // least one digit.
        if (!Resources->CPU.empty() && !fullMatch(Resources->CPU, kCPU))
            problems.push_back(fmt::format("resources.cpu {} must be a Kubernetes CPU quantity (250m, 0.5, 1)",
                                           util::quote(Resources->CPU)));
    }

    if (Scale) {
        // The bounds are inclusive and apply only when the value is given. Zero is a valid
        // minimum, while the maximum below must be at least 1.
        if (Scale->Min && (*Scale->Min < 0 || *Scale->Min > 10)) problems.push_back("scale.min must be between 0 and 10");
        if (Scale->Max && (*Scale->Max < 1 || *Scale->Max > 1000))
            problems.push_back("scale.max must be between 1 and 1000");
        // Compared only when both are present; equal values are allowed. A pair such as min 20 and
        // max 5 gives two problems here, one for the range of min and one for the order.
        if (Scale->Min && Scale->Max && *Scale->Max < *Scale->Min)
            problems.push_back("scale.min must not be greater than scale.max");
        if (Scale->Schedule) {
            std::vector<ScaleScheduleRow> rows;
            // Copies each row into the type that ValidateScaleSchedule takes. An absent scale.max
            // is handed over as 0. The function reports by throwing, so one call adds at most one
            // problem, prefixed with the setting it belongs to.
            for (const auto& r : *Scale->Schedule) rows.push_back({r.Cron, r.Min});
            if (auto err = errorText([&] { ValidateScaleSchedule(rows, Scale->Max.value_or(0)); }); !err.empty())
                problems.push_back("scale.schedule: " + err);
        }
    }

    // Reached only when the single trigger form is in use, because Normalize drops trigger when
    // triggers is present. Normalize also fills an empty type with http, so an empty type does not
    // end up in the unknown branch.
    if (Trigger) {
        const auto& t = *Trigger;
        if (t.Type == "http") {
            // http takes neither setting, so a leftover schedule or queue is reported rather than
            // silently ignored; it often means that the type was forgotten and defaulted to http.
            if (!t.Schedule.empty() || !t.Queue.empty())
                problems.push_back("trigger.schedule and trigger.queue need trigger.type schedule or queue");
        } else if (t.Type == "queue") {
            if (!fullMatch(t.Queue, kStream))
                problems.push_back("trigger.queue must name a Redis stream (letters, digits, . _ -)");
        } else if (t.Type == "schedule") {
            if (!validCron(t.Schedule))
                problems.push_back(
                    "trigger.schedule must be a cron expression with five fields, e.g. \"*/5 * * * *\", or "
                    "@hourly, @daily, @weekly, @monthly, @yearly");
        } else {
            problems.push_back(fmt::format("unknown trigger.type {} (http, schedule or queue)", util::quote(t.Type)));
        }
    }

    if (Deploy) {
        // The deploy rules depend on the kind of trigger, so that is passed in. They come back as
        // a list instead of an exception, and are appended as they are.
        auto more = Deploy->validate(TriggerType());
        problems.insert(problems.end(), more.begin(), more.end());
    }
    // Called for a list that is present but empty too, since validateTriggers has a problem to
    // report for that case.
    if (Triggers) validateTriggers(*Triggers, problems);
    // Only the names are checked; the values are neither examined nor quoted. Each name is tried
    // on its own, so one bad name does not hide the next.
    for (const auto& kv : Env) {
        const std::string& name = kv.first;
        if (auto err = errorText([&] { ValidateEnvName(name); }); !err.empty()) problems.push_back("env: " + err);
    }
    if (Network) validateNetwork(*Network, problems);
    if (Global) validateGlobal(*Global, problems);

    // The list is moved into the exception, so the caller receives all problems at once and
    // nothing may use the list after this point.
    if (!problems.empty()) throw ValidationError(std::move(problems));
}

}  // namespace zelk::projectfile
