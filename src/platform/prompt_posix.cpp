// The secret prompt on a terminal: echo off while the user types, and back on whatever ends
// the prompt. Ctrl+C ends it at once (and still cancels the command); SIGTERM and SIGHUP
// restore the terminal before they end the process.
#ifndef _WIN32
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <fcntl.h>
#include <iostream>

#include "platform/platform.hpp"
#include "platform/errors.hpp"
#include "platform/signal_wake_posix.hpp"

namespace zelk::platform {

namespace {

// Read by the signal handlers; written only while no prompt handler is installed.
termios g_saved{};
volatile sig_atomic_t g_restore = 0;
SignalWake g_promptWake;
struct sigaction g_oldInt {};

void writeNewline() { [[maybe_unused]] auto r = ::write(STDERR_FILENO, "\n", 1); }

void onPromptInterrupt(int sig) {
    g_promptWake.notify('i');
    // Whoever watched Ctrl+C before (the command's interrupt watcher) still hears of it.
    auto h = g_oldInt.sa_handler;
    if (!(g_oldInt.sa_flags & SA_SIGINFO) && h != SIG_DFL && h != SIG_IGN && h) h(sig);
}

// Installed with SA_RESETHAND: the default action is back in place when this runs.
void onPromptEnd(int sig) {
    if (g_restore) ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
    writeNewline();
    ::raise(sig);
}

struct PromptSignals {
    struct sigaction oldTerm {}, oldHup {};
    bool term = false, hup = false;

    PromptSignals() {
        struct sigaction sa {};
        sigemptyset(&sa.sa_mask);
        sa.sa_handler = onPromptInterrupt;
        sa.sa_flags = SA_RESTART;
        ::sigaction(SIGINT, &sa, &g_oldInt);
        sa.sa_handler = onPromptEnd;
        sa.sa_flags = SA_RESETHAND;
        term = install(SIGTERM, sa, oldTerm);
        hup = install(SIGHUP, sa, oldHup);
    }
    ~PromptSignals() {
        if (term) ::sigaction(SIGTERM, &oldTerm, nullptr);
        if (hup) ::sigaction(SIGHUP, &oldHup, nullptr);
        ::sigaction(SIGINT, &g_oldInt, nullptr);
    }
    // Only where the signal would end the process anyway; an ignored signal stays ignored.
    static bool install(int sig, const struct sigaction& sa, struct sigaction& old) {
        if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) return false;
        return ::sigaction(sig, &sa, nullptr) == 0;
    }
};

}  // namespace

std::string readSecret(const std::string& prompt) {
    std::cerr << prompt << std::flush;
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) throw Error("cannot read the answer: no pipe");
    bool tty = ::tcgetattr(STDIN_FILENO, &g_saved) == 0;
    g_promptWake.fd.store(wake[1]);
    std::string line;
    bool got = false, interrupted = false;
    {
        PromptSignals signals;
        if (tty) {
            g_restore = 1;
            termios quiet = g_saved;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        }
        while (true) {
            pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wake[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            if (fds[1].revents) {
                interrupted = true;
                break;
            }
            char c;
            ssize_t n = ::read(STDIN_FILENO, &c, 1);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) break;
            got = true;
            if (c == '\n') break;
            line.push_back(c);
        }
        if (tty) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved);
        g_restore = 0;
    }
    g_promptWake.release();
    ::close(wake[0]);
    ::close(wake[1]);
    std::cerr << "\n" << std::flush;
    if (interrupted) throw CanceledError();
    if (!got) throw Error("EOF");
    while (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace zelk::platform
#endif
