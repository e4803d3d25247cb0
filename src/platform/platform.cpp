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

// The signals that end a command as Ctrl+C does: the interrupt, and the terminate and hang-up
// signals of a process manager, an editor or a closed terminal, so that whatever a command
// cleans up on Ctrl+C it cleans up on them too.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
}  // namespace

struct InterruptWatcher::Impl {
    int fds[2] = {-1, -1};
    struct sigaction old[std::size(kStopSignals)] {};
    bool caught[std::size(kStopSignals)] = {};
    std::thread th;
};

InterruptWatcher::InterruptWatcher(std::stop_source& source) : impl_(std::make_unique<Impl>()) {
    if (::pipe2(impl_->fds, O_CLOEXEC) != 0) return;
    g_interruptWake.fd.store(impl_->fds[1]);
    struct sigaction sa {};
    sa.sa_handler = onInterrupt;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kStopSignals); i++) {
        const int sig = kStopSignals[i];
        if (::sigaction(sig, nullptr, &impl_->old[i]) != 0) continue;
        // A terminate or hang-up signal the program was started to ignore (nohup) stays ignored.
        if (sig != SIGINT && impl_->old[i].sa_handler == SIG_IGN) continue;
        impl_->caught[i] = ::sigaction(sig, &sa, nullptr) == 0;
    }
    int rfd = impl_->fds[0];
    impl_->th = std::thread([rfd, &source] {
        char b;
        while (true) {
            ssize_t n = ::read(rfd, &b, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0 || b == 'q') return;
            source.request_stop();  // later signals are absorbed
        }
    });
}

InterruptWatcher::~InterruptWatcher() {
    if (impl_->fds[1] < 0) return;
    for (size_t i = 0; i < std::size(kStopSignals); i++)
        if (impl_->caught[i]) ::sigaction(kStopSignals[i], &impl_->old[i], nullptr);
    g_interruptWake.release();
    char q = 'q';
    [[maybe_unused]] auto r = ::write(impl_->fds[1], &q, 1);
    if (impl_->th.joinable()) impl_->th.join();
    ::close(impl_->fds[0]);
    ::close(impl_->fds[1]);
}

static std::string homeBased(const char* xdg, const char* sub) {
    if (std::string v = getEnv(xdg); !v.empty()) return v;
    std::string home = getEnv("HOME");
    if (home.empty()) throw Error(std::string("neither $") + xdg + " nor $HOME are defined");
    return home + "/" + sub;
}

std::string userConfigDir() { return homeBased("XDG_CONFIG_HOME", ".config"); }
std::string userCacheDir() { return homeBased("XDG_CACHE_HOME", ".cache"); }

}  // namespace zelk::platform
#endif
