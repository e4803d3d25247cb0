/*
 * Moves free-form attribute maps between JSON and a sorted string map. Reading accepts an object,
 * null or an array, the latter two as no attributes, and writing always gives an object in key
 * order. parseObsAttrs trims its text and then goes through from_json.
 */
#include "api/observability/attrs.hpp"

#include "api/json_parse.hpp"

#include "util/json.hpp"
#include "util/json_text.hpp"
#include "util/text.hpp"

namespace zelk::api {

std::vector<std::string> ObsAttrs::Keys() const {
    std::vector<std::string> out;
    out.reserve(size());
    for (const auto& kv : *this) out.push_back(kv.first);
    return out;
}

std::string ObsAttrs::String(const std::string& key) const {
    auto it = find(key);
    if (it == end()) return "";
    return util::valueText(it->second).value_or("");
}

void from_json(const Json& j, ObsAttrs& v) {
    // emplace keeps an existing key, so without this a reused target would hold on to stale
    // values.
    v.clear();
    if (j.is_null() || j.is_array()) return;
    if (!j.is_object())
        throw rec::typeError("object", j);
    for (const auto& [k, val] : j.items()) v.emplace(k, val);
}

void to_json(Json& j, const ObsAttrs& v) {
    j = Json::object();
    // Appending without a lookup is enough, because map keys are already unique.
    auto& members = j.get_ref<Json::object_t&>();
    for (const auto& [k, val] : v) members.emplace_back(k, val);
}

// As to_json makes it: the members in the map's order.
void write_json_text(util::JSONTextWriter& w, const ObsAttrs& v) {
    rec::write_text_value(w, static_cast<const std::map<std::string, Json>&>(v));
}

ObsAttrs parseObsAttrs(const std::string& text) {
    ObsAttrs out;
    auto s = util::trimSpace(text);
    if (s.empty()) return out;
    parseJSON<Json>(s).get_to(out);
    return out;
}

}  // namespace zelk::api
