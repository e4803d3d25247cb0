// Pseudo terminals for console tests (Linux only): the program gets the terminal side, the
// test the controlling side, to set the window size, to look at the terminal's mode, or to run
// the program itself on a terminal and press keys. Also named pipes, for reads that wait, and
// runs of the program with standard streams closed.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace zelk::test {

class Pty {
public:
    Pty();  // throws when none can be opened
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    int terminal() const { return slave_; }
    void setSize(int cols, int rows);
    // Raw: no echo, no line editing, no signal keys.
    bool raw() const;
    // The terminal's whole mode, to compare before and after.
    std::string mode() const;
    // Ends the controlling side, so a read still waiting on the terminal ends.
    void hangUp();

private:
    int master_ = -1, slave_ = -1;
};

// Whether programs can be run on a pseudo terminal here (Linux with /dev/pts).
bool havePseudoTerminals();

// The program built beside the tests (`zelk`), run on a pseudo terminal of its own: its
// standard error and output go to the terminal, and so does its input unless `silentStdin`
// gives it a pipe whose writer (held by the test) never writes. Killed when destroyed.
// `asJob` runs it as an interactive shell runs a command: the terminal's session belongs to a
// small shell that starts the program in a process group of its own, in the foreground. Only
// such a job stops on the stop signal (the system keeps a job that no shell could continue
// from stopping).
class TerminalProgram {
public:
    TerminalProgram(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                    bool silentStdin = false, bool asJob = false);
    ~TerminalProgram();
    TerminalProgram(const TerminalProgram&) = delete;
    TerminalProgram& operator=(const TerminalProgram&) = delete;

    // Reads what the program writes until `text` shows or the time is up.
    bool waitFor(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Waits until the program catches the interrupt signal (its Ctrl+C watcher is in place).
    bool waitForInterruptHandler(std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Presses Ctrl+C on the terminal, which sends the interrupt signal.
    void pressCtrlC();
    // Types the text on the terminal.
    void type(const std::string& text);
    // Sends the signal to the program.
    void signal(int sig);
    // Waits until the program is stopped (by a stop signal); false when the time is up.
    bool waitStopped(std::chrono::milliseconds limit);
    // Whether the terminal echoes what is typed.
    bool echo() const;
    // The terminal's whole mode, to compare before and after.
    std::string mode() const;
    // Waits for the end: the wait status (as waitpid gives it), none when the time is up.
    std::optional<int> waitStatus(std::chrono::milliseconds limit);
    // Waits for the end: the exit code, none when it did not exit on its own in time or was
    // ended by a signal.
    std::optional<int> exitCode(std::chrono::milliseconds limit);
    const std::string& output() const { return output_; }

private:
    int master_ = -1;
    int terminal_ = -1;  // our own handle on the terminal side, to read its mode
    int writer_ = -1;  // the silent stdin's writing side
    int pid_ = -1;
    int job_ = -1;  // the program under the shell of `asJob`
    std::string output_;
};

// What the program wrote and how it ended, for runs without a terminal.
struct ProgramRun {
    std::optional<int> exitCode;  // none when it did not end in time or ended by a signal
    int signal = 0;               // the signal that ended it, 0 when none did
    std::string out, err;
};

// Runs the program built beside the tests with the listed standard descriptors (0, 1, 2)
// closed (on Windows: started without those standard handles); an open input is a pipe
// holding `input`, open outputs are captured. Killed when it has not ended within the limit.
// `withoutNullDevice` (Linux, where canHideNullDevice) runs it where /dev/null is missing.
// `firstLineOnly` (Linux) closes the reading side of its output once a line came, as `| head -n1`.
ProgramRun runWithClosedStreams(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                                const std::vector<int>& closed, const std::string& input,
                                std::chrono::milliseconds limit, bool withoutNullDevice = false,
                                bool firstLineOnly = false);

// Whether a program can be run here without /dev/null (a mount namespace of its own).
bool canHideNullDevice();

// A named pipe that nobody writes to: a FIFO on Linux, a pipe under \\.\pipe\ on Windows (made
// by the test, which holds its serving side without writing). `silentWriter` on Linux also
// holds a writing side open, so that a reader waits for data rather than for a writer.
class SilentPipe {
public:
    SilentPipe(const std::string& dir, bool silentWriter);
    ~SilentPipe();
    SilentPipe(const SilentPipe&) = delete;
    SilentPipe& operator=(const SilentPipe&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
    long long handle_ = -1;
};

// The writing side of a pipe whose reader has gone (Linux): a write to it raises SIGPIPE, or
// fails with EPIPE where that is held. The caller closes it.
int brokenPipeWriter();

// A named pipe the program writes to: a FIFO (mode 0644) on Linux, a pipe under \\.\pipe\ on
// Windows. Its reader reads nothing and never comes (Linux only: on Windows the test's serving
// side is always there), holds the pipe open and never reads, or reads everything, which
// taken() gives once the writer is done, or reads the first line and closes its side, as
// `| head -n1` does (a later write finds its reader gone).
class OutputPipe {
public:
    enum class Reader { None, Silent, All, FirstLine };
    // On Linux the FIFO is dir/name; Windows names its pipe itself.
    OutputPipe(const std::string& dir, Reader reader, const std::string& name = "output.fifo");
    ~OutputPipe();
    OutputPipe(const OutputPipe&) = delete;
    OutputPipe& operator=(const OutputPipe&) = delete;
    const std::string& path() const { return path_; }
    // What the reader took (Reader::All), once the program has closed the pipe or never opened it.
    std::string taken();
    // From now on a reader takes whatever comes (when none does yet), so that a writer the pipe
    // holds goes on: for a test that ends a command which did not end by itself.
    void drain();

private:
    void startReading();
    std::string path_;
    long long handle_ = -1;
    std::string got_;
    std::atomic<bool> done_{false};
    std::thread reader_;
};

}  // namespace zelk::test
