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

// The plain text of a value inside a free-form object: a text as it is, a number in its
// shortest decimal form (integers exactly), true or false, nothing for null, and compact JSON
// for lists and objects.
std::string plainText(const nlohmann::ordered_json& v);

// The error text of the JSON library without its "[json.exception.x.y] " prefix.
std::string jsonErrorText(const std::exception& e);

}  // namespace zelk::api
