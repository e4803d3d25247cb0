#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <thread>

#include "platform/console.hpp"
#include "platform/console_modes.hpp"
#include "platform/errors.hpp"
#include "platform/signal_wake_posix.hpp"

namespace zelk::platform {

bool isConsole(int fd) {
    termios t{};
    return fd >= 0 && ::tcgetattr(fd, &t) == 0;
}

ConsoleMode makeRaw(int fd) {
    termios saved{};
    if (fd < 0 || ::tcgetattr(fd, &saved) != 0) return {};
    termios raw = saved;
    ::cfmakeraw(&raw);
    if (::tcsetattr(fd, TCSANOW, &raw) != 0) return {};
    return {.set =
                [fd, raw] {
                    // Continued in the background, the job has no say over the terminal (a change
                    // would stop it again); it is set once the job is in the foreground.
                    pid_t owner = ::tcgetpgrp(fd);
                    if (owner < 0 || owner == ::getpgrp()) ::tcsetattr(fd, TCSANOW, &raw);
                },
            .putBack = [fd, saved] { ::tcsetattr(fd, TCSANOW, &saved); }};
}

ConsoleMode enableVirtualTerminal(int) { return {}; }

namespace {

// What the handler saw, for the watching thread to act on; a byte on the pipe wakes it.
constexpr unsigned kEnd = 1, kStop = 2, kContinue = 4;
std::atomic<unsigned> g_caught{0};
SignalWake g_consoleWake;
// What each signal did before the session.
SignalSlot g_sessionOld[std::size(kTerminalSignals)];

void onSignal(int sig) {
    g_caught.fetch_or(sig == SIGTSTP ? kStop : sig == SIGCONT ? kContinue : kEnd);
    g_consoleWake.notify('s');
    // A stop signal also reaches whoever watched it before (the command's interrupt watcher), so
    // the command stops as well as the session.
    if (isStopSignal(sig))
        if (const SignalSlot* s = slotOf(g_sessionOld, sig)) s->passOn();
}

// Stops the program as the stop signal's own action would, with the console's modes back
// meanwhile. Raised with that action, the system stops it only where a job-control shell can
// continue it.
void stopWithModesBack(ConsoleModes& modes) {
    modes.putBackForStop();
    stopAsTheStopSignalWould();
    modes.setAgain();
}

}  // namespace

struct SignalCatch::Impl {
    ConsoleModes& modes;
    int fds[2] = {-1, -1};
    bool signalled = false;
};

SignalCatch::SignalCatch(ConsoleModes& modes) : impl_(std::make_unique<Impl>(Impl{modes})) {
    // Non-blocking, so that the handler never waits on a full pipe.
    if (::pipe2(impl_->fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    g_caught.store(0);
    g_consoleWake.fd.store(impl_->fds[1]);
    for (size_t i = 0; i < std::size(kTerminalSignals); i++) {
        // The interrupt stays the command's: raw input takes Ctrl+C as a key, and an interrupt
        // from elsewhere ends the session through the command's context.
        if (kTerminalSignals[i] == SIGINT) continue;
        if (g_sessionOld[i].mayTake(kTerminalSignals[i])) g_sessionOld[i].take(onSignal);
    }
}

SignalCatch::~SignalCatch() {
    if (impl_->fds[1] < 0) return;
    for (SignalSlot& s : g_sessionOld) s.putBack();
    g_consoleWake.release();
    ::close(impl_->fds[0]);
    ::close(impl_->fds[1]);
}

bool SignalCatch::wait(std::chrono::milliseconds slice) {
    if (impl_->signalled) return true;
    if (impl_->fds[0] < 0) {
        std::this_thread::sleep_for(slice);
        return false;
    }
    pollfd p{impl_->fds[0], POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(slice.count())) > 0) {
        char buf[64];
        while (::read(impl_->fds[0], buf, sizeof buf) > 0) {
        }
    }
    const unsigned caught = g_caught.exchange(0);
    if (caught & kStop) stopWithModesBack(impl_->modes);
    if (caught & kContinue) impl_->modes.setAgain();
    if (caught & kEnd) impl_->signalled = true;
    return impl_->signalled;
}

}  // namespace zelk::platform
#endif
