// Start-up: `zelk --help`, `zelk version` and a usage error (`zelk deploy --nosuchflag`) beside
// `gh --help` and `gh --version` (a Go CLI of the same kind), run in turn in one process.
// Targets: `zelk --help` at most 0.15x the time of `gh --help`; each zelk command at most
// 8 MB peak memory and at most 10 shared libraries loaded.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/spawn.hpp"

namespace {

struct Command {
    const char* what;
    std::vector<std::string> args;
    int exitCode;  // what the command ends with when it works
};

// The wall time of one run, spawned directly: /usr/bin/time between would add its own start
// to programs that take a millisecond or two. -1 when the run fails.
double timeOne(const Command& c, const std::vector<std::string>& env = {}) {
    std::vector<char*> argv, envp;
    for (const auto& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (char** e = environ; *e; e++) envp.push_back(*e);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == c.exitCode ? s : -1;
}

// The shared libraries a run initialises, the dynamic loader's own included (as ldd lists
// them, less the kernel's vDSO); a library opened on first use during the run counts too.
int librariesLoaded(const Command& c, const std::filesystem::path& dir) {
    std::filesystem::path log = dir / "libs";
    timeOne(c, {"LD_DEBUG=libs", "LD_DEBUG_OUTPUT=" + log.string()});
    int n = 0;
    for (const auto& f : std::filesystem::directory_iterator(dir)) {
        if (f.path().filename().string().rfind("libs.", 0) != 0) continue;
        std::ifstream in(f.path());
        for (std::string line; std::getline(in, line);)
            if (line.find("calling init:") != std::string::npos) n++;
        in.close();
        std::filesystem::remove(f.path());
    }
    return n;
}

}  // namespace

int main() {
    auto home = std::filesystem::temp_directory_path() / ("zelk-bench-startup-" + std::to_string(getpid()));
    std::filesystem::create_directories(home);
    // Neither program finds a login or a saved configuration, and neither looks for updates.
    setenv("ZELK_CONFIG", (home / "zelk.yaml").c_str(), 1);
    for (const char* v : {"ZELK_TOKEN", "ZELK_API_URL", "ZELK_CONTEXT", "ZELK_PROJECT", "GH_TOKEN", "GITHUB_TOKEN"})
        unsetenv(v);
    setenv("GH_CONFIG_DIR", (home / "gh").c_str(), 1);
    setenv("GH_NO_UPDATE_NOTIFIER", "1", 1);

    const std::vector<Command> cmds = {
        {"zelk --help", {ZELK_BINARY, "--help"}, 0},
        {"zelk version", {ZELK_BINARY, "version"}, 0},
        {"zelk deploy --nosuchflag", {ZELK_BINARY, "deploy", "--nosuchflag"}, 2},
        {"gh --help", {"gh", "--help"}, 0},
        {"gh --version", {"gh", "--version"}, 0},
    };
    // All five in turn, one uncounted round first, so a drift of the machine's speed reaches
    // every command alike; the ratio is the median of the rounds' ratios.
    const int rounds = 200;
    std::vector<std::vector<double>> times(cmds.size());
    std::vector<double> helpRatios;
    for (int r = 0; r <= rounds; r++) {
        std::vector<double> round;
        for (const auto& c : cmds) {
            double s = timeOne(c);
            if (s < 0) {
                std::fprintf(stderr, "%s failed\n", c.what);
                std::filesystem::remove_all(home);
                return 1;
            }
            round.push_back(s);
        }
        if (r == 0) continue;
        for (size_t i = 0; i < cmds.size(); i++) times[i].push_back(round[i]);
        helpRatios.push_back(round[0] / round[3]);
    }

    std::printf("start-up: medians of %d rounds in turn\n", rounds);
    bool met = true;
    const double ghHelp = bench::median(times[3]);
    for (size_t i = 0; i < cmds.size(); i++) {
        const auto& c = cmds[i];
        long peakKB = 0;
        for (int k = 0; k < 3; k++) peakKB = std::max(peakKB, bench::spawn(c.args, {.err = "/dev/null"}).maxRssKB);
        int libs = librariesLoaded(c, home);
        double t = bench::median(times[i]);
        std::printf("  %-26s %6.2f ms  peak %5.1f MB  %2d libraries  %.2fx gh --help", c.what, t * 1000,
                    peakKB / 1024.0, libs, t / ghHelp);
        if (c.args[0] == ZELK_BINARY) {
            bool ok = peakKB <= 8 * 1024 && libs <= 10;
            std::printf("  (<= 8 MB, <= 10 libraries: %s)", ok ? "met" : "MISSED");
            met = met && ok;
        }
        std::printf("\n");
    }
    double ratio = bench::median(helpRatios);
    bool ok = ratio <= 0.15;
    std::printf("  zelk --help / gh --help: %.3fx (<= 0.15x): %s\n", ratio, ok ? "met" : "MISSED");
    met = met && ok;
    std::filesystem::remove_all(home);
    return met ? 0 : 1;
}
