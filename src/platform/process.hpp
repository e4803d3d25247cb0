// Child programs, started without a shell from an argument list, on Linux and Windows alike.
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <stop_token>
#include <string>
#include <vector>

namespace zelk::platform {

struct ProcessSpec {
    // The program and its arguments. A program name without a directory is looked up in PATH
    // (on Windows also with ".exe" added). On Windows the arguments are quoted so that the
    // child's standard argument parsing gives back exactly these texts.
    std::vector<std::string> Args{};
    std::string Dir{};                // working directory; empty: ours
    std::optional<std::string> Input{};  // written to standard input; none: input is closed
    std::ostream* Out = nullptr;      // standard output goes here; none: captured
    std::ostream* Err = nullptr;      // standard error goes here; none: captured
};

struct ProcessResult {
    int ExitCode = 0;     // the exit status; -1 when killed
    bool Killed = false;  // ended because stop was requested
    std::string Out;      // captured standard output (when no writer was given)
    std::string Err;      // captured standard error (when no writer was given)
};

// A started child program. The destructor kills and reaps a child that was not waited for.
class Process {
public:
    // Starts the program. Throws zelk::Error ("exec: "PROG": ...") when it cannot be started.
    explicit Process(ProcessSpec spec);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Feeds the input, collects the output and waits for the end. When stop is requested
    // first, the child is killed and the result says so.
    ProcessResult Wait(std::stop_token stop = {});
    // Kills the child now (it is still reaped by Wait or the destructor).
    void Kill();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Starts the program and waits for it: Process(spec).Wait(stop).
ProcessResult RunProcess(ProcessSpec spec, std::stop_token stop = {});

// One argument quoted for a Windows command line, as the C runtime and CommandLineToArgvW
// read it back: unchanged when it holds no blank, tab, newline or double quote and is not
// empty; otherwise in double quotes, with quotes and the backslashes before them escaped.
std::string quoteWindowsArg(const std::string& arg);
// The whole Windows command line of an argument list.
std::string windowsCommandLine(const std::vector<std::string>& args);

// Where starting the program by this name would find it ("git" or "git.exe" in PATH), empty
// when it is not there.
std::string findProgram(const std::string& name);

// The path of the running program.
std::string selfPath();

}  // namespace zelk::platform
