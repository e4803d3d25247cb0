/*
 * Renders a JSON value as text for people by recursion: scalars are written directly, lists and
 * objects call the same function for each element. Texts are not quoted at any depth, so the
 * result cannot be parsed back: ["a b"] and ["a","b"] both give "[a b]".
 */
#include "api/value_text.hpp"

#include <algorithm>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/json.hpp"
#include "util/numtext.hpp"
#include "util/decimal_text.hpp"

namespace zelk::api {

std::string plainText(const nlohmann::ordered_json& v) {
    using T = nlohmann::ordered_json::value_t;
    // Tested before the switch, which looks at the JSON type alone.
    if (util::isNumberText(v))  // past the doubles: as sent
        return util::numberTextDouble(v) ? plainText(util::plainNumber(v)) : std::string(util::numberTextOf(v));
    switch (v.type()) {
        case T::null: return "<nil>";
        case T::string: return v.get<std::string>();
        case T::boolean: return v.get<bool>() ? "true" : "false";
        case T::number_integer:
        case T::number_unsigned:
        // Integers also go through double, so 600 and 600.0 give the same text.
        case T::number_float: return util::shortestGeneral(v.get<double>());
        case T::array: {
            std::string out = "[";
            for (size_t i = 0; i < v.size(); ++i) out += (i ? " " : "") + plainText(v[i]);
            return out + "]";
        }
        case T::object: {
            // Sorted with their values: a lookup by key would walk the object once per key.
            std::vector<std::pair<const std::string*, const nlohmann::ordered_json*>> members;
            members.reserve(v.size());
            for (auto it = v.begin(); it != v.end(); ++it) members.emplace_back(&it.key(), &it.value());
            // ordered_json keeps insertion order, hence the sort: {"b":1,"a":[true,null]} gives
            // "map[a:[true <nil>] b:1]".
            std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return *a.first < *b.first; });
            std::string out = "map[";
            for (size_t i = 0; i < members.size(); ++i)
                out += (i ? " " : "") + *members[i].first + ":" + plainText(*members[i].second);
            return out + "]";
        }
        // Reached by the library's binary and discarded types.
        default: return "";
    }
}

}  // namespace zelk::api
