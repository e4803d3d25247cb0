// Strict decoding of zelk.yaml from the YAML node tree: unknown keys, duplicate keys and values
// of the wrong kind are refused with the line they stand on.
#include <charconv>
#include <cmath>
#include <set>
#include <stdexcept>

#include <fmt/format.h>
#include <yaml-cpp/yaml.h>

#include "projectfile/file.hpp"
#include "projectfile/trigger_schema.hpp"
#include "projectfile/yaml_decoder.hpp"
#include "util/gotext.hpp"

namespace zelk::projectfile {

namespace {

using namespace strict;

// ---- sections ----

const std::vector<std::string> kFileKeys = {
    "name", "type", "runtime", "runtime_version", "region", "global", "description", "handler",
    "file", "image", "command", "args", "ports", "resources", "scale", "trigger", "deploy",
    "triggers", "env", "network", "ignore", "dev"};
// These names must stay in step with the if chain in decodeBlueGreen. A key added here alone would
// be accepted and then dropped without a word, because the chain has no final else.
const std::vector<std::string> kBlueGreenKeys = {"auto_promote", "health_path", "health_checks",
                                                 "keep_previous_minutes"};
const std::vector<std::string> kCanaryKeys = {"steps", "interval_minutes", "error_rate_threshold",
                                              "p95_threshold_ms"};

// The keys of a deploy sub-section written as null; refuses unknown keys and non-mappings.
std::set<std::string> sectionKeys(Decoder& d, const YAML::Node& n, const std::string& section,
                                  const std::vector<std::string>& allowed) {
    // Keys go in without the section prefix, so a null health_path is stored as "health_path".
    // Only the names are kept; the values are decoded by the caller's own pass.
    std::set<std::string> nulls;
    d.mapping(n, section, allowed, [&](const std::string& key, const YAML::Node& v) {
        if (v.IsNull()) nulls.insert(key);
    }, true);
    return nulls;
}

// Walks the same mapping twice: sectionKeys first collects the keys written as null, then the
// second pass decodes the values. Both passes are needed, because an empty optional alone can't
// tell a setting that was switched off from one that was left out. With "health_path:" and no
// value, HealthPath stays empty and nulls holds "health_path"; with no such key, both are empty.
BlueGreen decodeBlueGreen(Decoder& d, const YAML::Node& n) {
    const std::string section = "deploy.blue_green";
    BlueGreen bg;
    bg.nulls = sectionKeys(d, n, section, kBlueGreenKeys);
    d.mapping(n, section, kBlueGreenKeys, [&](const std::string& key, const YAML::Node& v) {
        std::string what = section + "." + key;
        if (key == "auto_promote") bg.AutoPromote = d.optBoolean(v, what);
        else if (key == "health_path") {
            // HealthPath must stay empty on null, so the text decoder, which yields a plain text
            // and no optional, is not called for it.
            if (!v.IsNull()) bg.HealthPath = d.text(v, what);
        } else if (key == "health_checks") bg.HealthChecks = d.optInteger(v, what);
        else if (key == "keep_previous_minutes") bg.KeepPreviousMinutes = d.optInteger(v, what);
    });
    return bg;
}

// Same two passes as decodeBlueGreen, with the same meaning of nulls. A new setting needs its name
// in kCanaryKeys, a field in Canary and a branch in this chain.
Canary decodeCanary(Decoder& d, const YAML::Node& n) {
    const std::string section = "deploy.canary";
    Canary c;
    c.nulls = sectionKeys(d, n, section, kCanaryKeys);
    d.mapping(n, section, kCanaryKeys, [&](const std::string& key, const YAML::Node& v) {
        std::string what = section + "." + key;
        if (key == "steps") c.Steps = d.optIntegers(v, what);
        else if (key == "interval_minutes") c.IntervalMinutes = d.optInteger(v, what);
        else if (key == "error_rate_threshold") c.ErrorRateThreshold = d.optNumber(v, what);
        else if (key == "p95_threshold_ms") c.P95ThresholdMs = d.optInteger(v, what);
    });
    return c;
}

// The two spellings of the blue-green section fill separate fields, so neither overwrites the
// other when a file has both, whatever their order. Problems are reported under
// "deploy.blue_green" for either spelling.
projectfile::Deploy decodeDeploy(Decoder& d, const YAML::Node& n) {
    projectfile::Deploy dep;
    d.mapping(n, "deploy", {"strategy", "blue_green", "blue-green", "canary"},
              [&](const std::string& key, const YAML::Node& v) {
                  // The strategy is tested ahead of the null check, so a null strategy still
                  // reaches the text decoder, while a null sub-section leaves its optional empty.
                  if (key == "strategy") dep.Strategy = d.text(v, "deploy.strategy");
                  else if (v.IsNull()) return;  // a section written as null is absent
                  else if (key == "blue_green") dep.BlueGreen = decodeBlueGreen(d, v);
                  else if (key == "blue-green") dep.BlueGreenAlias = decodeBlueGreen(d, v);
                  else if (key == "canary") dep.Canary = decodeCanary(d, v);
              });
    return dep;
}

// Loops over the keys itself instead of using Decoder::mapping with a fixed list, since a trigger
// may carry arbitrary configuration keys. The loop therefore has to do its own checks for key kind
// and duplicates. The index is zero-based and appears in messages, so the third entry is
// "triggers[2]".
TriggerEntry decodeTriggerEntry(Decoder& d, const YAML::Node& n, size_t index) {
    TriggerEntry e;
    std::string what = fmt::format("triggers[{}]", index);
    d.visit(n);
    // A null entry still takes its place in the list, with an empty type, so the entries after it
    // keep their index.
    if (n.IsNull()) return e;
    if (!n.IsMap()) d.wrongKind(n, what, "a mapping");
    std::map<std::string, int> seen;
    for (const auto& kv : n) {
        const YAML::Node& k = kv.first;
        if (!k.IsScalar() && !k.IsNull()) d.fail(k, fmt::format("{}: keys must be texts", what));
        // A null key counts as the empty text, so it collides with a key written as "".
        std::string key = k.IsNull() ? "" : k.Scalar();
        auto [pos, fresh] = seen.emplace(key, lineOf(k));
        if (!fresh)
            d.fail(k, fmt::format("mapping key {} already defined at line {}", util::quote(key), pos->second));
        Value v = d.any(kv.second);
        if (key == "name" || key == "type") {
            // A list, a mapping or a value looseString can't turn into text leaves the name or
            // type empty instead of raising a decode error here.
            std::string s;
            if (!v.is_array() && !v.is_object()) s = looseString(v).value_or("");
            (key == "name" ? e.Name : e.Type) = s;
        } else if (key == "enabled") {
            // Null leaves Enabled unset, the same as no key at all, and QueueStream and
            // TriggerType count an unset value as enabled.
            if (v.is_null()) continue;
            // A value that can't be read as a boolean is set aside instead of refused here, so
            // validation can list it together with the file's other problems.
            if (auto b = looseBool(v)) e.Enabled = *b;
            else e.badEnabled = std::move(v);
        } else {
            // Whatever is not name, type or enabled lands here unchecked, misspelled keys
            // included.
            e.Config[key] = std::move(v);
        }
    }
    return e;
}

// The order of the chain matters. Keys tested before the IsNull branch hand even a null to their
// decoder; those after it are skipped on null, which leaves their optional empty. A new section
// belongs below that branch, and its key in kFileKeys.
File decodeFile(Decoder& d, const YAML::Node& root) {
    File f;
    d.mapping(root, "zelk.yaml", kFileKeys, [&](const std::string& key, const YAML::Node& v) {
        if (key == "name") f.Name = d.text(v, key);
        else if (key == "type") f.Type = d.text(v, key);
        else if (key == "runtime") f.Runtime = d.text(v, key);
        else if (key == "runtime_version") f.RuntimeVersion = d.text(v, key);
        else if (key == "region") f.Region = d.text(v, key);
        else if (key == "description") f.Description = d.text(v, key);
        else if (key == "handler") f.Handler = d.text(v, key);
        else if (key == "file") f.FileName = d.text(v, key);
        else if (key == "image") f.Image = d.text(v, key);
        else if (key == "command") f.Command = d.texts(v, key);
        else if (key == "args") f.Args = d.texts(v, key);
        else if (key == "ignore") f.Ignore = d.texts(v, key);
        else if (key == "env") f.Env = d.textMap(v, key);
        else if (key == "ports") f.Ports = d.optIntegers(v, key).value_or(std::vector<int64_t>{});
        else if (v.IsNull()) return;  // every remaining key is a section; null means absent
        else if (key == "global") {
            // The last branch of this and the similar small sections takes whatever key is left,
            // so it relies on the allowed list next to it. A key added to that list without its
            // own branch would end up in the last field, here Mode.
            Global g;
            d.mapping(v, "global", {"regions", "mode"}, [&](const std::string& k, const YAML::Node& x) {
                if (k == "regions") g.Regions = d.texts(x, "global.regions");
                else g.Mode = d.text(x, "global.mode");
            });
            f.Global = g;
        } else if (key == "resources") {
            // The numbers start at 0, which means not set, so "memory_mb: 0" has the same effect
            // in Config as leaving the key out.
            Resources r;
            d.mapping(v, "resources", {"cpu", "memory_mb", "timeout_seconds"},
                      [&](const std::string& k, const YAML::Node& x) {
                          if (k == "cpu") r.CPU = d.text(x, "resources.cpu");
                          else if (k == "memory_mb") r.MemoryMB = d.integer(x, "resources.memory_mb");
                          else r.TimeoutSeconds = d.integer(x, "resources.timeout_seconds");
                      });
            f.Resources = r;
        } else if (key == "scale") {
            // Unlike the resource numbers, these are optionals, so "min: 0" stays distinct from a
            // missing min and reaches the request.
            Scale s;
            d.mapping(v, "scale", {"min", "max", "to_zero", "schedule"}, [&](const std::string& k, const YAML::Node& x) {
                if (k == "min") s.Min = d.optInteger(x, "scale.min");
                else if (k == "max") s.Max = d.optInteger(x, "scale.max");
                else if (k == "to_zero") s.ToZero = d.optBoolean(x, "scale.to_zero");
                else {
                    d.visit(x);
                    if (x.IsNull()) return;
                    if (!x.IsSequence()) d.wrongKind(x, "scale.schedule", "a list of rows (cron, min)");
                    // Created before the loop so that "schedule: []" gives a present, empty list,
                    // which Config sends to remove the project's rows. Null returned earlier and
                    // leaves the rows alone.
                    s.Schedule.emplace();
                    for (size_t i = 0; i < x.size(); i++) {
                        ScheduleRow row;
                        std::string what = fmt::format("scale.schedule[{}]", i);
                        d.mapping(x[i], what, {"cron", "min"}, [&](const std::string& rk, const YAML::Node& rv) {
                            if (rk == "cron") row.Cron = d.text(rv, what + ".cron");
                            else row.Min = d.integer(rv, what + ".min");
                        });
                        s.Schedule->push_back(row);
                    }
                }
            });
            f.Scale = s;
        } else if (key == "trigger") {
            // Kept apart from the triggers list: decoding fills both when a file has both, and
            // QueueStream then prefers this one.
            projectfile::Trigger t;
            d.mapping(v, "trigger", {"type", "schedule", "queue"}, [&](const std::string& k, const YAML::Node& x) {
                if (k == "type") t.Type = d.text(x, "trigger.type");
                else if (k == "schedule") t.Schedule = d.text(x, "trigger.schedule");
                else t.Queue = d.text(x, "trigger.queue");
            });
            f.Trigger = t;
        } else if (key == "deploy") {
            f.Deploy = decodeDeploy(d, v);
        } else if (key == "triggers") {
            d.visit(v);
            if (!v.IsSequence()) d.wrongKind(v, "triggers", "a list of triggers");
            // "triggers: []" gives a present, empty list, while a null value never gets here and
            // counts as absent. TriggerSpecs passes that difference on.
            f.Triggers.emplace();
            for (size_t i = 0; i < v.size(); i++) f.Triggers->push_back(decodeTriggerEntry(d, v[i], i));
        } else if (key == "network") {
            // Assigning the decoded list to Callers makes it present even when the list is empty,
            // so "callers: []" differs from leaving the key out. AllowCIDRs is a plain list and
            // keeps no such difference.
            projectfile::Network nw;
            d.mapping(v, "network", {"access", "allow_cidrs", "callers"}, [&](const std::string& k, const YAML::Node& x) {
                if (k == "access") nw.Access = d.text(x, "network.access");
                else if (k == "allow_cidrs") nw.AllowCIDRs = d.texts(x, "network.allow_cidrs");
                else nw.Callers = d.texts(x, "network.callers");
            });
            f.Network = nw;
        } else if (key == "dev") {
            projectfile::Dev dv;
            d.mapping(v, "dev", {"port", "env"}, [&](const std::string& k, const YAML::Node& x) {
                if (k == "port") dv.Port = d.integer(x, "dev.port");
                else dv.Env = d.textMap(x, "dev.env");
            });
            f.Dev = dv;
        }
    });
    return f;
}

}  // namespace

// Decoding stops at the first error, so a decode failure carries one problem, while Validate can
// report many. Both arrive as ValidationError, and callers need only one handler.
File Parse(const std::string& data) {
    File f;
    try {
        YAML::Node root = firstDocument(data);
        Decoder d(data.size());
        f = decodeFile(d, root);
    } catch (const DecodeError& e) {
        throw ValidationError({e.what()});
    } catch (const YAML::Exception& e) {
        throw ValidationError({yamlErrorText(e)});
    }
    // Validate has to see the normalised values, so the order is fixed. Both calls stand outside
    // the try block, and their errors pass through unchanged.
    f.Normalize();
    f.Validate();
    return f;
}

}  // namespace zelk::projectfile
