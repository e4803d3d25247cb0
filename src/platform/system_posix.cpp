// The POSIX side of the console size, interrupt delivery, TLS defaults and the environment.
#ifndef _WIN32
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/platform.hpp"
#include "platform/process.hpp"

namespace zelk::platform {

void setupConsole() {}

ProcessSpec browserStart(const std::string& url) { return {.Args = {"xdg-open", url}}; }

std::vector<std::string> commandArguments(int argc, char** argv) {
    // With argc 0 both ends of the range are argv, so the list comes out empty; otherwise the
    // range starts one further on, past the program name.
    return std::vector<std::string>(argv + (argc > 0), argv + argc);
}

std::optional<WindowSize> windowSize(int fd) {
    winsize ws{};
    // A terminal that answers with 0 columns counts as having no size, so a caller never gets a
    // zero width; a row count of 0 still passes through.
    if (::ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0) return std::nullopt;
    return WindowSize{ws.ws_col, ws.ws_row};
}

bool interruptSelf() { return ::raise(SIGINT) == 0; }

// The constructor and destructor below read oldMask_ as a sigset_t, so the type has to fit there.
static_assert(sizeof(sigset_t) <= 128, "PipeSignalHeld keeps the mask in place");

// Blocks SIGPIPE for the calling thread, so a write to a closed pipe leaves the signal pending
// instead of ending the process. The mask belongs to the thread, so the object must be destroyed
// on the thread that made it.
PipeSignalHeld::PipeSignalHeld() {
    sigset_t pipeSet, pending;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    sigpending(&pending);
    // One that was pending already is not ours to take.
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
    ::pthread_sigmask(SIG_BLOCK, &pipeSet, reinterpret_cast<sigset_t*>(oldMask_));
}

PipeSignalHeld::~PipeSignalHeld() {
    // The calls below may change errno, which the guarded code's caller may still want to read.
    const int e = errno;
    sigset_t pipeSet, pending;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    sigpending(&pending);
    if (!wasPending_ && sigismember(&pending, SIGPIPE) == 1) {
        // A zero timeout takes the pending signal without waiting. This has to come before the old
        // mask returns, since unblocking would deliver it.
        timespec zero{0, 0};
        ::sigtimedwait(&pipeSet, nullptr, &zero);
    }
    ::pthread_sigmask(SIG_SETMASK, reinterpret_cast<const sigset_t*>(oldMask_), nullptr);
    errno = e;
}

bool holdPipeSignalForRun() {
    struct sigaction before {};
    if (::sigaction(SIGPIPE, nullptr, &before) != 0) return false;
    // SA_SIGINFO is tested first because sa_handler has no meaning when it is set. A handler or an
    // inherited SIG_IGN stays in place, and the result is false.
    if ((before.sa_flags & SA_SIGINFO) || before.sa_handler != SIG_DFL) return false;
    // Children start with it at its default again (Process resets it).
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    return ::sigaction(SIGPIPE, &ignore, nullptr) == 0;
}

// Ends the process as SIGPIPE itself would, so the parent sees death by that signal. The default
// action and the unblocking must both come before the raise; if the action cannot be set, the
// function returns.
void endByPipeSignal() {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    if (::sigaction(SIGPIPE, &dfl, nullptr) != 0) return;
    sigset_t pipeSet;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    ::pthread_sigmask(SIG_UNBLOCK, &pipeSet, nullptr);
    ::raise(SIGPIPE);
}

long httpTlsOptions() { return 0; }

std::string hostName() {
    // The zeroed last byte is never offered to gethostname, so even a cut name stays terminated.
    char buf[HOST_NAME_MAX + 1] = {0};
    if (::gethostname(buf, sizeof buf - 1) != 0) return "";
    return buf;
}

std::string getEnv(const std::string& name) {
    const char* v = ::getenv(name.c_str());
    return v ? v : "";
}

void setEnv(const std::string& name, const std::string& value) {
    // An empty value removes the variable, and getEnv reads both cases as "".
    if (value.empty()) ::unsetenv(name.c_str());
    else ::setenv(name.c_str(), value.c_str(), 1);
}
void unsetEnv(const std::string& name) { ::unsetenv(name.c_str()); }

}  // namespace zelk::platform
#endif
