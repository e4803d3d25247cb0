// Runs programs as child processes and measures them: wall time, the child's own peak memory
// and success; repeats a pair of commands in turn and gives medians, as the benches report.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace bench {

// Writes `size` bytes of a repeating pattern (whole MiB blocks) to the path; false on failure.
inline bool writePatternFile(const std::string& path, int64_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::string block(1 << 20, '\0');
    for (size_t i = 0; i < block.size(); i++) block[i] = static_cast<char>(i * 131 + 7);
    for (int64_t n = 0; n < size; n += static_cast<int64_t>(block.size()))
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    out.close();
    return static_cast<bool>(out);
}

struct Run {
    double seconds = 0;
    long maxRssKB = 0;
    bool ok = false;
    double cpuSeconds = 0;  // user and system time of the child and of those it waited for
};

struct SpawnOptions {
    std::string out = "/dev/null";     // standard output goes here (created or truncated)
    std::vector<std::string> env = {};  // NAME=VALUE entries added to this program's environment
    std::string in = "";               // standard input comes from here; empty: this program's
    std::string err = "";              // standard error goes here; empty: this program's
};

// Runs args[0] (searched in PATH). The peak memory comes from /usr/bin/time: the peak that
// wait4 reports for a child spawned from this process would count this process's own pages,
// shared until the child runs its program.
inline Run spawn(const std::vector<std::string>& args, const SpawnOptions& o = {}) {
    char peakFile[] = "/tmp/zelk-bench-peak-XXXXXX";
    int fd = mkstemp(peakFile);
    if (fd < 0) return {};
    close(fd);
    std::vector<std::string> full = {"/usr/bin/time", "-f", "%M %U %S", "-o", peakFile};
    full.insert(full.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    for (const auto& a : full) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (char** e = environ; *e; e++) envp.push_back(*e);
    for (const auto& e : o.env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, o.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!o.in.empty()) posix_spawn_file_actions_addopen(&fa, 0, o.in.c_str(), O_RDONLY, 0);
    if (!o.err.empty()) posix_spawn_file_actions_addopen(&fa, 2, o.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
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
    // time writes a line of its own before the figure when the command fails.
    std::ifstream in(peakFile);
    for (std::string line; std::getline(in, line);) {
        double user = 0, sys = 0;
        if (!line.empty() && line[0] >= '0' && line[0] <= '9' &&
            std::sscanf(line.c_str(), "%ld %lf %lf", &r.maxRssKB, &user, &sys) == 3)
            r.cpuSeconds = user + sys;
    }
    unlink(peakFile);
    return r;
}

// Two children one after the other, measured as one: times added, the larger peak.
inline Run then(const Run& a, const Run& b) {
    return {a.seconds + b.seconds, std::max(a.maxRssKB, b.maxRssKB), a.ok && b.ok, a.cpuSeconds + b.cpuSeconds};
}

// The path of the running program, for running it again as a child.
inline std::string selfExe() {
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return "";
    exe[n] = 0;
    return exe;
}

inline double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// A command measured against a peer: the median time of each, the largest peak of each, and
// the median of the pairs' time ratios (ours / peer), which holds when the machine's speed
// drifts between pairs.
struct Compared {
    Run peer, ours;
    double ratio = 0;  // time of ours over time of the peer
    bool ok = false;
    int rounds = 0;     // counted pairs
    double spread = 0;  // compareSteady: width of the median's interval, in points of peer/ours
};

// The distribution-free interval that holds the median of the values with about 95%
// confidence: from the l-th to the u-th smallest, l = n/2 - 0.98 sqrt(n), u = 1 + n/2 + 0.98 sqrt(n).
inline double medianInterval(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const double n = static_cast<double>(v.size()), half = 0.98 * std::sqrt(n);
    size_t l = static_cast<size_t>(std::max(1.0, std::floor(n / 2 - half)));
    size_t u = static_cast<size_t>(std::min(n, std::ceil(1 + n / 2 + half)));
    return v[u - 1] - v[l - 1];
}

// Runs pairs of peer() and ours(), one uncounted pair first, until `most` are counted or, from
// `least` on, the interval of the median of peer/ours (in percentage points) is at most `points`
// wide. With `alternate`, which of the two runs first changes from pair to pair, so neither
// always meets the other's after-effects. Any failed run fails the whole.
template <class Peer, class Ours>
Compared comparePairs(Peer&& peer, Ours&& ours, int least, int most, double points, bool alternate) {
    Compared c;
    std::vector<double> peerTimes, ourTimes, ratios, shares;
    for (int i = 0; i <= most; i++) {
        Run p, o;
        if (alternate && i % 2) {
            o = ours();
            p = peer();
        } else {
            p = peer();
            o = ours();
        }
        if (!p.ok || !o.ok) {
            c.peer = p;
            c.ours = o;
            return c;
        }
        if (i == 0) continue;
        peerTimes.push_back(p.seconds);
        ourTimes.push_back(o.seconds);
        ratios.push_back(o.seconds / p.seconds);
        shares.push_back(100 * p.seconds / o.seconds);
        c.peer.maxRssKB = std::max(c.peer.maxRssKB, p.maxRssKB);
        c.ours.maxRssKB = std::max(c.ours.maxRssKB, o.maxRssKB);
        c.spread = medianInterval(shares);
        if (i >= least && c.spread <= points) break;
    }
    c.rounds = static_cast<int>(ratios.size());
    c.peer.seconds = median(peerTimes);
    c.ours.seconds = median(ourTimes);
    c.peer.ok = c.ours.ok = c.ok = true;
    c.ratio = median(ratios);
    return c;
}

// Runs peer() and ours() in turn, one uncounted pair first, then `n` counted pairs.
template <class Peer, class Ours>
Compared compare(int n, Peer&& peer, Ours&& ours) {
    return comparePairs(peer, ours, n, n, 0, false);
}

// As compare, but with as many pairs as the figure needs to say the same from run to run: the
// median's interval at most `points` wide, at least `least` and at most `most` pairs, the first
// of a pair alternating.
template <class Peer, class Ours>
Compared compareSteady(Peer&& peer, Ours&& ours, double points = 5, int least = 9, int most = 41) {
    return comparePairs(peer, ours, least, most, points, true);
}

}  // namespace bench
