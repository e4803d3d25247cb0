// The test program's own operator new and delete: the C allocator's, plus the count of the
// meter. A block's size is what the allocator says it holds (its usable size), so a delete
// needs no size of its own and a block of any origin is counted the same way in and out.
#include "support/alloc_meter.hpp"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include <malloc.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <ctime>
#endif

namespace zelk::test {

namespace {

std::atomic<bool> counting{false};
std::atomic<int64_t> live{0};
std::atomic<int64_t> peak{0};

size_t usable(void* p) {
#ifdef _WIN32
    return _msize(p);
#else
    return malloc_usable_size(p);
#endif
}

void counted(void* p) {
    if (!p || !counting.load(std::memory_order_relaxed)) return;
    const auto n = static_cast<int64_t>(usable(p));
    const int64_t now = live.fetch_add(n, std::memory_order_relaxed) + n;
    int64_t top = peak.load(std::memory_order_relaxed);
    while (now > top && !peak.compare_exchange_weak(top, now, std::memory_order_relaxed)) {
    }
}

void uncounted(void* p) {
    if (p && counting.load(std::memory_order_relaxed)) live.fetch_sub(static_cast<int64_t>(usable(p)), std::memory_order_relaxed);
}

// A block aligned past what malloc gives is cut from a larger plain one, whose address is kept
// just before it: one allocator, and one way to size and free a block, on every system.
void* allocate(size_t n, size_t align) {
    if (n == 0) n = 1;
    const size_t extra = align ? align + sizeof(void*) : 0;
    for (;;) {
        if (void* raw = std::malloc(n + extra)) {
            counted(raw);
            if (!align) return raw;
            auto at = (reinterpret_cast<uintptr_t>(raw) + sizeof(void*) + align - 1) & ~(uintptr_t{align} - 1);
            reinterpret_cast<void**>(at)[-1] = raw;
            return reinterpret_cast<void*>(at);
        }
        std::new_handler h = std::get_new_handler();
        if (!h) return nullptr;
        h();
    }
}

void release(void* p, size_t align) noexcept {
    if (!p) return;
    void* raw = align ? static_cast<void**>(p)[-1] : p;
    uncounted(raw);
    std::free(raw);
}

void* allocateOrThrow(size_t n, size_t align) {
    if (void* p = allocate(n, align)) return p;
    throw std::bad_alloc();
}

}  // namespace

void startAllocMeter() { counting = true; }
int64_t allocLive() { return live.load(); }
int64_t allocPeak() { return peak.load(); }

int64_t resetAllocPeak() {
    const int64_t now = live.load();
    peak.store(now);
    return now;
}

double processCPUSeconds() {
#ifdef _WIN32
    FILETIME created, ended, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user)) return 0;
    auto ticks = [](const FILETIME& f) { return (static_cast<uint64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime; };
    return static_cast<double>(ticks(kernel) + ticks(user)) / 1e7;  // 100 ns ticks
#else
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
#endif
}

}  // namespace zelk::test

using zelk::test::allocateOrThrow;
using zelk::test::release;

void* operator new(size_t n) { return allocateOrThrow(n, 0); }
void* operator new[](size_t n) { return allocateOrThrow(n, 0); }
void* operator new(size_t n, const std::nothrow_t&) noexcept {
    try {
        return zelk::test::allocate(n, 0);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void* operator new(size_t n, std::align_val_t a) { return allocateOrThrow(n, static_cast<size_t>(a)); }
void* operator new[](size_t n, std::align_val_t a) { return allocateOrThrow(n, static_cast<size_t>(a)); }
void* operator new(size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    try {
        return zelk::test::allocate(n, static_cast<size_t>(a));
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t n, std::align_val_t a, const std::nothrow_t& t) noexcept { return operator new(n, a, t); }

void operator delete(void* p) noexcept { release(p, 0); }
void operator delete[](void* p) noexcept { release(p, 0); }
void operator delete(void* p, size_t) noexcept { release(p, 0); }
void operator delete[](void* p, size_t) noexcept { release(p, 0); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p, 0); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p, 0); }
void operator delete(void* p, std::align_val_t a) noexcept { release(p, static_cast<size_t>(a)); }
void operator delete[](void* p, std::align_val_t a) noexcept { release(p, static_cast<size_t>(a)); }
void operator delete(void* p, size_t, std::align_val_t a) noexcept { release(p, static_cast<size_t>(a)); }
void operator delete[](void* p, size_t, std::align_val_t a) noexcept { release(p, static_cast<size_t>(a)); }
void operator delete(void* p, std::align_val_t a, const std::nothrow_t&) noexcept { release(p, static_cast<size_t>(a)); }
void operator delete[](void* p, std::align_val_t a, const std::nothrow_t&) noexcept {
    release(p, static_cast<size_t>(a));
}
