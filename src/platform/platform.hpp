// What the program needs of the operating system, in one small layer: the console test and
// echo-free read, the interrupt watcher, the URL opener and the user folders.
#pragma once

#include <functional>
#include <memory>
#include <stop_token>
#include <string>

namespace zelk::platform {

// True when the file descriptor is a terminal.
bool isTerminal(int fd);

// Writes the prompt to standard error, reads one line from the terminal on standard input with
// echo off, then writes a line end to standard error. Throws zelk::Error on a read failure or
// at the end of input, and CanceledError at once on Ctrl+C (which still reaches the
// interrupt watcher). Echo is back on whatever ends the prompt, SIGTERM and SIGHUP included.
std::string readSecret(const std::string& prompt);

// Opens an http or https address in the browser without waiting for it. Any other address is
// refused: an address from a server must never start a local program or open a local file.
void openBrowser(const std::string& url);

// Watches for Ctrl+C while alive: the first interrupt requests stop on the source, later ones
// are absorbed until the watcher is destroyed (the command decides when to end).
class InterruptWatcher {
public:
    explicit InterruptWatcher(std::stop_source& source);
    ~InterruptWatcher();
    InterruptWatcher(const InterruptWatcher&) = delete;
    InterruptWatcher& operator=(const InterruptWatcher&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// $XDG_CONFIG_HOME, else ~/.config. Throws when neither is known.
std::string userConfigDir();
// $XDG_CACHE_HOME, else ~/.cache. Throws when neither is known.
std::string userCacheDir();

}  // namespace zelk::platform
