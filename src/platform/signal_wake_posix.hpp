// The signals of the POSIX side, for the command's interrupt watcher, the console session and
// the secret prompt: which signals stop a command, the one rule for putting a handler of ours in
// place (and back), the one way a handler passes a signal on to the one before it, and the pipe
// a handler writes to, to wake the thread that acts on the signal: written from the handler with
// errno kept, and let go only once no handler can still write to it, so that a descriptor closed
// after it and opened again for something else never gets the handler's byte.
#pragma once
#ifndef _WIN32

#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <iterator>
#include <thread>

namespace zelk::platform {

// The signals that end a command as Ctrl+C does: the interrupt, and the terminate and hang-up
// signals of a process manager, an editor or a closed terminal, so that whatever a command
// cleans up on Ctrl+C it cleans up on them too.
inline constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

inline bool isStopSignal(int sig) {
    for (int s : kStopSignals)
        if (s == sig) return true;
    return false;
}

// What a program holding the terminal watches: the stop signals, the quit signal (which ends
// the process by its own action), and job control's stop and continue signals.
inline constexpr auto kTerminalSignals = [] {
    std::array<int, std::size(kStopSignals) + 3> all{};
    size_t n = 0;
    for (int s : kStopSignals) all[n++] = s;
    for (int s : {SIGQUIT, SIGTSTP, SIGCONT}) all[n++] = s;
    return all;
}();

// One signal's handler of ours in the place of what the signal did before, which is kept to be
// put back and for our handler to pass the signal on to. Written only while ours is not in
// place; read by our handler.
struct SignalSlot {
    int sig = 0;
    struct sigaction before {};
    bool taken = false;

    // Reads what the signal does now; false when it is to be left as it is: the system cannot
    // tell, or the program was started to ignore it (a background job of a script, nohup, a
    // program that must not stop), which then stays ignored. The interrupt, the user's Ctrl+C,
    // and the continue signal, which continues the program whatever its action, are taken all
    // the same.
    bool mayTake(int signal) {
        sig = signal;
        taken = false;
        if (::sigaction(sig, nullptr, &before) != 0) return false;
        const bool ignored = !(before.sa_flags & SA_SIGINFO) && before.sa_handler == SIG_IGN;
        return !ignored || sig == SIGINT || sig == SIGCONT;
    }
    // Whether what the signal did before was its own default action.
    bool wasDefault() const { return !(before.sa_flags & SA_SIGINFO) && before.sa_handler == SIG_DFL; }
    // Puts our handler in place, with the flags sigaction takes; `taken` says whether it is.
    void take(void (*handler)(int), int flags = SA_RESTART) {
        struct sigaction ours {};
        ours.sa_handler = handler;
        sigemptyset(&ours.sa_mask);
        ours.sa_flags = flags;
        taken = ::sigaction(sig, &ours, nullptr) == 0;
    }
    // What the signal did before, back in place of ours.
    void putBack() {
        if (taken) ::sigaction(sig, &before, nullptr);
        taken = false;
    }
    // From our handler: the signal goes on to the handler it had before when that was one of
    // the program's own (the command's interrupt watcher under a console session or a prompt),
    // so that the command hears of it as well.
    void passOn() const {
        const auto h = before.sa_handler;
        if (!(before.sa_flags & SA_SIGINFO) && h != SIG_DFL && h != SIG_IGN && h) h(sig);
    }
};

// The slot of the signal among the slots, none when it has none (from a handler too).
template <size_t N>
const SignalSlot* slotOf(const SignalSlot (&slots)[N], int sig) {
    for (const SignalSlot& s : slots)
        if (s.sig == sig) return &s;
    return nullptr;
}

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
