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
#include "projectfile/yaml_scalar.hpp"
#include "util/gotext.hpp"

namespace zelk::projectfile {

namespace {

struct DecodeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Deep enough for any real file, shallow enough for the stack (aliases can even loop).
constexpr int kMaxDepth = 500;

int lineOf(const YAML::Node& n) {
    auto m = n.Mark();
    return m.is_null() ? 1 : m.line + 1;
}

// The place of the first byte that is not UTF-8, as the YAML reader words its own errors;
// empty when the text is valid. Names and values must reach the API as the user wrote them.
std::string invalidUTF8(const std::string& data) {
    size_t line = 1, column = 1;
    for (size_t i = 0; i < data.size();) {
        size_t len = 1;
        if (static_cast<unsigned char>(data[i]) >= 0x80 && util::decodeRune(data, i, len) < 0)
            return fmt::format("yaml: line {}, column {}: invalid UTF-8 (byte 0x{:02x}); the file must be UTF-8 text",
                               line, column, static_cast<unsigned char>(data[i]));
        if (data[i] == '\n') {
            line++;
            column = 1;
        } else {
            column++;
        }
        i += len;
    }
    return "";
}

std::string shortQuote(const std::string& s) {
    if (s.size() <= 60) return util::quote(s);
    return util::quote(s.substr(0, 57) + "...");
}

std::string describeNode(const YAML::Node& n) {
    switch (n.Type()) {
    case YAML::NodeType::Sequence: return "a list";
    case YAML::NodeType::Map: return "a mapping";
    case YAML::NodeType::Null: return "null";
    default: return shortQuote(n.Scalar());
    }
}

std::string join(const std::vector<std::string>& v) { return fmt::format("{}", fmt::join(v, ", ")); }

class Decoder {
public:
    explicit Decoder(size_t inputSize) : budget_(inputSize + 10000) {}

    [[noreturn]] void fail(const YAML::Node& n, const std::string& msg) {
        throw DecodeError(fmt::format("line {}: {}", lineOf(n), msg));
    }
    [[noreturn]] void wrongKind(const YAML::Node& n, const std::string& what, const char* want) {
        fail(n, fmt::format("{} must be {} (got {})", what, want, describeNode(n)));
    }

    // Counts every node visited, so aliases cannot blow a small text up into a huge tree.
    void visit(const YAML::Node& n) {
        if (budget_ == 0) fail(n, "the document expands too many aliases");
        budget_--;
    }

    struct Depth {
        Decoder& d;
        Depth(Decoder& dec, const YAML::Node& n) : d(dec) {
            if (++d.depth_ > kMaxDepth) d.fail(n, fmt::format("nested deeper than {} levels", kMaxDepth));
        }
        ~Depth() { d.depth_--; }
    };

    std::string text(const YAML::Node& n, const std::string& what) {
        visit(n);
        if (n.IsNull()) return "";
        if (!n.IsScalar()) wrongKind(n, what, "a text");
        return n.Scalar();
    }

    std::optional<int64_t> optInteger(const YAML::Node& n, const std::string& what) {
        visit(n);
        if (n.IsNull()) return std::nullopt;
        if (n.IsScalar()) {
            auto s = resolveScalar(n.Scalar(), n.Tag());
            if (s.is_number_integer()) return s.get<int64_t>();
            if (s.is_number_float()) {
                double d = s.get<double>();
                if (std::isfinite(d) && d == std::trunc(d) && d >= -9.2e18 && d <= 9.2e18)
                    return static_cast<int64_t>(d);
            }
        }
        wrongKind(n, what, "a whole number");
    }
    int64_t integer(const YAML::Node& n, const std::string& what) {
        return optInteger(n, what).value_or(0);
    }

    std::optional<double> optNumber(const YAML::Node& n, const std::string& what) {
        visit(n);
        if (n.IsNull()) return std::nullopt;
        if (n.IsScalar()) {
            auto s = resolveScalar(n.Scalar(), n.Tag());
            if (s.is_number()) return s.get<double>();
        }
        wrongKind(n, what, "a number");
    }

    std::optional<bool> optBoolean(const YAML::Node& n, const std::string& what) {
        visit(n);
        if (n.IsNull()) return std::nullopt;
        if (n.IsScalar()) {
            auto s = resolveScalar(n.Scalar(), n.Tag());
            if (s.is_boolean()) return s.get<bool>();
            // The older YAML spellings, for plain scalars only.
            if (n.Tag() == "?") {
                static const std::set<std::string> yes = {"y", "Y", "yes", "Yes", "YES", "on", "On", "ON"};
                static const std::set<std::string> no = {"n", "N", "no", "No", "NO", "off", "Off", "OFF"};
                if (yes.count(n.Scalar())) return true;
                if (no.count(n.Scalar())) return false;
            }
        }
        wrongKind(n, what, "true or false");
    }

    std::vector<std::string> texts(const YAML::Node& n, const std::string& what) {
        visit(n);
        std::vector<std::string> out;
        if (n.IsNull()) return out;
        if (!n.IsSequence()) wrongKind(n, what, "a list of texts");
        for (size_t i = 0; i < n.size(); i++) out.push_back(text(n[i], fmt::format("{}[{}]", what, i)));
        return out;
    }

    std::optional<std::vector<int64_t>> optIntegers(const YAML::Node& n, const std::string& what) {
        visit(n);
        if (n.IsNull()) return std::nullopt;
        if (!n.IsSequence()) wrongKind(n, what, "a list of whole numbers");
        std::vector<int64_t> out;
        for (size_t i = 0; i < n.size(); i++) out.push_back(integer(n[i], fmt::format("{}[{}]", what, i)));
        return out;
    }

    std::map<std::string, std::string> textMap(const YAML::Node& n, const std::string& what) {
        std::map<std::string, std::string> out;
        mapping(n, what, {}, [&](const std::string& key, const YAML::Node& v) {
            out[key] = text(v, what + "." + key);
        });
        return out;
    }

    // Visits each key of a mapping. Keys must be texts, appear once and, when `allowed` is not
    // empty, be one of `allowed`.
    template <class F>
    void mapping(const YAML::Node& n, const std::string& what, const std::vector<std::string>& allowed, F&& f,
                 bool mustBeMapping = false) {
        visit(n);
        Depth guard(*this, n);
        if (n.IsNull() && !mustBeMapping) return;
        if (!n.IsMap()) {
            if (allowed.empty()) wrongKind(n, what, "a mapping");
            fail(n, fmt::format("{} must be a mapping of {}", what, join(allowed)));
        }
        std::map<std::string, int> seen;
        for (const auto& kv : n) {
            const YAML::Node& k = kv.first;
            if (!k.IsScalar() && !k.IsNull()) fail(k, fmt::format("{}: keys must be texts", what));
            std::string key = k.IsNull() ? "" : k.Scalar();
            if (!allowed.empty() && std::find(allowed.begin(), allowed.end(), key) == allowed.end())
                fail(k, fmt::format("field {} not found in {} ({})", key, what, join(allowed)));
            auto [pos, fresh] = seen.emplace(key, lineOf(k));
            if (!fresh)
                fail(k, fmt::format("mapping key {} already defined at line {}", util::quote(key), pos->second));
            f(key, kv.second);
        }
    }

    // Any value, as the trigger configuration keeps it. Mapping keys become their text form.
    Value any(const YAML::Node& n) {
        visit(n);
        Depth guard(*this, n);
        switch (n.Type()) {
        case YAML::NodeType::Null:
        case YAML::NodeType::Undefined: return nullptr;
        case YAML::NodeType::Scalar: return resolveScalar(n.Scalar(), n.Tag());
        case YAML::NodeType::Sequence: {
            Value out = Value::array();
            for (size_t i = 0; i < n.size(); i++) out.push_back(any(n[i]));
            return out;
        }
        case YAML::NodeType::Map: {
            Value out = Value::object();
            std::map<std::string, int> seen;
            for (const auto& kv : n) {
                std::string key = valueText(any(kv.first));
                auto [pos, fresh] = seen.emplace(key, lineOf(kv.first));
                if (!fresh)
                    fail(kv.first,
                         fmt::format("mapping key {} already defined at line {}", util::quote(key), pos->second));
                out[key] = any(kv.second);
            }
            return out;
        }
        }
        return nullptr;
    }

private:
    size_t budget_;
    int depth_ = 0;
};

// ---- sections ----

const std::vector<std::string> kFileKeys = {
    "name", "type", "runtime", "runtime_version", "region", "global", "description", "handler",
    "file", "image", "command", "args", "ports", "resources", "scale", "trigger", "deploy",
    "triggers", "env", "network", "ignore", "dev"};
const std::vector<std::string> kBlueGreenKeys = {"auto_promote", "health_path", "health_checks",
                                                 "keep_previous_minutes"};
const std::vector<std::string> kCanaryKeys = {"steps", "interval_minutes", "error_rate_threshold",
                                              "p95_threshold_ms"};

// The keys of a deploy sub-section written as null; refuses unknown keys and non-mappings.
std::set<std::string> sectionKeys(Decoder& d, const YAML::Node& n, const std::string& section,
                                  const std::vector<std::string>& allowed) {
    std::set<std::string> nulls;
    d.mapping(n, section, allowed, [&](const std::string& key, const YAML::Node& v) {
        if (v.IsNull()) nulls.insert(key);
    }, true);
    return nulls;
}

BlueGreen decodeBlueGreen(Decoder& d, const YAML::Node& n) {
    const std::string section = "deploy.blue_green";
    BlueGreen bg;
    bg.nulls = sectionKeys(d, n, section, kBlueGreenKeys);
    d.mapping(n, section, kBlueGreenKeys, [&](const std::string& key, const YAML::Node& v) {
        std::string what = section + "." + key;
        if (key == "auto_promote") bg.AutoPromote = d.optBoolean(v, what);
        else if (key == "health_path") {
            if (!v.IsNull()) bg.HealthPath = d.text(v, what);
        } else if (key == "health_checks") bg.HealthChecks = d.optInteger(v, what);
        else if (key == "keep_previous_minutes") bg.KeepPreviousMinutes = d.optInteger(v, what);
    });
    return bg;
}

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

projectfile::Deploy decodeDeploy(Decoder& d, const YAML::Node& n) {
    projectfile::Deploy dep;
    d.mapping(n, "deploy", {"strategy", "blue_green", "blue-green", "canary"},
              [&](const std::string& key, const YAML::Node& v) {
                  if (key == "strategy") dep.Strategy = d.text(v, "deploy.strategy");
                  else if (v.IsNull()) return;  // a section written as null is absent
                  else if (key == "blue_green") dep.BlueGreen = decodeBlueGreen(d, v);
                  else if (key == "blue-green") dep.BlueGreenAlias = decodeBlueGreen(d, v);
                  else if (key == "canary") dep.Canary = decodeCanary(d, v);
              });
    return dep;
}

TriggerEntry decodeTriggerEntry(Decoder& d, const YAML::Node& n, size_t index) {
    TriggerEntry e;
    std::string what = fmt::format("triggers[{}]", index);
    d.visit(n);
    if (n.IsNull()) return e;
    if (!n.IsMap()) d.wrongKind(n, what, "a mapping");
    std::map<std::string, int> seen;
    for (const auto& kv : n) {
        const YAML::Node& k = kv.first;
        if (!k.IsScalar() && !k.IsNull()) d.fail(k, fmt::format("{}: keys must be texts", what));
        std::string key = k.IsNull() ? "" : k.Scalar();
        auto [pos, fresh] = seen.emplace(key, lineOf(k));
        if (!fresh)
            d.fail(k, fmt::format("mapping key {} already defined at line {}", util::quote(key), pos->second));
        Value v = d.any(kv.second);
        if (key == "name" || key == "type") {
            std::string s;
            if (!v.is_array() && !v.is_object()) s = looseString(v).value_or("");
            (key == "name" ? e.Name : e.Type) = s;
        } else if (key == "enabled") {
            if (v.is_null()) continue;
            if (auto b = looseBool(v)) e.Enabled = *b;
            else e.badEnabled = std::move(v);
        } else {
            e.Config[key] = std::move(v);
        }
    }
    return e;
}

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
            Global g;
            d.mapping(v, "global", {"regions", "mode"}, [&](const std::string& k, const YAML::Node& x) {
                if (k == "regions") g.Regions = d.texts(x, "global.regions");
                else g.Mode = d.text(x, "global.mode");
            });
            f.Global = g;
        } else if (key == "resources") {
            Resources r;
            d.mapping(v, "resources", {"cpu", "memory_mb", "timeout_seconds"},
                      [&](const std::string& k, const YAML::Node& x) {
                          if (k == "cpu") r.CPU = d.text(x, "resources.cpu");
                          else if (k == "memory_mb") r.MemoryMB = d.integer(x, "resources.memory_mb");
                          else r.TimeoutSeconds = d.integer(x, "resources.timeout_seconds");
                      });
            f.Resources = r;
        } else if (key == "scale") {
            Scale s;
            d.mapping(v, "scale", {"min", "max", "to_zero", "schedule"}, [&](const std::string& k, const YAML::Node& x) {
                if (k == "min") s.Min = d.optInteger(x, "scale.min");
                else if (k == "max") s.Max = d.optInteger(x, "scale.max");
                else if (k == "to_zero") s.ToZero = d.optBoolean(x, "scale.to_zero");
                else {
                    d.visit(x);
                    if (x.IsNull()) return;
                    if (!x.IsSequence()) d.wrongKind(x, "scale.schedule", "a list of rows (cron, min)");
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
            f.Triggers.emplace();
            for (size_t i = 0; i < v.size(); i++) f.Triggers->push_back(decodeTriggerEntry(d, v[i], i));
        } else if (key == "network") {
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

File Parse(const std::string& data) {
    File f;
    if (std::string bad = invalidUTF8(data); !bad.empty()) throw ValidationError({bad});
    try {
        YAML::Node root = YAML::Load(data);
        // No document at all (an empty text, or only comments): the reader's end of input.
        if (root.Mark().is_null()) throw DecodeError("no YAML document (the file is empty)");
        Decoder d(data.size());
        f = decodeFile(d, root);
    } catch (const DecodeError& e) {
        throw ValidationError({e.what()});
    } catch (const YAML::Exception& e) {
        std::string msg = e.mark.is_null()
                              ? e.msg
                              : fmt::format("line {}, column {}: {}", e.mark.line + 1, e.mark.column + 1, e.msg);
        throw ValidationError({"yaml: " + msg});
    }
    f.Normalize();
    f.Validate();
    return f;
}

}  // namespace zelk::projectfile
