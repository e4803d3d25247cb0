// `zelk sandbox ls` of a 50 MB answer full of numbers (fractions of 17 to 20 digits, integers at
// the 64-bit edges and of 30 digits, exponent forms, one past the doubles) in table form, with
// -o json and with -o yaml, each beside `curl -s URL | jq -S .` on the same address in the same
// run. Targets: at most half the processor time of the peer (user and system time of every
// process of each side), and a peak memory no larger than the peer's.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/fake_api.hpp"
#include "support/spawn.hpp"

namespace {

// About 410 bytes a record, as a sandbox list of that size holds them.
std::string answer(size_t bytes) {
    std::string s = R"({"data":[)";
    s.reserve(bytes + 1024);
    char rec[1024];
    for (unsigned i = 0; s.size() < bytes; i++) {
        const unsigned d = i % 28 + 1;
        std::snprintf(rec, sizeof rec,
                      R"(%s{"id":"sb%08u","status":"running","runtime":"python","runtime_version":"3.12",)"
                      R"("sandbox_class":"kata","resources":{"cpu":"500m","memory_mb":%u,"disk_mb":1024,"pids_limit":256},)"
                      R"("network":{"mode":"none"},"read_only_root":true,"ttl_seconds":%u,)"
                      R"("metadata":{"load":0.%017u%u,"ratio":%u.%018u,"max":18446744073709551615,"min":-9223372036854775808,)"
                      R"("wide":1234567890123456789012345678%02u,"tiny":%ue-400,"big":1e400,"exp":%u.5e-7,"sci":6.02214076e23},)"
                      R"("created_at":"2026-12-%02uT10:00:00Z","expires_at":"2026-12-%02uT11:00:00Z","from_pool":false,"start_ms":%u})",
                      i ? "," : "", i, 256 + i % 1024, 900 + i % 600, i * 7919u % 100000000u, i % 10, i % 9,
                      i * 104729u % 1000000000u, i % 100, i % 7 + 1, i % 13 + 1, d, d, i % 5000);
        s += rec;
    }
    s += R"(],"meta":{"total":1,"page":1,"per_page":200}})";
    return s;
}

}  // namespace

int main() {
    namespace fs = std::filesystem;
    const std::string body = answer(50u << 20);
    zelk::test::FakeAPI api;
    // With a charset the test server sends the answer as it is rather than compressing it.
    api.On("GET", "/sandboxes", zelk::test::Reply::text(200, body, "application/json; charset=utf-8"));
    const fs::path cfg = fs::temp_directory_path() / ("zelk-bench-numbers-" + std::to_string(getpid()) + ".yaml");
    setenv("ZELK_CONFIG", cfg.c_str(), 1);
    setenv("ZELK_API_URL", api.URL().c_str(), 1);
    setenv("ZELK_TOKEN", "tok", 1);
    unsetenv("ZELK_CONTEXT");

    const std::string url = api.APIURL() + "/sandboxes?per_page=200";
    const std::vector<std::string> peer = {"sh", "-c", "curl -s -f -H 'Authorization: Bearer tok' '" + url + "' | jq -S ."};
    std::printf("sandbox ls: %.1f MB answer full of numbers, medians of 3 runs in turn with curl | jq -S\n",
                body.size() / 1048576.0);
    struct Case {
        const char* what;
        std::vector<std::string> args;
    };
    const std::vector<std::string> ls = {ZELK_BINARY, "sandbox", "ls", "--limit", "200"};
    std::vector<std::string> json = ls, yaml = ls;
    json.insert(json.end(), {"-o", "json"});
    yaml.insert(yaml.end(), {"-o", "yaml"});
    const Case cases[] = {{"sandbox ls (table)", ls}, {"sandbox ls -o json", json}, {"sandbox ls -o yaml", yaml}};
    bool met = true;
    for (const auto& c : cases) {
        std::vector<double> ratios, ours, theirs;
        long oursPeak = 0, theirPeak = 0;
        for (int i = 0; i <= 3; i++) {
            const bench::Run p = bench::spawn(peer), o = bench::spawn(c.args);
            if (!p.ok || !o.ok) {
                std::fprintf(stderr, "%s failed (curl|jq %d, zelk %d); are curl and jq installed?\n", c.what, p.ok, o.ok);
                fs::remove(cfg);
                return 1;
            }
            if (i == 0) continue;  // the first pair warms the caches
            ratios.push_back(o.cpuSeconds / p.cpuSeconds);
            ours.push_back(o.cpuSeconds);
            theirs.push_back(p.cpuSeconds);
            oursPeak = std::max(oursPeak, o.maxRssKB);
            theirPeak = std::max(theirPeak, p.maxRssKB);
        }
        const double ratio = bench::median(ratios);
        const bool ok = ratio <= 0.5 && oursPeak <= theirPeak;
        std::printf("  %-20s CPU %.2f s  peak %6.1f MB | curl|jq CPU %.2f s  peak %6.1f MB | %.2fx (<= 0.5x), "
                    "peak <= curl|jq's: %s\n",
                    c.what, bench::median(ours), oursPeak / 1024.0, bench::median(theirs), theirPeak / 1024.0, ratio,
                    ok ? "met" : "MISSED");
        met = met && ok;
    }
    fs::remove(cfg);
    return met ? 0 : 1;
}
