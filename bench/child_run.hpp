// Runs a child process and measures it: wall time, peak resident memory and success. The
// benchmarks run each side in its own child so that its peak memory is its own.
#pragma once

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

extern char** environ;

namespace zelk::bench {

struct Run {
    double seconds = 0;
    long maxRssKB = 0;
    bool ok = false;
};

inline Run spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return {};
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    Run r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.maxRssKB = ru.ru_maxrss;
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

// Two children one after the other, measured as one: times added, the larger peak.
inline Run then(const Run& a, const Run& b) {
    return {a.seconds + b.seconds, std::max(a.maxRssKB, b.maxRssKB), a.ok && b.ok};
}

// The path of the running program, for re-running it as a child.
inline std::string selfExe() {
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return "";
    exe[n] = 0;
    return exe;
}

}  // namespace zelk::bench
