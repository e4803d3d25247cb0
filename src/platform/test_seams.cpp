// Where a test reaches into the file calls: a disk that fills up, and the moment between a look
// at a path and its open, where a test can change what is there.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "platform/files.hpp"

namespace zelk::platform {

namespace {

std::atomic<int64_t> diskRoomForTests{-1};

}  // namespace

void fillDiskForTests(int64_t room) { diskRoomForTests.store(room); }

// The part of n bytes a disk filled by fillDiskForTests still takes: n when it is not filled,
// 0 (and errno ENOSPC) when nothing more fits.
std::size_t diskRoomFor(std::size_t n) {
    int64_t room = diskRoomForTests.load();
    while (room >= 0) {
        const int64_t take = std::min<int64_t>(room, static_cast<int64_t>(n));
        if (diskRoomForTests.compare_exchange_weak(room, room - take)) {
            if (take == 0) errno = ENOSPC;
            return static_cast<std::size_t>(take);
        }
    }
    return n;
}

namespace {

std::mutex beforeOpenMutex;
std::function<void(const std::string&)> beforeOpenHook;
std::atomic<bool> anyBeforeOpenHook{false};

}  // namespace

void setBeforeOpenForTests(std::function<void(const std::string& path)> hook) {
    std::lock_guard l(beforeOpenMutex);
    anyBeforeOpenHook = static_cast<bool>(hook);
    beforeOpenHook = std::move(hook);
}

void beforeOpenForTests(const std::string& path) {
    if (!anyBeforeOpenHook.load()) return;
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard l(beforeOpenMutex);
        hook = beforeOpenHook;
    }
    if (hook) hook(path);
}

}  // namespace zelk::platform
