// Writing one code point as UTF-8.
#pragma once

#include <cstdint>
#include <string>

namespace zelk::util {

// Appends the UTF-8 form of code point r (at most U+10FFFF) to out.
void appendRune(std::string& out, int32_t r);

}  // namespace zelk::util
