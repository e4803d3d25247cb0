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
    // The program and its arguments. The program is found by findProgram's rules, never in the
    // working folder. On Windows the arguments are quoted so that the child's standard argument
    // parsing gives back exactly these texts; a batch file (.bat, .cmd) is run by the system's
    // cmd.exe with its full path and every argument quoted by batchCommandLine, and one that
    // cmd.exe would read as its own syntax whatever the quoting is refused.
    std::vector<std::string> Args{};
    std::string Dir{};                // working directory; empty: ours
    std::optional<std::string> Input{};  // written to standard input; none: input is closed
    std::ostream* Out = nullptr;      // standard output goes here; none: captured
    std::ostream* Err = nullptr;      // standard error goes here; none: captured
    // The file to start when it is known already (a program of the system folder); the first
    // argument is then only the name the child sees and errors quote.
    std::string Program{};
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

// The command line of the system's cmd.exe that runs the batch file (a full path) with these
// arguments, each passed as text: in quotes where cmd.exe would otherwise read a character as
// syntax (& | < > ^ ( ) , ; = blanks and the like), a quote doubled. Throws zelk::Error when the
// path or an argument holds what no quoting keeps from cmd.exe: %, which it expands inside quotes
// too, a line break or a NUL.
std::string batchCommandLine(const std::string& script, const std::vector<std::string>& args);

// Starts the program with the null device as its standard streams and does not wait for it
// (it may outlive us). Throws zelk::Error ("exec: "PROG": ...") when it cannot be started.
void startDetached(const ProcessSpec& spec);

// The file that starting the program by this name runs, empty when there is none. A name with a
// directory in it (on Windows also a drive) is taken as given; any other name is looked for in
// the folders of PATH that are full paths, and never in the working folder, which an empty or
// relative PATH element would stand for, nor (on Windows) in the program's own folder. Windows
// adds ".exe" to a name without an extension. On Windows the path returned is a full one.
std::string findProgram(const std::string& name);

// The path of the running program.
std::string selfPath();

}  // namespace zelk::platform
