// The container engine a local run drives: a small interface over the docker command line so
// that tests can replace it, and the implementation that starts the real program.
#pragma once

#include <iosfwd>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "util/errors.hpp"

namespace zelk::dev {

// A docker command that ended with a status other than 0 ("exit status 3"), or was killed
// ("signal: killed").
class ExitError : public Error {
public:
    explicit ExitError(int code);
    int Code;  // -1 when killed
};

// A started docker command.
class Process {
public:
    virtual ~Process() = default;
    // Blocks until the command ends; throws ExitError unless it exited with status 0.
    virtual void Wait() = 0;
};

class Docker {
public:
    virtual ~Docker() = default;
    // Runs one docker command (arguments without the program name) to its end; throws
    // ExitError unless it exited with status 0. Null writers discard the output.
    virtual void Run(std::stop_token ctx, const std::vector<std::string>& args, std::ostream* out,
                     std::ostream* err) = 0;
    // Starts one docker command and returns at once.
    virtual std::unique_ptr<Process> Start(std::stop_token ctx, const std::vector<std::string>& args,
                                           std::ostream* out, std::ostream* err) = 0;
};

// The docker program as a child process: arguments as a list (no shell), killed when the
// context stops.
class ExecDocker : public Docker {
public:
    // The program; empty: $ZELK_DOCKER, else "docker" from the search path.
    std::string Binary;

    ExecDocker() = default;
    explicit ExecDocker(std::string binary) : Binary(std::move(binary)) {}

    void Run(std::stop_token ctx, const std::vector<std::string>& args, std::ostream* out,
             std::ostream* err) override;
    std::unique_ptr<Process> Start(std::stop_token ctx, const std::vector<std::string>& args,
                                   std::ostream* out, std::ostream* err) override;

    // The program that runs.
    std::string program() const;
};

}  // namespace zelk::dev
