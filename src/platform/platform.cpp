#ifndef _WIN32
#include "platform/platform.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <thread>

#include "platform/errors.hpp"
#include "platform/quote.hpp"

extern char** environ;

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

void openBrowser(const std::string& url) {
    checkBrowserURL(url);
    std::string prog = "xdg-open";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    std::string arg0 = prog;
    char* argv[] = {arg0.data(), const_cast<char*>(url.c_str()), nullptr};
    int rc = posix_spawnp(&pid, prog.c_str(), &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) throw Error("exec: " + quote(prog) + ": " + std::strerror(rc));
    // Reap it in the background; the process may end after we do.
    std::thread([pid] {
        int st;
        ::waitpid(pid, &st, 0);
    }).detach();
}

namespace {
std::atomic<int> g_pipe_write{-1};

void onInterrupt(int) {
    int fd = g_pipe_write.load();
    if (fd >= 0) {
        char b = 'i';
        [[maybe_unused]] auto r = ::write(fd, &b, 1);
    }
}
}  // namespace

struct InterruptWatcher::Impl {
    int fds[2] = {-1, -1};
    struct sigaction old {};
    std::thread th;
};

InterruptWatcher::InterruptWatcher(std::stop_source& source) : impl_(std::make_unique<Impl>()) {
    if (::pipe2(impl_->fds, O_CLOEXEC) != 0) return;
    g_pipe_write.store(impl_->fds[1]);
    struct sigaction sa {};
    sa.sa_handler = onInterrupt;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &sa, &impl_->old);
    int rfd = impl_->fds[0];
    impl_->th = std::thread([rfd, &source] {
        char b;
        while (true) {
            ssize_t n = ::read(rfd, &b, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0 || b == 'q') return;
            source.request_stop();  // later interrupts are absorbed
        }
    });
}

InterruptWatcher::~InterruptWatcher() {
    if (impl_->fds[1] < 0) return;
    ::sigaction(SIGINT, &impl_->old, nullptr);
    g_pipe_write.store(-1);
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
