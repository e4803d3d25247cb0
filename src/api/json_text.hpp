// JSON texts written the way the platform's own tools write them: compact, object keys in
// byte order, "<", ">" and "&" escaped, numbers in their shortest double-precision form.
// Used by the debug trace and by values that keep nested JSON as text.
#pragma once

#include <optional>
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

// A scalar or nested value as one text: nothing for null, texts as they are, true/false,
// numbers in plain decimal (never an exponent), lists and objects as compact JSON.
std::optional<std::string> valueText(const nlohmann::ordered_json& v);

// The error text of the JSON library without its "[json.exception.x.y] " prefix.
std::string jsonErrorText(const std::exception& e);

}  // namespace zelk::api
