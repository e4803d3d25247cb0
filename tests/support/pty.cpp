/*
 * Runs the program under test in surroundings that need the system's help: on a pseudo terminal,
 * as a shell's foreground job, with standard streams closed, or against named pipes whose far end
 * stays silent, takes one line or reads everything. The POSIX half builds arguments and
 * environment first, then forks and execs; the Windows half covers the pipes and closed streams
 * and has no terminals. TerminalProgram gathers output only while one of its wait methods runs,
 * whereas OutputPipe uses a reader thread whose text may be read only after taken() has joined it.
 */
#include "support/pty.hpp"

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <stdexcept>

extern char** environ;

namespace zelk::test {

namespace {

// The program's environment: ours with the given variables set (an empty value removes one).
// Built before the fork, since a child of a threaded process may only make system calls.
std::vector<std::string> childEnvironment(const std::map<std::string, std::string>& env) {
    std::vector<std::string> out;
    for (char** e = environ; *e; ++e) {
        std::string_view entry(*e);
        // The name is the part before '='. An inherited "HOME=/root" is skipped when env names
        // HOME, so the loop below cannot produce a second entry for it.
        if (!env.count(std::string(entry.substr(0, entry.find('='))))) out.emplace_back(entry);
    }
    for (const auto& [k, v] : env)
        if (!v.empty()) out.push_back(k + "=" + v);
    return out;
}

// Pointer lists as execve takes them; `from` must outlive the result.
std::vector<char*> pointers(std::vector<std::string>& from) {
    std::vector<char*> out;
    // Each pointer aims into a string's own buffer, so changing the strings afterwards would spoil
    // the list as well.
    for (auto& s : from) out.push_back(s.data());
    // execve finds the end of the list by this null pointer.
    out.push_back(nullptr);
    return out;
}

// In a child: a mount namespace of its own whose /dev is an empty file system, so /dev/null
// cannot be opened. Mounts made here never reach the machine's.
bool hideDevices() {
    // A new mount namespace alone needs privileges. The second try adds a user namespace, in which
    // an ordinary user may mount, if the system permits it.
    if (::unshare(CLONE_NEWNS) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    // Has to come before the tmpfs: in a shared mount tree that mount would otherwise spread to
    // the parent namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    return ::mount("none", "/dev", "tmpfs", 0, nullptr) == 0;
}

}  // namespace

Pty::Pty() {
    // Both ends stay open in this process: the size is set on the master, while raw() and mode()
    // ask the slave.
    if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
}

Pty::~Pty() {
    hangUp();
    ::close(slave_);
}

void Pty::setSize(int cols, int rows) {
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(cols);
    ws.ws_row = static_cast<unsigned short>(rows);
    ::ioctl(master_, TIOCSWINSZ, &ws);
}

bool Pty::raw() const {
    termios t{};
    ::tcgetattr(slave_, &t);
    // All three flags must be off; a terminal with just echo turned off does not count as raw.
    return (t.c_lflag & (ECHO | ICANON | ISIG)) == 0;
}

std::string Pty::mode() const {
    termios t{};
    ::tcgetattr(slave_, &t);
    // The bytes are for comparing, not for reading. The length is passed because they contain
    // zeros, at which a C string would end.
    return std::string(reinterpret_cast<const char*>(&t), sizeof t);
}

void Pty::hangUp() {
    if (master_ >= 0) ::close(master_);
    // Marks the master as closed, so the destructor's call after an explicit hangUp() does not
    // close a number that may have been reused.
    master_ = -1;
}

bool havePseudoTerminals() {
    int m = -1, s = -1;
    if (::openpty(&m, &s, nullptr, nullptr, nullptr) != 0) return false;
    ::close(m);
    ::close(s);
    return true;
}

namespace {

// In the terminal's session leader, as a job-control shell does it: the program in a process
// group of its own, made the terminal's foreground before it runs; the shell waits for it and
// ends as it does. Only calls a forked child may make.
[[noreturn]] void runAsJob(char* const* argv, char* const* envp, int reportFD) {
    struct sigaction ignore {}, dfl {};
    ignore.sa_handler = SIG_IGN;
    dfl.sa_handler = SIG_DFL;
    // Handing the terminal on from the background would stop the caller.
    ::sigaction(SIGTTOU, &ignore, nullptr);
    pid_t job = ::fork();
    if (job < 0) ::_exit(127);
    // Parent and child both set the group and the foreground, so it holds whichever runs first.
    // The child restores SIGTTOU because an ignored signal stays ignored across execve.
    if (job == 0) {
        ::setpgid(0, 0);
        ::tcsetpgrp(STDERR_FILENO, ::getpid());
        ::sigaction(SIGTTOU, &dfl, nullptr);
        ::execve(ZELK_BINARY, argv, envp);
        ::_exit(127);
    }
    ::setpgid(job, job);
    ::tcsetpgrp(STDERR_FILENO, job);
    // Sent after the terminal has been handed over, so once the constructor has the pid, a Ctrl-C
    // goes to the job and not to this shell.
    [[maybe_unused]] auto w = ::write(reportFD, &job, sizeof job);
    ::close(reportFD);
    int st = 0;
    // Without WUNTRACED a stopped job does not end the wait, so the shell stays while the job is
    // suspended. A job killed by SIGINT, signal 2, makes it exit with 130.
    while (::waitpid(job, &st, 0) < 0 && errno == EINTR) {
    }
    ::_exit(WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st));
}

}  // namespace

TerminalProgram::TerminalProgram(const std::vector<std::string>& args,
                                 const std::map<std::string, std::string>& env, bool silentStdin, bool asJob) {
    int fds[2] = {-1, -1};
    if (silentStdin && ::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    int report[2] = {-1, -1};
    if (asJob && ::pipe2(report, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    std::vector<std::string> argv = {"zelk"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto cargv = pointers(argv);
    auto envs = childEnvironment(env);
    auto cenv = pointers(envs);
    // The child leads a new session with the terminal as its controlling one and as all three
    // standard streams. Everything that allocates is done above this line.
    pid_t pid = ::forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid < 0) throw std::runtime_error("forkpty failed");
    if (pid == 0) {
        // The original descriptors must go too: a program holding the writing end of its own input
        // would never see that input end.
        if (silentStdin) {
            ::dup2(fds[0], STDIN_FILENO);
            ::close(fds[0]);
            ::close(fds[1]);
        }
        if (asJob) runAsJob(cargv.data(), cenv.data(), report[1]);
        ::execve(ZELK_BINARY, cargv.data(), cenv.data());
        ::_exit(127);
    }
    pid_ = pid;
    // A handle of our own on the program's side of the terminal, which echo() and mode() query.
    // O_NOCTTY keeps it from becoming this process's controlling terminal. While it is open, the
    // program's exit does not hang up the master.
    terminal_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (silentStdin) {
        ::close(fds[0]);
        writer_ = fds[1];
    }
    // Our writing end is closed before the read. If the shell exits without reporting, the read
    // then returns 0 instead of waiting, job_ stays negative and the constructor throws.
    if (asJob) {
        ::close(report[1]);
        pid_t job = -1;
        if (::read(report[0], &job, sizeof job) == static_cast<ssize_t>(sizeof job)) job_ = job;
        ::close(report[0]);
        if (job_ < 0) throw std::runtime_error("the job did not start");
    }
}

TerminalProgram::~TerminalProgram() {
    // The job is killed by its own pid, since SIGKILL to the shell is not passed on to its child.
    if (job_ > 0) ::kill(job_, SIGKILL);
    // pid_ is -1 once waitStatus() has collected the program. The check matters, because kill with
    // -1 signals every process it may reach.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (writer_ >= 0) ::close(writer_);
    if (terminal_ >= 0) ::close(terminal_);
    if (master_ >= 0) ::close(master_);
}

// Searches all output since the start, so text found by an earlier call matches again at once.
// Even a limit of 0 still checks what is already there.
bool TerminalProgram::waitFor(const std::string& text, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (output_.find(text) == std::string::npos && std::chrono::steady_clock::now() < end) {
        pollfd p{master_, POLLIN, 0};
        // Waits in slices of 20 ms so that the deadline is looked at again when the program prints
        // nothing.
        if (::poll(&p, 1, 20) > 0) {
            char buf[256];
            ssize_t n = ::read(master_, buf, sizeof buf);
            // An end or error stops the loop early; the search below still covers what came before
            // it.
            if (n <= 0) break;
            output_.append(buf, static_cast<size_t>(n));
        }
    }
    return output_.find(text) != std::string::npos;
}

// Finds out from /proc whether the process has a SIGINT handler yet, so that a Ctrl-C sent
// afterwards meets the handler and not the default action.
bool TerminalProgram::waitForInterruptHandler(std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    const std::string status = "/proc/" + std::to_string(pid_) + "/status";
    while (std::chrono::steady_clock::now() < end) {
        std::ifstream f(status);
        std::string line;
        // SigCgt is a hexadecimal mask in which signal n is bit n-1. SIGINT is 2, so its bit has
        // the value 2: a mask of 4002 matches and 4000 does not.
        while (std::getline(f, line))
            if (line.rfind("SigCgt:", 0) == 0 && (std::stoull(line.substr(7), nullptr, 16) & (1ULL << (SIGINT - 1))))
                return true;
        // A text the program is not expected to print, so this just drains the terminal for up to
        // 10 ms between looks.
        waitFor("\x01", std::chrono::milliseconds(10));
    }
    return false;
}

void TerminalProgram::pressCtrlC() {
    char ctrlC = 0x03;  // the terminal turns it into SIGINT for the program
    [[maybe_unused]] auto r = ::write(master_, &ctrlC, 1);
}

void TerminalProgram::type(const std::string& text) {
    [[maybe_unused]] auto r = ::write(master_, text.data(), text.size());
}

void TerminalProgram::signal(int sig) { ::kill(job_ > 0 ? job_ : pid_, sig); }

bool TerminalProgram::waitStopped(std::chrono::milliseconds limit) {
    const std::string stat = "/proc/" + std::to_string(job_ > 0 ? job_ : pid_) + "/stat";
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        std::ifstream f(stat);
        std::string line;
        std::getline(f, line);
        // "pid (name) S ...": the state follows the name's closing parenthesis.
        auto close = line.rfind(')');
        // In "41 (zelk) T 1" the parenthesis is at 8 and the state at 10. The search runs from the
        // right because a name may contain parentheses; 'T' means stopped.
        if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'T') return true;
        waitFor("\x01", std::chrono::milliseconds(10));
    }
    return false;
}

bool TerminalProgram::echo() const {
    termios t{};
    // A failed query also gives false, just as echo turned off does.
    return ::tcgetattr(terminal_, &t) == 0 && (t.c_lflag & ECHO);
}

std::string TerminalProgram::mode() const {
    termios t{};
    ::tcgetattr(terminal_, &t);
    return std::string(reinterpret_cast<const char*>(&t), sizeof t);
}

// Returns the raw wait status, or nothing when the limit passes. The status can be had once: after
// that pid_ is -1 and later calls return nothing. The first check comes before the deadline, so a
// limit of 0 works as a plain query.
std::optional<int> TerminalProgram::waitStatus(std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (pid_ > 0) {
        int st = 0;
        // Must not block: a program stuck writing to a full terminal would never exit unless the
        // loop below kept reading.
        if (::waitpid(pid_, &st, WNOHANG) == pid_) {
            pid_ = -1;
            waitFor("\x01", std::chrono::milliseconds(50));  // what it wrote last
            return st;
        }
        if (std::chrono::steady_clock::now() >= end) return std::nullopt;
        waitFor("\x01", std::chrono::milliseconds(10));  // keep draining the terminal meanwhile
    }
    return std::nullopt;
}

std::optional<int> TerminalProgram::exitCode(std::chrono::milliseconds limit) {
    auto st = waitStatus(limit);
    // A death by signal and a timeout both come back empty here, and the status is used up;
    // waitStatus() tells them apart.
    if (!st || !WIFEXITED(*st)) return std::nullopt;
    return WEXITSTATUS(*st);
}

bool canHideNullDevice() {
    pid_t pid = ::fork();
    if (pid < 0) return false;
    // Tried in a child because unshare would change this process's own namespace for good. Exit
    // code 0 needs both the mount to work and /dev/null to be gone.
    if (pid == 0) ::_exit(hideDevices() && ::access("/dev/null", F_OK) != 0 ? 0 : 1);
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Collects output until the program has ended and both streams are finished, or until the limit,
// when it is killed and neither exitCode nor signal is set.
ProgramRun runWithClosedStreams(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                                const std::vector<int>& closed, const std::string& input,
                                std::chrono::milliseconds limit, bool withoutNullDevice, bool firstLineOnly) {
    int in[2], out[2], err[2];
    // The copies made by dup2 do not carry O_CLOEXEC, so the program keeps its standard streams
    // while the original pipe ends vanish at execve.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    // The input is in the pipe before the program starts (it is small): no write can meet a
    // reader that is gone already.
    [[maybe_unused]] auto w = ::write(in[1], input.data(), input.size());
    ::close(in[1]);
    std::vector<std::string> argv = {"zelk"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto cargv = pointers(argv);
    auto envs = childEnvironment(env);
    auto cenv = pointers(envs);
    // The writing end of the input is closed by now, so the child inherits no copy and the program
    // reads the input followed by an end.
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // 126 tells a failed setup from 127, a failed execve.
        if (withoutNullDevice && !hideDevices()) ::_exit(126);
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        // Comes after the dup2 calls, which would open these numbers again.
        for (int fd : closed) ::close(fd);
        // As a shell starts the program in a pipeline (this process may ignore the signal).
        if (firstLineOnly) ::signal(SIGPIPE, SIG_DFL);
        ::execve(ZELK_BINARY, cargv.data(), cenv.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);

    ProgramRun run;
    auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    bool ended = false;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* into[2] = {&run.out, &run.err};
    while (std::chrono::steady_clock::now() < end) {
        // Once collected, the pid must not be waited for again; `ended` remembers that status is
        // valid.
        if (!ended && ::waitpid(pid, &status, WNOHANG) == pid) ended = true;
        if (::poll(fds, 2, 20) > 0) {
            for (int i = 0; i < 2; i++) {
                // When the last writer is gone, a drained pipe reports POLLHUP without POLLIN; the
                // read then returns 0 and retires the entry.
                if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
                char buf[4096];
                ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
                if (n > 0) into[i]->append(buf, static_cast<size_t>(n));
                else fds[i].fd = -1;  // its end: poll skips it from now on
                // Closing our end makes the program's next write to stdout meet a broken pipe. One
                // read takes up to 4096 bytes, so out may hold more than the first line.
                if (i == 0 && firstLineOnly && run.out.find('\n') != std::string::npos && out[0] >= 0) {
                    ::close(out[0]);
                    out[0] = -1;
                    fds[0].fd = -1;
                }
            }
        }
        // Exit alone is not enough, as output can still be waiting in the pipes.
        if (ended && fds[0].fd < 0 && fds[1].fd < 0) break;
    }
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    } else if (WIFEXITED(status)) {
        run.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        run.signal = WTERMSIG(status);
    }
    // Already closed, and then -1, if firstLineOnly saw its line.
    if (out[0] >= 0) ::close(out[0]);
    ::close(err[0]);
    return run;
}

// With a silent writer, a reader opens the pipe and then waits in read. Without one, an ordinary
// open for reading already waits.
SilentPipe::SilentPipe(const std::string& dir, bool silentWriter) : path_(dir + "/silent.fifo") {
    if (::mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
    // Read and write at once: opens without waiting and counts as a writer that never writes.
    if (silentWriter) handle_ = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
}

SilentPipe::~SilentPipe() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    ::unlink(path_.c_str());
}

// Returns the writing end of a pipe with no reader, so a write raises SIGPIPE, or fails with EPIPE
// where that is ignored. The caller has to close it.
int brokenPipeWriter() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    ::close(fds[0]);
    return fds[1];
}

OutputPipe::OutputPipe(const std::string& dir, Reader reader, const std::string& name) : path_(dir + "/" + name) {
    // The umask trims mkfifo's mode, 077 turning 0644 into 0600; chmod sets it in full.
    if (::mkfifo(path_.c_str(), 0644) != 0 || ::chmod(path_.c_str(), 0644) != 0) throw std::runtime_error("mkfifo failed");
    // O_NONBLOCK lets the open return before there is a writer. The writer can then open its end
    // too, but nothing is read, so it stalls once the pipe is full.
    if (reader == Reader::Silent) handle_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (reader == Reader::All) startReading();
    if (reader == Reader::FirstLine) {
        handle_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        reader_ = std::thread([this] {
            const int fd = static_cast<int>(handle_);
            for (;;) {
                char buf[4096];
                ssize_t n = ::read(fd, buf, sizeof buf);
                if (n > 0) {
                    got_.append(buf, static_cast<size_t>(n));
                    // At the first newline the pipe is closed, so a writer that goes on meets a
                    // broken pipe. The -1 tells the destructor that the handle is gone.
                    if (got_.find('\n') == std::string::npos) continue;
                    ::close(fd);
                    handle_ = -1;
                    return;
                }
                // Looked at only after a read that brought nothing, so bytes already in the pipe
                // are taken first.
                if (done_.load()) return;
                pollfd p{fd, POLLIN, 0};
                ::poll(&p, 1, 20);
                if (n == 0) ::usleep(5000);
            }
        });
    }
}

void OutputPipe::drain() {
    // Turns a silent pipe into a read one, on the handle it already has. With a reader running
    // this does nothing; assigning over a joinable std::thread would end the process.
    if (!reader_.joinable()) startReading();
}

void OutputPipe::startReading() {
    // Read as it comes, so that the writer never waits; no writer (yet) reads as an end until
    // taken() says the writer is done.
    if (handle_ < 0) handle_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    reader_ = std::thread([this] {
        for (;;) {
            // Taken before the read: if the writer was done by then and the read is empty, nothing
            // more can come. Asking after the read could lose bytes written in between.
            const bool last = done_.load();
            char buf[65536];
            ssize_t n = ::read(static_cast<int>(handle_), buf, sizeof buf);
            if (n > 0) {
                got_.append(buf, static_cast<size_t>(n));
                continue;
            }
            if (last) return;
            pollfd p{static_cast<int>(handle_), POLLIN, 0};
            ::poll(&p, 1, 20);
            if (n == 0) ::usleep(5000);  // no writer: poll does not wait
        }
    });
}

OutputPipe::~OutputPipe() {
    // The thread must be joined before its handle is closed.
    taken();
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    ::unlink(path_.c_str());
}

std::string OutputPipe::taken() {
    done_ = true;
    // got_ has no lock, so it may be read only after the join. Call this once the writer is
    // finished, since the reader stops at the next empty read.
    if (reader_.joinable()) reader_.join();
    return got_;
}

}  // namespace zelk::test
#else
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <thread>

#include "platform/platform.hpp"
#include "platform/process.hpp"
#include "platform/windows_text.hpp"

namespace zelk::test {
// Both terminal classes throw when constructed here, so their other methods just satisfy the
// linker. havePseudoTerminals() lets a caller find out first.
Pty::Pty() { throw std::runtime_error("no pseudo terminals here"); }
Pty::~Pty() {}
void Pty::setSize(int, int) {}
bool Pty::raw() const { return false; }
std::string Pty::mode() const { return ""; }
void Pty::hangUp() {}

bool havePseudoTerminals() { return false; }
TerminalProgram::TerminalProgram(const std::vector<std::string>&, const std::map<std::string, std::string>&, bool,
                                 bool) {
    throw std::runtime_error("no pseudo terminals here");
}
TerminalProgram::~TerminalProgram() {}
bool TerminalProgram::waitFor(const std::string&, std::chrono::milliseconds) { return false; }
bool TerminalProgram::waitForInterruptHandler(std::chrono::milliseconds) { return false; }
void TerminalProgram::pressCtrlC() {}
void TerminalProgram::type(const std::string&) {}
void TerminalProgram::signal(int) {}
bool TerminalProgram::waitStopped(std::chrono::milliseconds) { return false; }
bool TerminalProgram::echo() const { return false; }
std::string TerminalProgram::mode() const { return ""; }
std::optional<int> TerminalProgram::waitStatus(std::chrono::milliseconds) { return std::nullopt; }
std::optional<int> TerminalProgram::exitCode(std::chrono::milliseconds) { return std::nullopt; }

// A closed stream is a missing handle here: the program starts with none in its place.
bool canHideNullDevice() { return false; }

// The last two options have no effect here. A null handle stands for a closed stream, and the
// environment is passed on by changing our own for the moment of the start.
ProgramRun runWithClosedStreams(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                                const std::vector<int>& closed, const std::string& input,
                                std::chrono::milliseconds limit, bool, bool) {
    auto isClosed = [&](int fd) { return std::find(closed.begin(), closed.end(), fd) != closed.end(); };
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE inR, inW, outR, outW, errR, errW;
    // The buffer asked for is larger than the input, so that the write below can finish while
    // nobody reads yet.
    if (!CreatePipe(&inR, &inW, &inherit, static_cast<DWORD>(input.size() + 4096)) ||
        !CreatePipe(&outR, &outW, &inherit, 0) || !CreatePipe(&errR, &errW, &inherit, 0))
        throw std::runtime_error("CreatePipe failed");
    // The input is in the pipe before the program starts (it is small).
    DWORD wrote = 0;
    WriteFile(inW, input.data(), static_cast<DWORD>(input.size()), &wrote, nullptr);
    CloseHandle(inW);
    // The attributes above made both ends of each pipe inheritable; the reading ends are meant for
    // this process alone.
    for (HANDLE ours : {outR, errR}) SetHandleInformation(ours, HANDLE_FLAG_INHERIT, 0);

    // The program sits beside the tests.
    std::string self = platform::selfPath();
    // "D:\out\tests.exe" becomes "D:\out\zelk.exe". With no separator npos + 1 is 0 and the bare
    // name remains.
    std::vector<std::string> argv = {self.substr(0, self.find_last_of("\\/") + 1) + "zelk.exe"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::wstring cmd = platform::wide(platform::windowsCommandLine(argv));
    std::map<std::string, std::optional<std::string>> saved;
    for (const auto& [k, v] : env) {
        const char* old = std::getenv(k.c_str());
        // Copied before setEnv, which may invalidate the pointer from getenv. An empty optional
        // records that the variable was not set, so that it is removed again below.
        saved[k] = old ? std::optional<std::string>(old) : std::nullopt;
        platform::setEnv(k, v);
    }
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = isClosed(0) ? nullptr : inR;
    si.hStdOutput = isClosed(1) ? nullptr : outW;
    si.hStdError = isClosed(2) ? nullptr : errW;
    PROCESS_INFORMATION pi{};
    BOOL started = CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    // The new process has its own copy of the environment by now, so ours can go back at once,
    // whether or not the start worked.
    for (const auto& [k, v] : saved) {
        if (v) platform::setEnv(k, *v);
        else platform::unsetEnv(k);
    }
    // ReadFile reports an end only when the last writing handle is closed, so keeping outW or errW
    // would leave the readers waiting.
    CloseHandle(inR);
    CloseHandle(outW);
    CloseHandle(errW);
    ProgramRun run;
    auto drain = [](HANDLE h, std::string& into) {
        char buf[4096];
        DWORD n = 0;
        while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) into.append(buf, n);
    };
    // One thread for each stream: reading them in turn could block the program on the pipe not
    // being read.
    std::thread outReader(drain, outR, std::ref(run.out));
    std::thread errReader(drain, errR, std::ref(run.err));
    if (started) {
        if (WaitForSingleObject(pi.hProcess, static_cast<DWORD>(limit.count())) == WAIT_OBJECT_0) {
            DWORD code = 0;
            GetExitCodeProcess(pi.hProcess, &code);
            run.exitCode = static_cast<int>(code);
        } else {
            // After a timeout exitCode keeps its initial value; the 1 given here is not reported.
            TerminateProcess(pi.hProcess, 1);
            WaitForSingleObject(pi.hProcess, INFINITE);
        }
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    // The threads append to run and use the handles, so they are joined before either is touched
    // and before the throw below.
    outReader.join();
    errReader.join();
    CloseHandle(outR);
    CloseHandle(errR);
    if (!started) throw std::runtime_error("CreateProcess failed");
    return run;
}

SilentPipe::SilentPipe(const std::string&, bool) {
    static std::atomic<int> n{0};
    // Named pipes live outside the file system, so the directory is not used. Process ID and
    // counter keep names apart: process 77 gets endings 77-0, then 77-1.
    path_ = "\\\\.\\pipe\\zelk-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(n++);
    std::wstring name(path_.begin(), path_.end());
    // Outbound from here, so a client can open it for reading; nothing is written, and its reads
    // wait.
    HANDLE h = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0,
                                nullptr);
    if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("CreateNamedPipe failed");
    handle_ = reinterpret_cast<long long>(h);
}

SilentPipe::~SilentPipe() {
    if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

OutputPipe::OutputPipe(const std::string&, Reader reader, const std::string&) {
    static std::atomic<int> n{0};
    path_ = "\\\\.\\pipe\\zelk-test-out-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(n++);
    std::wstring name(path_.begin(), path_.end());
    HANDLE h = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("CreateNamedPipe failed");
    handle_ = reinterpret_cast<long long>(h);
    if (reader == Reader::All) startReading();
    if (reader == Reader::FirstLine) {
        reader_ = std::thread([this, h] {
            // A client may connect between the creation and this call. ConnectNamedPipe then fails
            // with ERROR_PIPE_CONNECTED, which counts as connected.
            if (ConnectNamedPipe(h, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED) {
                char buf[4096];
                DWORD got = 0;
                while (got_.find('\n') == std::string::npos && ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0)
                    got_.append(buf, got);
            }
            CloseHandle(h);
            // The thread has closed the handle itself; the destructor joins it before looking at
            // this value, so it is not closed twice.
            handle_ = -1;
            done_ = true;
        });
    }
}

void OutputPipe::drain() {
    if (!reader_.joinable()) startReading();
}

void OutputPipe::startReading() {
    HANDLE h = reinterpret_cast<HANDLE>(handle_);
    reader_ = std::thread([this, h] {
        if (!ConnectNamedPipe(h, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) return;
        char buf[65536];
        DWORD got = 0;
        while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) got_.append(buf, got);
        // Tells taken() that a writer came and went, so no client is needed to release the thread.
        done_ = true;
    });
}

OutputPipe::~OutputPipe() {
    taken();
    if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

std::string OutputPipe::taken() {
    if (reader_.joinable()) {
        // A writer that never came: a client of our own lets the reader go.
        if (!done_.load()) {
            std::wstring name(path_.begin(), path_.end());
            // The pipe allows a single instance. If a real writer holds it, this open fails and
            // the join waits until that writer closes; otherwise opening and closing at once gives
            // the reader its end.
            HANDLE c = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            if (c != INVALID_HANDLE_VALUE) CloseHandle(c);
        }
        reader_.join();
    }
    return got_;
}
}  // namespace zelk::test
#endif
