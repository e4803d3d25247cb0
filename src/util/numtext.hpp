// The text forms of floating-point numbers, one function per form. Every form uses the fewest
// digits that read back to the same double; they differ only in when they switch to an exponent.
// Non-finite values give "NaN", "+Inf" and "-Inf".
#pragma once

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace zelk::util {

// The shortest round-trip digits of |v| (no point) and its decimal exponent: v = d.ddd x 10^exp,
// for a finite v. Long outputs print many numbers: the digits stay in a buffer of their own.
struct Digits {
    bool negative = false;
    char digits[32];
    size_t count = 0;
    int exp = 0;
    std::string_view view() const { return {digits, count}; }
};
Digits shortestDigits(double v);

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

namespace zelk::util {

// Every number text, the server's and the user's, is judged by the exact value it spells: the
// integer part below is that value toward zero, with no double between the text and it.
__extension__ using Int128 = __int128;

struct IntegerPart {
    bool fits = false;   // the magnitude is below 10^30, and `value` holds it
    Int128 value = 0;    // the value toward zero, when it fits
    bool exact = false;  // no fraction was dropped
    bool negative = false;
};

// Reads a whole decimal number text: an optional minus (and a plus when `plus`), digits with
// an optional point (digits on one side of it at least; a JSON number always has them before),
// and an optional exponent. Nothing else, no blanks: otherwise nothing.
std::optional<IntegerPart> decimalIntegerPart(std::string_view text, bool plus = false);

// How a number text reads into an integer type.
enum class IntegerText { Read, OutOfRange, NotANumber };

// Reads a decimal number text (decimalIntegerPart's grammar, a plus allowed; "Inf" and
// "Infinity" in any case are out of every range, "NaN" no number) into an integer of `bits`
// bits: its exact value, a fraction dropped toward zero.
IntegerText readIntegerText(std::string_view text, int bits, bool isSigned, Int128& out);

template <class I>
IntegerText readIntegerText(std::string_view text, I& out) {
    Int128 v = 0;
    IntegerText r = readIntegerText(text, std::numeric_limits<I>::digits + std::is_signed_v<I>, std::is_signed_v<I>, v);
    if (r == IntegerText::Read) out = static_cast<I>(v);
    return r;
}

// Whether two decimal number texts (decimalIntegerPart's grammar, a plus allowed) spell the same
// value, the sign of a zero included: "1.50" and "15e-1" do, "1e-400" and "0" do not.
bool sameDecimalValue(std::string_view a, std::string_view b);

// The subtype of a JSON binary value that holds a number's text as written, for a number that
// no 64-bit integer or double holds exactly (see api::parseUserJSON). JSON has no binary value,
// so no other value is one; the JSON text writer writes it as the bare number text.
inline constexpr std::uint8_t NumberTextSubtype = 0x4e;

// Whether v lies in the range of an integer of `bits` bits.
bool integerFits(Int128 v, int bits, bool isSigned);

// Reads a base-10 integer text: an optional minus (or plus, when `plus`), then digits and
// nothing else, into an integer of `bits` bits.
IntegerText readDecimalInteger(std::string_view text, bool plus, int bits, bool isSigned, Int128& out);

// A whole base-10 integer text that I holds: an optional minus (or plus, when `plus`), then
// digits and nothing else; otherwise nothing (never the number a prefix of the text spells).
// An unsigned I takes no minus, not even before a zero.
template <class I>
std::optional<I> decimalInteger(std::string_view s, bool plus = false) {
    if constexpr (!std::is_signed_v<I>) {
        if (!s.empty() && s[0] == '-') return std::nullopt;
    }
    Int128 v = 0;
    if (readDecimalInteger(s, plus, std::numeric_limits<I>::digits + std::is_signed_v<I>, std::is_signed_v<I>, v) !=
        IntegerText::Read)
        return std::nullopt;
    return static_cast<I>(v);
}

}  // namespace zelk::util
