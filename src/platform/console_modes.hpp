// What ConsoleSession is made of, for the two console files: the modes it changed with their
// restore functions, and the catch of the terminate and hang-up signals (on Windows the
// console's close, logoff and shutdown events).
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

namespace zelk::platform {

// The console modes of one session and how to put each back; shared with the Windows event
// handler, which runs on a thread of its own.
struct ConsoleModes {
    std::mutex mu;
    std::function<void()> input, output;
    bool over = false;  // put back for good: no mode is changed after that
    std::atomic<bool> signalled{false};

    // Changes a mode through `change` (which returns its restore function, or none when it
    // changed nothing) unless the modes were put back for good.
    void change(std::function<void()>& slot, const std::function<std::function<void()>()>& change);
    void putBackInput();
    void putBackAll();  // for good
};

// The operating system's side (console_posix.cpp, console_windows.cpp).
std::function<void()> makeRaw(int fd);
std::function<void()> enableVirtualTerminal(int fd);

// While alive, the terminate and hang-up signals (Windows: the console's close, logoff and
// shutdown events) no longer end the process: each sets `signalled` (on Windows after putting
// every mode back, since the process ends when the handler returns).
class SignalCatch {
public:
    explicit SignalCatch(ConsoleModes& modes);
    ~SignalCatch();
    SignalCatch(const SignalCatch&) = delete;
    SignalCatch& operator=(const SignalCatch&) = delete;
    // Waits up to `slice` for a signal; true once one came.
    bool wait(std::chrono::milliseconds slice);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zelk::platform
