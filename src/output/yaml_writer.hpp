// The `-o yaml` form: the value's JSON form as a generic tree (every number a double), written
// in block style with four-space indentation, keys in natural order and texts quoted only
// where YAML needs it.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace zelk::output {

// Encodes the value; the text ends with a line end. Throws zelk::Error for values JSON cannot
// hold (NaN, infinities).
std::string EncodeYAML(const nlohmann::ordered_json& v);

// Writes EncodeYAML's text. Nothing is written when encoding fails.
void WriteYAML(std::ostream& w, const nlohmann::ordered_json& v);

// Natural key order: letters by code point, digit runs by numeric value, a non-letter before a
// letter except right after a digit, a prefix before the longer key.
bool naturalLess(std::string_view a, std::string_view b);

// A double in its shortest exact form, in exponent form when the decimal exponent is below -4
// or 6 and more ("5", "0.25", "1.048576e+06", "1e-05").
std::string formatYAMLFloat(double f);

}  // namespace zelk::output
