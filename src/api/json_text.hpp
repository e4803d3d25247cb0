// JSON texts written the way the platform's own tools write them: compact, object keys in
// byte order, "<", ">" and "&" escaped, numbers in their shortest double-precision form.
// Used by the debug trace and by values that keep nested JSON as text.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace zelk::api {

// Compact encoding of a decoded value (keys sorted, HTML-safe escapes, numbers through a
// double).
std::string compactJSON(const nlohmann::json& v);

// Shortest text that reads back to the same double: plain decimal from 1e-6 up to 1e21,
// exponent form ("1e+21", "1e-7") outside.
std::string formatNumber(double d);

// Shortest plain decimal text that reads back to the same double, never an exponent
// (1e21 is written out in full).
std::string formatPlainNumber(double d);

// A decoded JSON value as its plain text: a text unchanged, true or false, a number in its
// shortest form (an exponent below 1e-4 and from 1e21: "1e+21", "1e-05"), null as "<nil>",
// a list as "[a b]" and an object as "map[k:v …]" with its keys in byte order.
std::string plainText(const nlohmann::ordered_json& v);

// The error text of the JSON library without its "[json.exception.x.y] " prefix.
std::string jsonErrorText(const std::exception& e);

}  // namespace zelk::api
