// The console of interactive sessions: whether a descriptor is a console, raw input with its
// restoration, escape sequences in the output, and the terminate and hang-up signals. Termios on Linux, the console modes on Windows.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <stop_token>

namespace zelk::platform {

// True when the descriptor (0, 1, 2 or another open file) is a console whose mode can be read.
bool isConsole(int fd);

// Puts the console's input into raw mode: no echo, no line editing, and every key (Ctrl+C and
// Ctrl+D too) delivered as typed. Returns the function that puts the saved mode back, or an
// empty function when the mode could not be read or set (nothing was changed).
std::function<void()> makeRaw(int fd);

// Makes the console draw escape sequences in output (Windows: virtual-terminal processing).
// Returns the function that puts the old mode back, or an empty function when nothing changed
// (not a console, already on, or a terminal that always draws them).
std::function<void()> enableVirtualTerminal(int fd);

// While alive, the terminate (15) and hang-up (1) signals, or closing the console window on
// Windows, request stop on the source instead of ending the process.
class TerminateWatcher {
public:
    explicit TerminateWatcher(std::stop_source source);
    ~TerminateWatcher();
    TerminateWatcher(const TerminateWatcher&) = delete;
    TerminateWatcher& operator=(const TerminateWatcher&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zelk::platform
