/*
 * POSIX side of the platform layer: terminal test, standard stream repair, interrupt watcher and
 * user folders. The watcher turns signals into bytes on a pipe, since a handler may do very
 * little; a thread reads them and requests the stops in ordinary code. The pipe's write end is
 * shared with the handler through one global.
 */
#ifndef _WIN32
#include "platform/platform.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <thread>

#include "platform/errors.hpp"
#include "platform/signal_wake_posix.hpp"

namespace zelk::platform {

bool isTerminal(int fd) { return ::isatty(fd) == 1; }

void fillClosedStandardStreams() {
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        // F_GETFD only probes; EBADF alone means the descriptor is closed.
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // Opened for reading only, also in the output slots: a write there fails as on a closed
        // descriptor. The lowest free descriptor is this one: the ones below it are open by now.
        int got = ::open("/dev/null", O_RDONLY);
        if (got < 0) throw PathError("open", "/dev/null", errno);
        if (got != fd) {
            ::dup2(got, fd);
            ::close(got);
        }
    }
}

namespace {
SignalWake g_interruptWake;

void onInterrupt(int) { g_interruptWake.notify('i'); }
}  // namespace

struct InterruptWatcher::Impl {
    int fds[2] = {-1, -1};
    SignalSlot signals[std::size(kStopSignals)];
    std::thread th;
};

InterruptWatcher::InterruptWatcher(std::stop_source& source, std::stop_source& again)
    : impl_(std::make_unique<Impl>()) {
    if (::pipe2(impl_->fds, O_CLOEXEC) != 0) return;
    // Set before the handlers are installed, so the first signal already finds the pipe.
    g_interruptWake.fd.store(impl_->fds[1]);
    for (size_t i = 0; i < std::size(kStopSignals); i++)
        if (impl_->signals[i].mayTake(kStopSignals[i])) impl_->signals[i].take(onInterrupt);
    int rfd = impl_->fds[0];
    impl_->th = std::thread([rfd, &source, &again] {
        char b;
        while (true) {
            ssize_t n = ::read(rfd, &b, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0 || b == 'q') return;
            // request_stop returns false when a stop was already requested, which sends the second
            // signal to `again`. Both sources must outlive the watcher.
            if (!source.request_stop()) again.request_stop();
        }
    });
}

InterruptWatcher::~InterruptWatcher() {
    if (impl_->fds[1] < 0) return;
    // Handlers go first and the descriptors are closed last, after the 'q' byte has ended the
    // thread.
    for (SignalSlot& s : impl_->signals) s.putBack();
    g_interruptWake.release();
    char q = 'q';
    [[maybe_unused]] auto r = ::write(impl_->fds[1], &q, 1);
    if (impl_->th.joinable()) impl_->th.join();
    ::close(impl_->fds[0]);
    ::close(impl_->fds[1]);
}

static std::string homeBased(const char* xdg, const char* sub) {
    // A variable set to an empty string counts as unset.
    if (std::string v = getEnv(xdg); !v.empty()) return v;
    std::string home = getEnv("HOME");
    if (home.empty()) throw Error(std::string("neither $") + xdg + " nor $HOME are defined");
    return home + "/" + sub;
}

std::string userConfigDir() { return homeBased("XDG_CONFIG_HOME", ".config"); }
std::string userCacheDir() { return homeBased("XDG_CACHE_HOME", ".cache"); }

}  // namespace zelk::platform
#endif
