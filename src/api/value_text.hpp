// A decoded value's plain text, as messages and views show a value of any type.
#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace zelk::api {

// A decoded JSON value as its plain text: a text unchanged, true or false, a number in its
// shortest general form ("600", "1.5", "1e+06"), null as "<nil>", a list as "[a b]" and an
// object as "map[k:v …]" with its keys in byte order.
std::string plainText(const nlohmann::ordered_json& v);

}  // namespace zelk::api
