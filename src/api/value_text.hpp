// The JSON library's error texts as the client shows them, and a decoded value's plain text.
#pragma once

#include <exception>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace zelk::api {

// A decoded JSON value as its plain text: a text unchanged, true or false, a number in its
// shortest general form ("600", "1.5", "1e+06"), null as "<nil>", a list as "[a b]" and an
// object as "map[k:v …]" with its keys in byte order.
std::string plainText(const nlohmann::ordered_json& v);

// The error text of the JSON library without its "[json.exception.x.y] " prefix.
std::string jsonErrorText(const std::exception& e);

}  // namespace zelk::api
