// Cell formatters used inside table fill functions.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "util/gotext.hpp"

namespace zelk::output {

// "-" for an empty or all-blank text; otherwise the text unchanged.
std::string Dash(std::string_view s);

// The compact age of a duration: "0s" when negative, then whole seconds ("59s"), minutes
// ("59m"), hours up to 47 ("47h"), and days from 48 hours ("2d").
std::string Duration(zelk::Duration d);

// Duration of the time elapsed since t; "-" for no time or the zero time.
std::string Age(std::optional<std::chrono::system_clock::time_point> t);

// Line feeds become blanks; a text longer than `width` code points is cut to width-1 code
// points followed by "…".
std::string Truncate(std::string_view s, size_t width);

}  // namespace zelk::output
