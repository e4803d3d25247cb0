// Names of the IANA time-zone database (every zone and link), generated from tzdata when the
// program is built, so the check does not depend on the machine it runs on.
#pragma once

#include <cstddef>

namespace zelk::projectfile {

// Sorted in byte order.
extern const char* const kTimeZoneNames[];
extern const size_t kTimeZoneCount;

}  // namespace zelk::projectfile
