#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/console.hpp"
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
std::atomic<int> g_termPipe{-1};

void onTerminate(int) {
    int fd = g_termPipe.load();
    if (fd >= 0) {
        char b = 't';
        [[maybe_unused]] auto r = ::write(fd, &b, 1);
    }
}
}  // namespace

struct TerminateWatcher::Impl {
    int fds[2] = {-1, -1};
    struct sigaction oldTerm {}, oldHup {};
    std::thread th;
};

TerminateWatcher::TerminateWatcher(std::stop_source source) : impl_(std::make_unique<Impl>()) {
    if (::pipe2(impl_->fds, O_CLOEXEC) != 0) return;
    g_termPipe.store(impl_->fds[1]);
    struct sigaction sa {};
    sa.sa_handler = onTerminate;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, &impl_->oldTerm);
    ::sigaction(SIGHUP, &sa, &impl_->oldHup);
    int rfd = impl_->fds[0];
    impl_->th = std::thread([rfd, source]() mutable {
        char b;
        while (true) {
            ssize_t n = ::read(rfd, &b, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0 || b == 'q') return;
            source.request_stop();
        }
    });
}

TerminateWatcher::~TerminateWatcher() {
    if (impl_->fds[1] < 0) return;
    ::sigaction(SIGTERM, &impl_->oldTerm, nullptr);
    ::sigaction(SIGHUP, &impl_->oldHup, nullptr);
    g_termPipe.store(-1);
    char q = 'q';
    [[maybe_unused]] auto r = ::write(impl_->fds[1], &q, 1);
    if (impl_->th.joinable()) impl_->th.join();
    ::close(impl_->fds[0]);
    ::close(impl_->fds[1]);
}

}  // namespace zelk::platform
#endif
