// Runs a program as a child process and measures it: wall time and the child's own peak memory.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace bench {

struct Run {
    double seconds = 0;
    long maxRssKB = 0;
    bool ok = false;
};

// Runs args[0] (searched in PATH) with standard output sent to `out` (default: discarded).
// The peak memory comes from /usr/bin/time: a child spawned from this process would count
// this process's own memory, shared until exec, as its peak.
inline Run spawn(const std::vector<std::string>& args, const std::string& out = "/dev/null") {
    char peakFile[] = "/tmp/zelk-bench-peak-XXXXXX";
    int fd = mkstemp(peakFile);
    if (fd < 0) return {};
    close(fd);
    std::vector<std::string> full = {"/usr/bin/time", "-f", "%M", "-o", peakFile};
    full.insert(full.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (const auto& a : full) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
        unlink(peakFile);
        return {};
    }
    int status = 0;
    waitpid(pid, &status, 0);
    Run r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::ifstream(peakFile) >> r.maxRssKB;
    unlink(peakFile);
    return r;
}

// The best (fastest) of n runs; any failed run fails the whole.
template <class F>
Run best(int n, F&& once) {
    Run b;
    for (int i = 0; i < n; i++) {
        Run r = once();
        if (!r.ok) return r;
        if (b.seconds == 0 || r.seconds < b.seconds) b = r;
    }
    return b;
}

}  // namespace bench
