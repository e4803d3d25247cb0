// The secret prompt on a terminal: echo off while the user types, and back on whatever ends or
// stops the prompt. Ctrl+C ends it at once, and so do the signals the command's interrupt watcher
// takes as Ctrl+C (which still hear of them); a signal that ends the process by its own action
// (quit, or terminate and hang-up with no watcher) restores the terminal first. The stop signal
// stops the program with echo on; it goes off again when the program continues.
#ifndef _WIN32
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <iostream>
#include <iterator>

#include "platform/platform.hpp"
#include "platform/errors.hpp"
#include "platform/signal_wake_posix.hpp"

namespace zelk::platform {

namespace {

// Read by the signal handlers; written only while no prompt handler is installed.
termios g_saved{};
volatile sig_atomic_t g_restore = 0;
SignalSlot g_old[std::size(kTerminalSignals)];
SignalWake g_promptWake;

// What the handlers saw, for the prompt to act on; a byte on the pipe wakes it.
constexpr unsigned kPromptCancel = 1, kPromptStop = 2, kPromptContinue = 4;
std::atomic<unsigned> g_promptCaught{0};

void writeNewline() { [[maybe_unused]] auto r = ::write(STDERR_FILENO, "\n", 1); }

// Ends the prompt; whoever watched the signal before (the command's interrupt watcher) still
// hears of it.
void onPromptCancel(int sig) {
    g_promptCaught.fetch_or(kPromptCancel);
    g_promptWake.notify('c');
    if (const SignalSlot* s = slotOf(g_old, sig)) s->passOn();
}

// A signal whose own action ends the process. Installed with SA_RESETHAND: the default action is
// back in place when this runs.
void onPromptEnd(int sig) {
    if (g_restore) ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
    writeNewline();
    ::raise(sig);
}

void onPromptStopOrContinue(int sig) {
    g_promptCaught.fetch_or(sig == SIGTSTP ? kPromptStop : kPromptContinue);
    g_promptWake.notify('s');
}

struct PromptSignals {
    PromptSignals() {
        for (size_t i = 0; i < std::size(kTerminalSignals); i++) {
            SignalSlot& s = g_old[i];
            const int sig = kTerminalSignals[i];
            if (!s.mayTake(sig)) continue;
            // Job control is left to a handler the program has already.
            if (sig == SIGTSTP || sig == SIGCONT) {
                if (s.wasDefault()) s.take(onPromptStopOrContinue);
            } else if (sig == SIGINT || !s.wasDefault()) {
                s.take(onPromptCancel);
            } else {
                s.take(onPromptEnd, SA_RESETHAND);
            }
        }
    }
    ~PromptSignals() {
        for (SignalSlot& s : g_old) s.putBack();
    }
};

// Echo off again, only in the foreground: a job continued in the background has no say over the
// terminal (a change would stop it again); it is done once the job is in the foreground.
void hideInput(const termios& quiet) {
    pid_t owner = ::tcgetpgrp(STDIN_FILENO);
    if (owner < 0 || owner == ::getpgrp()) ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
}

// Stops the program as the stop signal's own action would, with echo on meanwhile.
void stopWithEchoOn(bool tty, const termios& quiet) {
    if (tty) ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
    stopAsTheStopSignalWould();
    if (tty) hideInput(quiet);
}

}  // namespace

std::string readSecret(const std::string& prompt) {
    std::cerr << prompt << std::flush;
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) throw Error("cannot read the answer: no pipe");
    bool tty = ::tcgetattr(STDIN_FILENO, &g_saved) == 0;
    termios quiet = g_saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    g_promptCaught.store(0);
    g_promptWake.fd.store(wake[1]);
    std::string line;
    bool got = false, interrupted = false;
    {
        PromptSignals signals;
        if (tty) {
            g_restore = 1;
            ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        }
        while (true) {
            pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wake[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            if (fds[1].revents) {
                char buf[64];
                while (::read(wake[0], buf, sizeof buf) > 0) {
                }
                const unsigned caught = g_promptCaught.exchange(0);
                if (caught & kPromptCancel) {
                    interrupted = true;
                    break;
                }
                if (caught & kPromptStop) stopWithEchoOn(tty, quiet);
                if ((caught & kPromptContinue) && tty) hideInput(quiet);
                continue;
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
