// The text forms of floating-point numbers, one function per form. Every form uses the fewest
// digits that read back to the same double; they differ only in when they switch to an exponent.
// Non-finite values give "NaN", "+Inf" and "-Inf".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelk::util {

// Plain decimal, never an exponent: "8080", "0.25", "0.00001", 1e21 written out in full.
std::string plainDecimal(double v);

// Exponent form once the decimal exponent is below -4 or 6 and more, with at least two exponent
// digits: "5", "0.25", "1e+06", "1.048576e+06", "1e-05". The form of YAML numbers and of flag
// defaults.
std::string shortestGeneral(double v);

// The JSON number form: exponent form below 1e-6 and from 1e21, with the exponent's digits as
// they are: "0.000001", "1.5e-7", "1e+21".
std::string jsonNumber(double v);
// jsonNumber appended to `out`.
void appendJSONNumber(std::string& out, double v);

// Reads a whole text as a 64-bit float the way Go's ParseFloat does: an optional sign, decimal
// digits with an optional point and exponent ("-0.5", "1e3", ".5"), hexadecimal with a binary
// exponent ("0x1.8p3"), "Inf"/"Infinity" with an optional sign and "NaN" in any case. Blanks,
// other characters and a magnitude beyond the largest double give nothing; a value too small
// to hold reads as zero.
std::optional<double> parseFloat64(std::string_view s);

}  // namespace zelk::util
