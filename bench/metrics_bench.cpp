// `zelk metrics history --granularity 1m` over 30 days (43,200 points) in table form and under
// -o json, each beside `curl -s URL | jq .` on the same address in the same run (targets: at
// most 0.6x the peer's time, and a peak memory no larger than the peer's); then `zelk metrics live -w 1s` for 60 readings: one request per
// interval, and the resident memory at the last reading within 1 MB of the fifth's.
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "support/fake_api.hpp"
#include "support/spawn.hpp"
#include "util/json.hpp"

namespace {

// Builds the answer in memory once, before the runs, so no run's time includes generating it. The
// points step by 60 s, and 43200 of them make 30 days of 1440 minutes.
std::string historyAnswer() {
    zelk::Json points = zelk::Json::array();
    const int64_t start = 1788220800;  // 2026-09-01T00:00:00Z
    for (int i = 0; i < 43200; i++) {
        int64_t t = start + int64_t{60} * i;
        int64_t day = t / 86400 % 30 + 1, sec = t % 86400;
        char when[32];
        // Hours and minutes come from the seconds since midnight: i = 61 gives sec = 3660, printed
        // as 01:01.
        std::snprintf(when, sizeof when, "2026-09-%02lldT%02lld:%02lld:00Z", static_cast<long long>(day),
                      static_cast<long long>(sec / 3600), static_cast<long long>(sec / 60 % 60));
        points.push_back({{"recorded_at", when},
                          {"cpu_cores", 0.125 + (i % 97) / 1000.0},
                          {"memory_mb", 180 + i % 61},
                          {"rps", (i % 400) / 7.0},
                          {"concurrency", (i % 13) / 3.0},
                          {"pod_count", 1 + i % 4},
                          {"cold_starts", i % 50 == 0 ? 1 : 0}});
    }
    return zelk::Json({{"data", std::move(points)},
                       {"granularity", "1m"},
                       {"from", "2026-09-01T00:00:00Z"},
                       {"to", "2026-10-01T00:00:00Z"}})
        .dump();
}

// Takes the resident size from the VmRSS line of the process's status file. Gives 0 when the file
// cannot be read or has no such line, and liveWatch counts 0 as a missed measurement.
long rssKB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    // atol skips the blanks after the six characters of "VmRSS:" and stops at the unit, so "VmRSS:
    // 9876 kB" gives 9876.
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

// Runs the watch for `readings` readings, then interrupts it as Ctrl+C would.
bool liveWatch(zelk::test::FakeAPI& api, int readings) {
    // Guards at, rss and pid, which the request handler shares with this function.
    std::mutex mu;
    std::vector<double> at;
    std::vector<long> rss;
    pid_t pid = 0;
    const auto t0 = std::chrono::steady_clock::now();
    api.OnFunc("GET", "/projects/p1/deployments/d1/metrics", [&](const zelk::test::Recorded&) {
        std::lock_guard lock(mu);
        at.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        rss.push_back(pid ? rssKB(pid) : 0);  // what the readings so far left behind
        // With 60 readings the signal goes out on request 61, when 60 have been answered. The
        // equality sends it just once; a further request would still be recorded and fail the
        // count below.
        if (static_cast<int>(at.size()) == readings + 1) kill(pid, SIGINT);
        return zelk::test::Reply::json(200, R"({"cpu":0.25,"memory":128,"rps":3.5,"cpuAvg1h":0.2,"memAvg1h":120})");
    });
    std::vector<std::string> args = {ZELK_BINARY, "metrics", "live", "--deployment", "d1", "-w", "1s"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Only the child's standard output is dropped, so its readings don't mix with this report; its
    // errors still show.
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    {
        // Holding the lock while pid is written makes an early first request wait in the handler
        // until pid is set; otherwise its memory would be recorded as 0.
        std::lock_guard lock(mu);
        if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) return false;
    }
    posix_spawn_file_actions_destroy(&fa);
    int status = 0;
    // Wait without the lock: the handler needs it to answer, and the child would otherwise hang on
    // its first request. It is taken again afterwards to read the samples.
    waitpid(pid, &status, 0);
    std::lock_guard lock(mu);
    // A child killed by SIGINT does not count as exited, so the watch has to handle the signal and
    // return 0.
    bool exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    double minGap = 1e9, maxGap = 0;
    for (size_t i = 1; i < at.size(); i++) {
        minGap = std::min(minGap, at[i] - at[i - 1]);
        maxGap = std::max(maxGap, at[i] - at[i - 1]);
    }
    // rss[k] is read as request k+1 arrives: after k readings were printed.
    long fifth = rss.size() > 5 ? rss[5] : 0, last = rss.size() > size_t(readings) ? rss[readings] : 0;
    // 60 readings need 61 requests, hence 60 gaps. The lower bound leaves 10 ms for timer jitter,
    // the upper one half a second for a slow answer.
    bool onePerInterval = static_cast<int>(at.size()) == readings + 1 && minGap >= 0.99 && maxGap < 1.5;
    // Both values are in kB, so 9000 against 10024 passes and 10025 does not. Shrinking by more
    // than 1024 fails too.
    bool flat = fifth > 0 && last > 0 && std::labs(last - fifth) <= 1024;
    std::printf("  metrics live -w 1s      %zu requests in %.1f s, gaps %.3f-%.3f s (one per interval: %s); "
                "RSS after 5 readings %.1f MB, after %d %.1f MB (within 1 MB: %s); ended by Ctrl+C with %s\n",
                at.size(), at.empty() ? 0 : at.back(), minGap, maxGap, onePerInterval ? "met" : "MISSED",
                fifth / 1024.0, readings, last / 1024.0, flat ? "met" : "MISSED", exited ? "success" : "FAILURE");
    return onePerInterval && flat && exited;
}

}  // namespace

int main() {
    const std::string answer = historyAnswer();
    zelk::test::FakeAPI api;
    // The project named in ZELK_PROJECT is listed here with the id p1, which the paths of the
    // other routes contain.
    api.On("GET", "/projects", zelk::test::Reply::json(200, R"({"data":[{"id":"p1","name":"shop"}]})"));
    // With a charset the test server sends the answer as it is rather than compressing it.
    api.On("GET", "/projects/p1/metrics/history", zelk::test::Reply::text(200, answer, "application/json; charset=utf-8"));

    auto cfg = std::filesystem::temp_directory_path() / ("zelk-bench-metrics-" + std::to_string(getpid()) + ".yaml");
    // The children inherit these settings through the environment, so they must be in place before
    // the first spawn.
    setenv("ZELK_CONFIG", cfg.c_str(), 1);
    setenv("ZELK_API_URL", api.URL().c_str(), 1);
    setenv("ZELK_TOKEN", "tok", 1);
    setenv("ZELK_PROJECT", "shop", 1);
    unsetenv("ZELK_CONTEXT");

    const std::string url = api.APIURL() +
                            "/projects/p1/metrics/history?from=2026-09-01T00%3A00%3A00Z&granularity=1m"
                            "&to=2026-10-01T00%3A00%3A00Z";
    // The single quotes keep the shell from treating each & in the address as the end of a
    // command.
    const std::vector<std::string> peer = {"sh", "-c", "curl -s -f -H 'Authorization: Bearer tok' '" + url + "' | jq ."};
    std::printf("metrics history: 43200 points (%.1f MB answer), medians of 3 runs in turn\n",
                answer.size() / 1048576.0);
    const std::vector<std::string> history = {ZELK_BINARY, "metrics", "history", "--from", "2026-09-01",
                                              "--to", "2026-10-01", "--granularity", "1m"};
    struct Case {
        const char* what;
        std::vector<std::string> args;
    };
    // Copied from the table's arguments, so the two cases differ only in the output form.
    std::vector<std::string> json = history;
    json.insert(json.end(), {"-o", "json"});
    const Case cases[] = {{"metrics history (table)", history}, {"metrics history -o json", json}};
    bool met = true;
    for (const auto& c : cases) {
        bench::Compared run = bench::compare(3, [&] { return bench::spawn(peer); }, [&] { return bench::spawn(c.args); });
        // A failed run ends the benchmark at once, whereas a missed target only clears met and
        // lets the remaining cases be measured.
        if (!run.ok) {
            std::fprintf(stderr, "%s failed (curl|jq %d, zelk %d)\n", c.what, run.peer.ok, run.ours.ok);
            std::filesystem::remove(cfg);
            return 1;
        }
        // The ratio is our time over the peer's: 0.30 s against 0.60 s is 0.50 and passes, if our
        // peak is no larger either.
        bool ok = run.ratio <= 0.6 && run.ours.maxRssKB <= run.peer.maxRssKB;
        std::printf("  %-24s %.3f s  peak %6.1f MB | curl|jq %.3f s  peak %6.1f MB | %.2fx (<= 0.6x), "
                    "peak <= curl|jq's: %s\n",
                    c.what, run.ours.seconds, run.ours.maxRssKB / 1024.0, run.peer.seconds,
                    run.peer.maxRssKB / 1024.0, run.ratio, ok ? "met" : "MISSED");
        met = met && ok;
    }
    // liveWatch stands first because && would skip it once met is false.
    met = liveWatch(api, 60) && met;
    std::filesystem::remove(cfg);
    return met ? 0 : 1;
}
