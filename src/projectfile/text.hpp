// Text helpers of the project file: fields, and the plain text forms of decoded
// values. Trimming and letter case are util's (util/text.hpp).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace zelk::projectfile {

// A decoded YAML value: null, boolean, integer (signed or unsigned), float, text, list or
// text-keyed mapping. Mappings keep their keys sorted.
using Value = nlohmann::json;

// Splits at runs of white space; leading and trailing white space give no fields.
std::vector<std::string> fields(std::string_view s);

// The value's default text form: texts as they are, numbers in their shortest form (floats
// switch to an exponent from 1e+06 or below 1e-04), lists as "[a b]", mappings as
// "map[k:v]", null as "<nil>".
std::string valueText(const Value& v);

}  // namespace zelk::projectfile
