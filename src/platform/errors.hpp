// The error types every layer throws, declared at the bottom so that the system layer throws
// the same ones as the code above it: zelk::Error is the base of every failure, a Sentinel is
// recognised by identity, CanceledError ends a stopped command, and platform::PathError is a
// failed system call on a path. util/errors.hpp adds the chain walk and the wrapping.
#pragma once

#include <stdexcept>
#include <string>

namespace zelk {

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& msg) : std::runtime_error(msg) {}
};

// A fixed error value that is recognised by identity ("is this errAborted?"), also when
// wrapped. Declare one with `inline const Sentinel errX{"text"};` and throw it with
// `throw SentinelError(errX)`.
struct Sentinel {
    const char* text;
};

class SentinelError : public Error {
public:
    explicit SentinelError(const Sentinel& s) : Error(s.text), which_(&s) {}
    SentinelError(const Sentinel& s, const std::string& msg) : Error(msg), which_(&s) {}
    const Sentinel* which() const { return which_; }

private:
    const Sentinel* which_;
};

// The command context was cancelled (Ctrl+C).
class CanceledError : public Error {
public:
    CanceledError() : Error("context canceled") {}
};

namespace platform {

// The system's text for an errno value in lower case ("no such file or directory").
std::string errnoText(int err);

// A failed file operation: "<op> <path>: <reason>". `err` is the errno value.
class PathError : public Error {
public:
    PathError(std::string op, std::string path, int err);
    std::string op;
    std::string path;
    int err;
};

}  // namespace platform
}  // namespace zelk
