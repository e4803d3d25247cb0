// The pipe a signal handler writes to, to wake the thread that acts on the signal (POSIX):
// written from the handler with errno kept, and let go only once no handler can still write to
// it, so that a descriptor closed after it and opened again for something else never gets the
// handler's byte.
#pragma once
#ifndef _WIN32

#include <signal.h>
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

// Stops the program as the stop signal's own action would (the system stops it only where a
// job-control shell can continue it), then keeps our handler for the next one.
inline void stopAsTheStopSignalWould() {
    struct sigaction dfl {}, ours {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(SIGTSTP, &dfl, &ours);
    ::raise(SIGTSTP);
    ::sigaction(SIGTSTP, &ours, nullptr);
}

}  // namespace zelk::platform
#endif
