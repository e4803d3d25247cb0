// The one scanner of decimal number texts and the readings made from it: a double, an integer, the
// test of two texts for the same value, and the plain forms of a JSON number kept as its text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/json_fwd.hpp"
#include "util/numtext.hpp"

namespace zelk::util {

// A decimal number text as the scanner reads it. Its value is sign x 0.D x 10^exp, D being the
// significant digits.
struct DecimalText {
    bool negative = false;
    bool fractional = false;  // written with a point or an exponent
    // From the first significant digit to the last as written, a point among them when the text
    // has one there; empty for zero, however written.
    std::string_view digits;
    size_t count = 0;  // significant digits; 0 for zero
    int64_t exp = 0;   // the power of ten before the first of them; 0 for zero
};

// What a decimal number text may hold besides an optional minus and digits.
struct DecimalGrammar {
    bool plus = false;     // a plus in place of the minus
    bool fraction = true;  // a point (digits on one side of it at least) and an exponent
};

// Reads a whole decimal number text by the grammar: nothing else, no blanks; otherwise nothing.
// A written exponent is held up to a bound far past any text's length, so an exponent of any
// size keeps its sign and its order.
std::optional<DecimalText> scanDecimal(std::string_view text, DecimalGrammar grammar = {});

// The double nearest to the value a scanned text spells (`text` is that text): nothing past the
// largest double, zero (of the text's sign) below the smallest step.
std::optional<double> decimalDouble(const DecimalText& d, std::string_view text);

// How a number text reads into a 64-bit float.
enum class FloatText { Read, OutOfRange, NotANumber };
// Reads a decimal number text (scanDecimal's grammar, a plus allowed) as a 64-bit float: its
// nearest double, zero below the smallest step; past the largest, out of range.
FloatText readFloatText(std::string_view text, double& out);

// The integer part of a scanned text: its value toward zero.
IntegerPart integerPartOf(const DecimalText& d);

// sameDecimalValue of a text already scanned.
bool sameDecimalValue(const DecimalText& a, std::string_view b);

// The nearest double of a number kept as its text (zero below the doubles' smallest step);
// nothing for one past the doubles, or for any other value.
std::optional<double> numberTextDouble(const Json& v);

// Compact JSON of plainNumbers(v), members as held and "<", ">" and "&" as they are: numbers in
// their JSON form, one past the doubles as sent.
std::string plainJSON(const Json& v);

// The plain form of a value: a text as it is, null as "<nil>", an integer exactly, any other
// number as its double in the shortest general form (100 for 1e2 and 100.0, 0 for 1e-400), one
// past the doubles as sent, lists and objects as plainJSON.
std::string plainForm(const Json& v);

}  // namespace zelk::util

namespace zelk::rec {

// Reads a number kept as its text as a 64-bit float: its nearest double (zero below the
// smallest step); one past the doubles does not fit, a NumberRangeError that quotes it.
double read_number_text(const Json& j);

// The NumberRangeError of a number past the doubles (`shown` as an error quotes it) where a
// 64-bit float is read.
[[noreturn]] void throwFloatRange(const std::string& shown);

}  // namespace zelk::rec
