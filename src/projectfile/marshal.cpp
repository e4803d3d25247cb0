// Writing a project file back as YAML: block style, two-space indentation, texts quoted
// whenever a plain scalar would read as something else.
#include <cmath>

#include "projectfile/file.hpp"
#include "projectfile/yaml_scalar.hpp"
#include "util/gotext.hpp"
#include "util/json.hpp"

namespace zelk::projectfile {

namespace {

bool plainSafe(const std::string& s) {
    if (s.empty() || !plainReadsAsText(s)) return false;
    static const std::string indicators = "-?:,[]{}#&*!|>'\"%@` \t";
    if (indicators.find(s[0]) != std::string::npos) return false;
    if (s.back() == ' ' || s.back() == ':') return false;
    if (s.find(": ") != std::string::npos || s.find(" #") != std::string::npos) return false;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == 0x7f) return false;
        size_t len = 0;
        if (util::decodeRune(s, i, len) < 0) return false;
        i += len;
    }
    return true;
}

std::string doubleQuoted(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default:
            if (c < 0x20 || c == 0x7f) {
                static const char hex[] = "0123456789abcdef";
                out += "\\x";
                out += hex[c >> 4];
                out += hex[c & 15];
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

std::string scalarText(const Json& v) {
    switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return v.get<bool>() ? "true" : "false";
    case Json::value_t::number_integer: return std::to_string(v.get<int64_t>());
    case Json::value_t::number_unsigned: return std::to_string(v.get<uint64_t>());
    case Json::value_t::number_float: {
        double d = v.get<double>();
        if (std::isnan(d)) return ".nan";
        if (std::isinf(d)) return d > 0 ? ".inf" : "-.inf";
        std::string s = valueText(Value(d));
        if (s.find_first_of(".e") == std::string::npos) s += ".0";
        return s;
    }
    case Json::value_t::string: {
        const auto& s = v.get_ref<const std::string&>();
        return plainSafe(s) ? s : doubleQuoted(s);
    }
    default: return "";
    }
}

bool isCollection(const Json& v) { return v.is_object() || v.is_array(); }

void emit(const Json& v, int indent, bool inlineFirst, std::string& out);

// Writes the value after "key:" or "- ": scalars and empty collections on the same line.
void emitAfter(const Json& v, int indent, std::string& out, bool afterDash) {
    if (!isCollection(v)) {
        out += " " + scalarText(v) + "\n";
    } else if (v.empty()) {
        out += v.is_object() ? " {}\n" : " []\n";
    } else if (afterDash && v.is_object()) {
        out += " ";
        emit(v, indent, true, out);
    } else {
        out += "\n";
        emit(v, indent, false, out);
    }
}

void emit(const Json& v, int indent, bool inlineFirst, std::string& out) {
    std::string pad(static_cast<size_t>(indent), ' ');
    bool first = true;
    if (v.is_object()) {
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (!(first && inlineFirst)) out += pad;
            first = false;
            out += scalarText(Json(it.key())) + ":";
            emitAfter(it.value(), indent + 2, out, false);
        }
    } else {
        for (const auto& e : v) {
            if (!(first && inlineFirst)) out += pad;
            first = false;
            out += "-";
            emitAfter(e, indent + 2, out, true);
        }
    }
}

Json toJson(const Value& v) {
    // Mappings keep their sorted key order.
    if (v.is_object()) {
        Json o = Json::object();
        for (auto it = v.begin(); it != v.end(); ++it) o[it.key()] = toJson(it.value());
        return o;
    }
    if (v.is_array()) {
        Json a = Json::array();
        for (const auto& e : v) a.push_back(toJson(e));
        return a;
    }
    switch (v.type()) {
    case Value::value_t::boolean: return v.get<bool>();
    case Value::value_t::number_integer: return v.get<int64_t>();
    case Value::value_t::number_unsigned: return v.get<uint64_t>();
    case Value::value_t::number_float: return v.get<double>();
    case Value::value_t::string: return v.get<std::string>();
    default: return nullptr;
    }
}

void putText(Json& j, const char* key, const std::string& s) {
    if (!s.empty()) j[key] = s;
}
void putList(Json& j, const char* key, const std::vector<std::string>& v) {
    if (!v.empty()) j[key] = v;
}
template <class T>
void putOpt(Json& j, const char* key, const std::optional<T>& v, const std::set<std::string>* nulls = nullptr) {
    if (v) j[key] = *v;
    else if (nulls && nulls->count(key)) j[key] = nullptr;
}

Json blueGreenJson(const BlueGreen& bg) {
    Json j = Json::object();
    putOpt(j, "auto_promote", bg.AutoPromote, &bg.nulls);
    putOpt(j, "health_path", bg.HealthPath, &bg.nulls);
    putOpt(j, "health_checks", bg.HealthChecks, &bg.nulls);
    putOpt(j, "keep_previous_minutes", bg.KeepPreviousMinutes, &bg.nulls);
    return j;
}

}  // namespace

std::string File::Marshal() const {
    Json j = Json::object();
    j["name"] = Name;
    j["type"] = Type;
    putText(j, "runtime", Runtime);
    putText(j, "runtime_version", RuntimeVersion);
    putText(j, "region", Region);
    if (Global) {
        Json g = Json::object();
        putList(g, "regions", Global->Regions);
        putText(g, "mode", Global->Mode);
        j["global"] = g;
    }
    putText(j, "description", Description);
    putText(j, "handler", Handler);
    putText(j, "file", FileName);
    putText(j, "image", Image);
    putList(j, "command", Command);
    putList(j, "args", Args);
    if (!Ports.empty()) j["ports"] = Ports;
    if (Resources) {
        Json r = Json::object();
        putText(r, "cpu", Resources->CPU);
        if (Resources->MemoryMB) r["memory_mb"] = Resources->MemoryMB;
        if (Resources->TimeoutSeconds) r["timeout_seconds"] = Resources->TimeoutSeconds;
        j["resources"] = r;
    }
    if (Scale) {
        Json s = Json::object();
        putOpt(s, "min", Scale->Min);
        putOpt(s, "max", Scale->Max);
        putOpt(s, "to_zero", Scale->ToZero);
        if (Scale->Schedule) {
            Json rows = Json::array();
            for (const auto& r : *Scale->Schedule) rows.push_back(Json{{"cron", r.Cron}, {"min", r.Min}});
            s["schedule"] = rows;
        }
        j["scale"] = s;
    }
    if (Trigger) {
        Json t = Json::object();
        putText(t, "type", Trigger->Type);
        putText(t, "schedule", Trigger->Schedule);
        putText(t, "queue", Trigger->Queue);
        j["trigger"] = t;
    }
    if (Deploy) {
        Json d = Json::object();
        putText(d, "strategy", Deploy->Strategy);
        if (Deploy->BlueGreen) d["blue_green"] = blueGreenJson(*Deploy->BlueGreen);
        if (Deploy->BlueGreenAlias) d["blue-green"] = blueGreenJson(*Deploy->BlueGreenAlias);
        if (Deploy->Canary) {
            const auto& c = *Deploy->Canary;
            Json cj = Json::object();
            putOpt(cj, "steps", c.Steps, &c.nulls);
            putOpt(cj, "interval_minutes", c.IntervalMinutes, &c.nulls);
            putOpt(cj, "error_rate_threshold", c.ErrorRateThreshold, &c.nulls);
            putOpt(cj, "p95_threshold_ms", c.P95ThresholdMs, &c.nulls);
            d["canary"] = cj;
        }
        j["deploy"] = d;
    }
    if (Triggers) {
        Json list = Json::array();
        for (const auto& e : *Triggers) {
            Json t = Json::object();
            t["type"] = e.Type;
            putText(t, "name", e.Name);
            putOpt(t, "enabled", e.Enabled);
            for (auto it = e.Config.begin(); it != e.Config.end(); ++it) t[it.key()] = toJson(it.value());
            list.push_back(t);
        }
        j["triggers"] = list;
    }
    if (!Env.empty()) j["env"] = Env;
    if (Network) {
        Json n = Json::object();
        putText(n, "access", Network->Access);
        putList(n, "allow_cidrs", Network->AllowCIDRs);
        if (Network->Callers) n["callers"] = *Network->Callers;  // an empty list removes every caller
        j["network"] = n;
    }
    putList(j, "ignore", Ignore);
    if (Dev) {
        Json dv = Json::object();
        if (Dev->Port > 0) dv["port"] = Dev->Port;
        if (!Dev->Env.empty()) dv["env"] = Dev->Env;
        j["dev"] = dv;
    }
    std::string out;
    emit(j, 0, false, out);
    return out;
}

}  // namespace zelk::projectfile
