// `zelk sandbox run` reading 500 MB of stdout events from the scripted API server into
// /dev/null, against `curl -N` reading the same event stream. Each side runs in a child
// process so its peak memory is its own. Targets: at least 80% of curl's throughput, and a
// peak memory that stays small (it must not grow with the stream).
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "support/fake_api.hpp"

extern char** environ;

namespace {

constexpr int64_t kEventData = 32 * 1024;
constexpr int64_t kTotal = 500LL * 1000 * 1000;

struct Run {
    double seconds = 0;
    long maxRssKB = 0;
    bool ok = false;
};

Run spawn(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    std::vector<char*> argv, envp;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (char** e = environ; *e; e++) envp.push_back(*e);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return {};
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    Run r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.maxRssKB = ru.ru_maxrss;
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

}  // namespace

int main() {
    std::string text(kEventData, 'x');
    for (size_t i = 63; i < text.size(); i += 64) text[i] = 'y';
    const std::string event = "event: stdout\ndata: {\"data\":\"" + text + "\"}\n\n";
    const int64_t repeat = kTotal / static_cast<int64_t>(event.size());

    zelk::test::FakeAPI api;
    api.On("POST", "/sandboxes/sb1/run",
           zelk::test::Reply::pieces({{event, std::chrono::milliseconds(0), repeat},
                                      {"event: exit\ndata: {\"exit_code\":0}\n\n"}}));

    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return 1;
    exe[n] = 0;
    std::string zelk = std::string(exe);
    zelk = zelk.substr(0, zelk.rfind('/')) + "/zelk";
    const std::vector<std::string> env = {"ZELK_API_URL=" + api.URL(), "ZELK_TOKEN=tok",
                                          "ZELK_CONFIG=/nonexistent/zelk-bench.yaml"};

    Run bestCurl, bestOurs;
    for (int i = 0; i < 3; i++) {
        Run c = spawn({"curl", "-s", "-f", "-N", "-d", "{}", "-H", "Accept: text/event-stream",
                       "-o", "/dev/null", api.APIURL() + "/sandboxes/sb1/run"},
                      {});
        Run z = spawn({zelk, "sandbox", "run", "--sandbox", "sb1", "--code", "x"}, env);
        if (!c.ok || !z.ok) {
            std::cerr << "stream failed (curl " << c.ok << ", zelk " << z.ok << ")\n";
            return 1;
        }
        if (bestCurl.seconds == 0 || c.seconds < bestCurl.seconds) bestCurl = c;
        if (bestOurs.seconds == 0 || z.seconds < bestOurs.seconds) bestOurs = z;
    }

    double mb = static_cast<double>(repeat * static_cast<int64_t>(event.size())) / 1e6;
    double curlRate = mb / bestCurl.seconds, ourRate = mb / bestOurs.seconds;
    double ratio = ourRate / curlRate;
    double peakMB = bestOurs.maxRssKB / 1024.0;
    std::printf("sandbox run: %.0f MB of stdout events to /dev/null (best of 3)\n", mb);
    std::printf("  curl -N : %.2f s  %.0f MB/s  peak %.1f MB\n", bestCurl.seconds, curlRate,
                bestCurl.maxRssKB / 1024.0);
    std::printf("  zelk    : %.2f s  %.0f MB/s  peak %.1f MB\n", bestOurs.seconds, ourRate, peakMB);
    std::printf("  ratio %.0f%% of curl (target >= 80%%), peak %.1f MB (target < 30 MB)\n", ratio * 100, peakMB);
    return ratio >= 0.8 && peakMB < 30 ? 0 : 1;
}
