// A JSON object whose members share one value type, read member by member; `null` or `[]`
// reads as empty. Converters exist for 64-bit integers and optional ones (a `null` member has
// no value).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "util/json_fwd.hpp"

namespace zelk::api {

template <class V>
struct ObjectMap : std::map<std::string, V> {
    using std::map<std::string, V>::map;
};
template <class V>
void from_json(const Json& j, ObjectMap<V>& v);
template <class V>
void to_json(Json& j, const ObjectMap<V>& v);
extern template void from_json(const Json&, ObjectMap<int64_t>&);
extern template void to_json(Json&, const ObjectMap<int64_t>&);
extern template void from_json(const Json&, ObjectMap<std::optional<int64_t>>&);
extern template void to_json(Json&, const ObjectMap<std::optional<int64_t>>&);

}  // namespace zelk::api
