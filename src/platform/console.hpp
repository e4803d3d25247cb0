// The console of interactive sessions: whether a descriptor is a console, and the session that
// puts it in raw mode, watches the signals that end or stop the program and puts every mode back.
// Termios on Linux, the console modes on Windows.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <stop_token>

namespace zelk::platform {

// True when the descriptor (0, 1, 2 or another open file) is a console whose mode can be read.
bool isConsole(int fd);

// The console of one interactive session (a terminal of the web shell, a command on a remote
// terminal), from before it connects until it ends. Its stop is requested when the command
// context stops, or when the process receives the terminate, hang-up or quit signal (on Windows:
// the console window is closed, the user logs off or the system shuts down), which then no
// longer end the process. Every console mode it changed is put back exactly once, on every way
// out: by restoreInput before the session's last messages, by the destructor, and on Windows in
// the close event itself, since the system ends the process as soon as that event's handler
// returns. The stop signal (Ctrl+Z of a job-control shell, which raw input does not send) puts
// them back until the program continues, when they are set again.
class ConsoleSession {
public:
    explicit ConsoleSession(std::stop_token ctx);
    ~ConsoleSession();
    ConsoleSession(const ConsoleSession&) = delete;
    ConsoleSession& operator=(const ConsoleSession&) = delete;

    // Stopped when the session is to end; end() requests that too.
    std::stop_token token() const;
    void end();
    // Raw input on the console at fd: no echo, no line editing, and every key (Ctrl+C and
    // Ctrl+D too) delivered as typed. Nothing changes when fd is no console, its mode cannot be
    // read or set, or the session's modes were put back already.
    void rawInput(int fd);
    // Escape sequences drawn in the output of the console at fd (Windows: virtual-terminal
    // processing, when it was off); nothing elsewhere.
    void escapesInOutput(int fd);
    // Puts the input mode back now, so that warnings and errors appear on a normal console.
    void restoreInput();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zelk::platform
