/*
 * Converts between JSON objects and maps from member name to 64-bit integer, where the overloads
 * for plain and optional values differ only in how they treat null.
 */
#include "api/object_map.hpp"

#include "util/json.hpp"

namespace zelk::api {

namespace {

// A null member of a plain integer map reads as 0.
void readMapValue(const Json& j, int64_t& v) {
    v = 0;
    if (!j.is_null()) rec::read_integer(j, v);
}
// Null stays apart from 0 here: it leaves the member in the map without a value.
void readMapValue(const Json& j, std::optional<int64_t>& v) {
    if (j.is_null()) {
        v.reset();
        return;
    }
    int64_t n = 0;
    rec::read_integer(j, n);
    v = n;
}
Json mapValueJSON(int64_t v) { return v; }
Json mapValueJSON(const std::optional<int64_t>& v) { return v ? Json(*v) : Json(nullptr); }

}  // namespace

template <class V>
void from_json(const Json& j, ObjectMap<V>& v) {
    v.clear();
    if (j.is_null() || (j.is_array() && j.empty())) return;
    if (!j.is_object())
        throw rec::typeError("object", j);
    for (const auto& [k, val] : j.items()) {
        if (!util::isNumber(val) && !val.is_null())
            throw nlohmann::json::type_error::create(
                302, "member " + k + ": type must be an integer, but is " + util::jsonTypeName(val), &val);
        try {
            // v[k] adds the member before its value is read, so an exception leaves the map partly
            // filled. A range error is thrown again with the member's name.
            readMapValue(val, v[k]);
        } catch (const rec::NumberRangeError& e) {
            throw rec::NumberRangeError(k, e.detail());
        }
    }
}

template <class V>
void to_json(Json& j, const ObjectMap<V>& v) {
    j = Json::object();
    for (const auto& [k, val] : v) rec::append_member(j, k, mapValueJSON(val));
}

// The templates are defined only in this file, so another value type needs its own instantiations
// here.
template void from_json(const Json&, ObjectMap<int64_t>&);
template void to_json(Json&, const ObjectMap<int64_t>&);
template void from_json(const Json&, ObjectMap<std::optional<int64_t>>&);
template void to_json(Json&, const ObjectMap<std::optional<int64_t>>&);

}  // namespace zelk::api
