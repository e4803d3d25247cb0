#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/console.hpp"
#include "platform/console_modes.hpp"
#include "platform/errors.hpp"

namespace zelk::platform {

bool isConsole(int fd) {
    termios t{};
    return fd >= 0 && ::tcgetattr(fd, &t) == 0;
}

std::function<void()> makeRaw(int fd) {
    termios saved{};
    if (fd < 0 || ::tcgetattr(fd, &saved) != 0) return {};
    termios raw = saved;
    ::cfmakeraw(&raw);
    if (::tcsetattr(fd, TCSANOW, &raw) != 0) return {};
    return [fd, saved] { ::tcsetattr(fd, TCSANOW, &saved); };
}

std::function<void()> enableVirtualTerminal(int) { return {}; }

namespace {
std::atomic<int> g_signalPipe{-1};

void onTerminate(int) {
    int fd = g_signalPipe.load();
    if (fd >= 0) {
        char b = 't';
        [[maybe_unused]] auto r = ::write(fd, &b, 1);
    }
}
}  // namespace

struct SignalCatch::Impl {
    int fds[2] = {-1, -1};
    struct sigaction oldTerm {}, oldHup {};
    bool signalled = false;
};

SignalCatch::SignalCatch(ConsoleModes&) : impl_(std::make_unique<Impl>()) {
    // Non-blocking, so that the handler never waits on a full pipe.
    if (::pipe2(impl_->fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    g_signalPipe.store(impl_->fds[1]);
    struct sigaction sa {};
    sa.sa_handler = onTerminate;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, &impl_->oldTerm);
    ::sigaction(SIGHUP, &sa, &impl_->oldHup);
}

SignalCatch::~SignalCatch() {
    if (impl_->fds[1] < 0) return;
    ::sigaction(SIGTERM, &impl_->oldTerm, nullptr);
    ::sigaction(SIGHUP, &impl_->oldHup, nullptr);
    g_signalPipe.store(-1);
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
        char b;
        impl_->signalled = ::read(impl_->fds[0], &b, 1) == 1;
    }
    return impl_->signalled;
}

}  // namespace zelk::platform
#endif
