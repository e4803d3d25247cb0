/*
 * Narrows a block to the aligned 2 MiB stretches inside it and advises the kernel on those alone.
 */
#include "platform/memory.hpp"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace zelk::platform {

void preferLargePages(void* p, std::size_t n) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t kLarge = std::uintptr_t{2} << 20;
    auto at = reinterpret_cast<std::uintptr_t>(p);
    // For 5 MiB at address 1 MiB: begin is 2 MiB, end 6 MiB.
    std::uintptr_t begin = (at + kLarge - 1) & ~(kLarge - 1), end = (at + n) & ~(kLarge - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)p;
    (void)n;
#endif
}

}  // namespace zelk::platform
