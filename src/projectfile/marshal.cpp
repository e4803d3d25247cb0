// Writing a project file back as YAML: the file's keys in their own order, two-space
// indentation, through the program's YAML writer.
#include "output/yaml_writer.hpp"
#include "projectfile/file.hpp"
#include "util/json.hpp"

namespace zelk::projectfile {

namespace {

// Rebuilds the decoded value as the writer's Json, calling itself for each list entry and mapping
// value. Signed and unsigned integers are read through their own types, so an unsigned number
// above the int64_t range keeps its value. A kind without a case of its own, null included,
// becomes null.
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

// An empty text leaves the key out altogether, so the output does not tell an empty setting from
// one that was not given.
void putText(Json& j, const char* key, const std::string& s) {
    if (!s.empty()) j[key] = s;
}
void putList(Json& j, const char* key, const std::vector<std::string>& v) {
    if (!v.empty()) j[key] = v;
}
// Three outcomes: a held value is written, even 0 or false; with no value, a key listed in nulls
// is written as an explicit null; otherwise the key is left out. With health_path in nulls and no
// value held, the result has health_path set to null. Without the nulls argument an unset value is
// simply dropped.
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

// Builds the whole tree first and hands it to the writer at the end. A section that is present but
// holds nothing still gets its key with an empty mapping, because the tests are on the section and
// not on its contents.
std::string File::Marshal() const {
    Json j = Json::object();
    // Name and type are assigned directly, so they appear even when empty, unlike the texts that
    // go through putText.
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
        // These are optionals, so a minimum of 0 is written and only an unset one is left out.
        putOpt(s, "min", Scale->Min);
        putOpt(s, "max", Scale->Max);
        putOpt(s, "to_zero", Scale->ToZero);
        // A schedule that is set but has no rows is written as an empty list, which stays distinct
        // from no schedule.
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
        // Both spellings of the key are kept apart: each is written back under the one it is held
        // for, and both appear if both are set.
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
            // The remaining settings sit beside type, name and enabled in the same mapping. They
            // are assigned last, so a Config key with one of those names would replace the value
            // written above.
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
        // A port of zero or below counts as not set.
        if (Dev->Port > 0) dv["port"] = Dev->Port;
        if (!Dev->Env.empty()) dv["env"] = Dev->Env;
        j["dev"] = dv;
    }
    output::YAMLEmitter e(2);
    e.Tree(j, {.naturalKeyOrder = false, .jsonForm = false});
    return e.Finish();
}

}  // namespace zelk::projectfile
