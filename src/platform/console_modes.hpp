// What ConsoleSession is made of, for the two console files: the modes it changed with their
// restore functions, and the catch of the signals that end or stop the program (on Windows the
// console's close, logoff and shutdown events).
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

namespace zelk::platform {

// One changed console mode: how to set it again and how to put the one before back.
struct ConsoleMode {
    std::function<void()> set, putBack;
    explicit operator bool() const { return static_cast<bool>(putBack); }
};

// The console modes of one session and how to put each back; shared with the thread that
// watches the signals (on Windows the event handler, which runs on a thread of its own).
struct ConsoleModes {
    std::mutex mu;
    ConsoleMode input, output;
    bool over = false;  // put back for good: no mode is changed after that
    std::atomic<bool> signalled{false};

    // Changes a mode through `change` (which returns the change, or none when it changed
    // nothing) unless the modes were put back for good.
    void change(ConsoleMode& slot, const std::function<ConsoleMode()>& change);
    void putBackInput();
    void putBackAll();  // for good
    // While the program is stopped: the modes go back, and are set again when it continues,
    // unless they were put back meanwhile.
    void putBackForStop();
    void setAgain();
};

// The operating system's side (console_posix.cpp, console_windows.cpp).
ConsoleMode makeRaw(int fd);
ConsoleMode enableVirtualTerminal(int fd);

// While alive, the signals that end the program (terminate, hang-up, quit; on Windows the
// console's close, logoff and shutdown events) no longer end the process: each sets
// `signalled` (on Windows after putting every mode back, since the process ends when the
// handler returns). The stop signal puts the modes back before the program stops, and they
// are set again when it continues.
class SignalCatch {
public:
    explicit SignalCatch(ConsoleModes& modes);
    ~SignalCatch();
    SignalCatch(const SignalCatch&) = delete;
    SignalCatch& operator=(const SignalCatch&) = delete;
    // Waits up to `slice` for a signal and acts on a stop or a continue; true once a signal
    // that ends the program came.
    bool wait(std::chrono::milliseconds slice);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zelk::platform
