// Hints to the operating system about large blocks of memory.
#pragma once

#include <cstddef>

namespace zelk::platform {

// Asks for large pages behind the whole 2 MiB stretches of a block that is about to be filled,
// so that filling it takes a few page faults instead of one per 4 KiB page. Only a hint:
// nothing happens where the system does not offer it (Windows; Linux without transparent huge
// pages).
void preferLargePages(void* p, std::size_t n);

}  // namespace zelk::platform
