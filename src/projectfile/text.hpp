// Text helpers of the project file: white-space trimming and lower-casing as the platform does
// them (Unicode white space, simple case mapping), and the plain text forms of decoded values.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace zelk::projectfile {

// A decoded YAML value: null, boolean, integer (signed or unsigned), float, text, list or
// text-keyed mapping. Mappings keep their keys sorted.
using Value = nlohmann::json;

// Removes leading and trailing Unicode white space.
std::string trimSpace(std::string_view s);
// Lower-cases ASCII letters and the few other code points whose lower case is ASCII.
std::string toLower(std::string_view s);
// Upper-cases ASCII letters.
std::string toUpperASCII(std::string_view s);
// Splits at runs of white space; leading and trailing white space give no fields.
std::vector<std::string> fields(std::string_view s);

// The value's default text form: texts as they are, numbers in their shortest form (floats
// switch to an exponent from 1e+06 or below 1e-04), lists as "[a b]", mappings as
// "map[k:v]", null as "<nil>".
std::string valueText(const Value& v);

}  // namespace zelk::projectfile
