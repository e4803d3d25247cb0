// The one case table for names, behind util::simpleLower and the lookups' name comparison.
#pragma once

#include <cstdint>

namespace zelk::util {

// The simple lower case of the capitals of Latin (Latin-1 and Latin Extended-A), Greek and
// Cyrillic, of the Kelvin sign (k) and of capital I with dot above (i). Every other code point
// is its own lower case.
int32_t lowerRune(int32_t r);
// The rune two names compare by when letter case does not count: its lower case, except that
// capital I with dot above stays itself (it is no other letter's capital) and final sigma is
// sigma.
int32_t foldRune(int32_t r);

}  // namespace zelk::util
