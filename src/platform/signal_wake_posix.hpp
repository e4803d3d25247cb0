// The pipe a signal handler writes to, to wake the thread that acts on the signal (POSIX):
// written from the handler with errno kept, and let go only once no handler can still write to
// it, so that a descriptor closed after it and opened again for something else never gets the
// handler's byte.
#pragma once
#ifndef _WIN32

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

namespace zelk::platform {

struct SignalWake {
    std::atomic<int> fd{-1};
    std::atomic<int> inHandler{0};

    // From a signal handler: one byte to the pipe's writing end, when one is set.
    void notify(char b) noexcept {
        const int savedErrno = errno;
        inHandler.fetch_add(1);
        if (int w = fd.load(); w >= 0) {
            [[maybe_unused]] auto r = ::write(w, &b, 1);
        }
        inHandler.fetch_sub(1);
        errno = savedErrno;
    }
    // Takes the writing end away from the handlers; returns once none still holds it, after
    // which it may be closed.
    void release() noexcept {
        fd.store(-1);
        while (inHandler.load() > 0) std::this_thread::yield();
    }
};

}  // namespace zelk::platform
#endif
