// Writing out a map as a JSON object in linear time.
#pragma once

#include <string>
#include <utility>

#include "util/json.hpp"

namespace zelk::rec {

// Appends a member to an object whose keys are known to be unique (a map's, written out):
// operator[] would look each key up first, which makes a large object quadratic to build.
template <class V>
void append_member(Json& j, const std::string& key, V&& value) {
    j.template get_ref<Json::object_t&>().emplace_back(key, Json(std::forward<V>(value)));
}

}  // namespace zelk::rec
