#ifndef _WIN32
#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/errors.hpp"
#include "platform/platform.hpp"
#include "platform/quote.hpp"

extern char** environ;

namespace zelk::platform {

namespace {

void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// A write to a pipe whose reader has gone fails with EPIPE instead of ending the program.
ssize_t writeNoSignal(int fd, const char* p, size_t n) {
    PipeSignalHeld held;
    return ::write(fd, p, n);
}

// The file to start: the spec's Program, a path as given (made whole here, so that the child's
// own working folder does not change which file that is), or the one found on PATH.
std::string fileToStart(const ProcessSpec& s) {
    if (!s.Program.empty()) return s.Program;
    const std::string& name = s.Args[0];
    if (name.find('/') != std::string::npos) {
        if (name[0] == '/') return name;
        char cwd[PATH_MAX];
        if (!::getcwd(cwd, sizeof cwd)) throw Error("exec: " + quote(name) + ": " + std::strerror(errno));
        return std::string(cwd) + "/" + name;
    }
    std::string found = findProgram(name);
    if (found.empty()) throw Error("exec: " + quote(name) + ": " + std::strerror(ENOENT));
    return found;
}

// Every child, waited for or detached, starts with the interrupt and the pipe signal at their
// default actions: the run ignores the pipe signal (a closed output is seen by the write that
// fails) and the interrupt watcher takes Ctrl+C, and an ignored signal would pass to the child.
struct ChildSignals {
    posix_spawnattr_t attr;
    ChildSignals() {
        posix_spawnattr_init(&attr);
        sigset_t def;
        sigemptyset(&def);
        sigaddset(&def, SIGINT);
        sigaddset(&def, SIGPIPE);
        posix_spawnattr_setsigdefault(&attr, &def);
        // Nor blocked: a thread that holds the pipe signal back while it writes may start one.
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }
    ~ChildSignals() { posix_spawnattr_destroy(&attr); }
    ChildSignals(const ChildSignals&) = delete;
    ChildSignals& operator=(const ChildSignals&) = delete;
};

}  // namespace

struct Process::Impl {
    ProcessSpec spec;
    pid_t pid = -1;
    int in = -1, out = -1, err = -1;  // our ends of the pipes
    bool reaped = false;
    int status = 0;
};

Process::Process(ProcessSpec spec) : impl_(std::make_unique<Impl>()) {
    auto& s = impl_->spec;
    s = std::move(spec);
    if (s.Args.empty()) throw Error("exec: no program given");
    const std::string file = fileToStart(s);
    int inP[2] = {-1, -1}, outP[2] = {-1, -1}, errP[2] = {-1, -1};
    auto closeAll = [&] {
        for (int* p : {inP, outP, errP}) {
            closeFd(p[0]);
            closeFd(p[1]);
        }
    };
    if ((s.Input && ::pipe2(inP, O_CLOEXEC) != 0) || ::pipe2(outP, O_CLOEXEC) != 0 ||
        ::pipe2(errP, O_CLOEXEC) != 0) {
        int e = errno;
        closeAll();
        throw Error("exec: " + quote(s.Args[0]) + ": " + std::strerror(e));
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (s.Input) posix_spawn_file_actions_adddup2(&fa, inP[0], STDIN_FILENO);
    else posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, outP[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&fa, errP[1], STDERR_FILENO);
    if (!s.Dir.empty()) posix_spawn_file_actions_addchdir_np(&fa, s.Dir.c_str());
    ChildSignals attr;
    std::vector<char*> argv;
    for (auto& a : s.Args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int rc = posix_spawn(&impl_->pid, file.c_str(), &fa, &attr.attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    closeFd(inP[0]);
    closeFd(outP[1]);
    closeFd(errP[1]);
    if (rc != 0) {
        closeAll();
        throw Error("exec: " + quote(s.Args[0]) + ": " + std::strerror(rc));
    }
    impl_->in = inP[1];
    impl_->out = outP[0];
    impl_->err = errP[0];
    if (impl_->in >= 0) ::fcntl(impl_->in, F_SETFL, ::fcntl(impl_->in, F_GETFL) | O_NONBLOCK);
}

Process::~Process() {
    if (!impl_->reaped && impl_->pid > 0) {
        ::kill(impl_->pid, SIGKILL);
        ::waitpid(impl_->pid, &impl_->status, 0);
    }
    closeFd(impl_->in);
    closeFd(impl_->out);
    closeFd(impl_->err);
}

void Process::Kill() {
    if (!impl_->reaped && impl_->pid > 0) ::kill(impl_->pid, SIGKILL);
}

ProcessResult Process::Wait(std::stop_token stop) {
    auto& im = *impl_;
    ProcessResult res;
    size_t fed = 0;
    const std::string input = im.spec.Input.value_or("");
    if (im.in >= 0 && input.empty()) closeFd(im.in);
    char buf[65536];
    while (im.out >= 0 || im.err >= 0 || im.in >= 0) {
        if (stop.stop_requested() && !res.Killed) {
            ::kill(im.pid, SIGKILL);
            res.Killed = true;
            // What a killed child leaves unsaid is of no use; a grandchild may hold the pipes.
            closeFd(im.in);
            closeFd(im.out);
            closeFd(im.err);
            break;
        }
        pollfd fds[3];
        int n = 0;
        for (int fd : {im.out, im.err}) if (fd >= 0) fds[n++] = {fd, POLLIN, 0};
        if (im.in >= 0) fds[n++] = {im.in, POLLOUT, 0};
        int r = ::poll(fds, static_cast<nfds_t>(n), 50);
        if (r < 0 && errno != EINTR) break;
        for (int i = 0; i < n && r > 0; i++) {
            if (!fds[i].revents) continue;
            int fd = fds[i].fd;
            if (fd == im.in) {
                ssize_t w = writeNoSignal(fd, input.data() + fed, std::min<size_t>(input.size() - fed, PIPE_BUF));
                if (w > 0) fed += static_cast<size_t>(w);
                if ((w < 0 && errno != EAGAIN && errno != EINTR) || fed == input.size()) closeFd(im.in);
                continue;
            }
            ssize_t got = ::read(fd, buf, sizeof buf);
            if (got < 0 && errno == EINTR) continue;
            bool isOut = fd == im.out;
            if (got <= 0) {
                closeFd(isOut ? im.out : im.err);
                continue;
            }
            std::ostream* w = isOut ? im.spec.Out : im.spec.Err;
            // Passed on as it comes, whatever the stream holds back otherwise (a file, a pipe).
            if (w) w->write(buf, got).flush();
            else (isOut ? res.Out : res.Err).append(buf, static_cast<size_t>(got));
        }
    }
    while (::waitpid(im.pid, &im.status, 0) < 0 && errno == EINTR) {
    }
    im.reaped = true;
    if (WIFEXITED(im.status)) res.ExitCode = WEXITSTATUS(im.status);
    else res.ExitCode = -1;
    return res;
}

ProcessResult RunProcess(ProcessSpec spec, std::stop_token stop) {
    return Process(std::move(spec)).Wait(stop);
}

void startDetached(const ProcessSpec& spec) {
    if (spec.Args.empty()) throw Error("exec: no program given");
    const std::string file = fileToStart(spec);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (!spec.Dir.empty()) posix_spawn_file_actions_addchdir_np(&fa, spec.Dir.c_str());
    std::vector<std::string> args = spec.Args;
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    ChildSignals attr;
    int rc = posix_spawn(&pid, file.c_str(), &fa, &attr.attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) throw Error("exec: " + quote(spec.Args[0]) + ": " + std::strerror(rc));
    // Reaped in the background; it may end after we do.
    std::thread([pid] {
        int st;
        while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

std::string findProgram(const std::string& name) {
    if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0 ? name : "";
    if (name.empty()) return "";
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        start = end + 1;
        // An empty or relative element names the working folder or one below it.
        if (dir.empty() || dir[0] != '/') continue;
        std::string full = dir + "/" + name;
        struct stat st {};
        if (::stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(full.c_str(), X_OK) == 0) return full;
    }
    return "";
}

std::string selfPath() {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

}  // namespace zelk::platform
#endif
