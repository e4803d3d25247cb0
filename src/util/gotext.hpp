// Text forms shared by messages and flags: durations as "10m0s", "%q" quoting.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/quote.hpp"
#include "platform/utf8.hpp"

namespace zelk {

using Duration = std::chrono::nanoseconds;

namespace util {

// "1h30m0s", "250ms", "1.5s", "0s": hours, minutes and seconds from the largest non-zero unit
// down; under a second a single unit (ms, µs, ns) with a decimal fraction.
std::string formatDuration(Duration d);

// Decimal numbers with units h, m, s, ms, us (µs), ns, combinable and signed; "0" alone is
// allowed. Throws zelk::Error with texts such as `time: invalid duration "x"`.
Duration parseDuration(std::string_view text);

// count × unit, held at Duration's ends where the product does not fit: a count from a server
// may be any 64-bit number, and a wait or a text made from it must not wrap around.
Duration saturatingDuration(int64_t count, Duration unit);

// a + b, held at Duration's ends where the sum does not fit.
Duration saturatingAdd(Duration a, Duration b);

// Double-quoted with backslash escapes (the system layer words its own errors with it).
using platform::quote;

// Decodes one UTF-8 code point at s[i]; returns the code point and sets `len` (1 and -1 for an
// invalid byte).
using platform::decodeRune;

// Number of code points (invalid bytes count one each).
size_t runeCount(std::string_view s);

}  // namespace util
}  // namespace zelk
