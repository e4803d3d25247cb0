// `zelk uptime results CHECK --hours 720` over an answer of 86,400 results (a 30 s interval at
// one location for 30 days), in table form and under -o json, each beside `curl -s URL | jq .`
// on the same address in the same run. Targets: at most 0.6x the peer's time, and a peak memory
// no larger than the peer's.
#include <cstdio>
#include <filesystem>
#include <string>

#include "support/fake_api.hpp"
#include "support/spawn.hpp"
#include "util/json.hpp"

namespace {

std::string reportAnswer() {
    zelk::Json results = zelk::Json::array();
    const int64_t start = 1790856000;  // 2026-10-01T12:00:00Z
    for (int i = 0; i < 86400; i++) {
        // Newest first, 30 s apart: 86400 results cover exactly 30 days. The 64-bit factor keeps
        // the arithmetic in int64_t.
        int64_t t = start - int64_t{30} * i;
        // Folds the day number into 1 to 30, so each text is a valid September date, not the
        // calendar date of t. For i = 0, t / 86400 is 20727, which gives day 28, and sec is 43200,
        // which gives 12:00:00. Over 30 days no text repeats.
        int64_t day = t / 86400 % 30 + 1, sec = t % 86400;
        char when[32];
        std::snprintf(when, sizeof when, "2026-09-%02lldT%02lld:%02lld:%02lldZ", static_cast<long long>(day),
                      static_cast<long long>(sec / 3600), static_cast<long long>(sec / 60 % 60),
                      static_cast<long long>(sec % 60));
        zelk::Json r = {{"location", "control_plane"}, {"ok", i % 500 != 0}};
        // The two patterns overlap on purpose-free multiples: i = 500 is a failure with 503, i =
        // 700 a success without a status code, and i = 3500, like i = 0, a failure without one.
        // The table and JSON output thus meet rows with absent fields.
        if (i % 700 != 0) r["status_code"] = i % 500 ? 200 : 503;
        r["response_ms"] = 40 + i % 230;
        if (i % 500 == 0) r["error"] = "expected status 200-399, got 503 Service Unavailable";
        r["checked_at"] = when;
        results.push_back(std::move(r));
    }
    // Fixed figures, not counted from the results: 2880 is 86400 s / 30 s, and 2874 / 2880 is
    // 99.79 percent.
    zelk::Json days = zelk::Json::array();
    for (int d = 0; d < 30; d++)
        days.push_back({{"date", "2026-09-" + std::to_string(d + 1)}, {"total", 2880}, {"up", 2874}, {"uptime", 99.79}});
    zelk::Json data = {
        {"check", {{"id", "u1"}, {"name", "web"}, {"status", "up"}, {"interval_seconds", 30}}},
        {"results", std::move(results)},
        {"locations", {"control_plane"}},
        {"uptime", {{"24h", 99.8}, {"7d", 99.79}, {"30d", 99.8}}},
        {"avg_response_ms_24h", 154},
        {"days", std::move(days)},
        {"incidents", {{{"id", "i1"}, {"status", "open"}, {"title", "Checkout down"}}}},
    };
    return zelk::Json({{"data", std::move(data)}}).dump();
}

}  // namespace

int main(int argc, char** argv) {
    const std::string answer = reportAnswer();
    zelk::test::FakeAPI api;
    // The command is given the names shop and web; this listing and the next tie them to the ids
    // p1 and u1 in the results route.
    api.On("GET", "/projects", zelk::test::Reply::json(200, R"({"data":[{"id":"p1","name":"shop"}]})"));
    api.On("GET", "/projects/p1/uptime-checks",
           zelk::test::Reply::json(200, R"({"data":[{"id":"u1","name":"web","status":"up"}]})"));
    // With a charset the test server sends the answer as it is rather than compressing it.
    api.On("GET", "/projects/p1/uptime-checks/u1/results",
           zelk::test::Reply::text(200, answer, "application/json; charset=utf-8"));

    if (argc == 2 && std::string(argv[1]) == "--serve") {  // for looking into one side by hand
        std::printf("ZELK_API_URL=%s ZELK_PROJECT=shop ZELK_TOKEN=tok\n", api.URL().c_str());
        // Needed because pause does not return until a signal comes, and a piped stdout would hold
        // the line back.
        std::fflush(stdout);
        pause();
        return 0;
    }
    auto cfg = std::filesystem::temp_directory_path() / ("zelk-bench-uptime-" + std::to_string(getpid()) + ".yaml");
    // Children inherit these through spawn, so they must be set before the first compare; values
    // from the caller's shell are replaced.
    setenv("ZELK_CONFIG", cfg.c_str(), 1);
    setenv("ZELK_API_URL", api.URL().c_str(), 1);
    setenv("ZELK_TOKEN", "tok", 1);
    setenv("ZELK_PROJECT", "shop", 1);
    unsetenv("ZELK_CONTEXT");

    // hours=720 matches the --hours 720 of the cases below, so both sides ask for the same span.
    // The quotes in the peer command keep the shell from treating the ? as a pattern.
    const std::string url = api.APIURL() + "/projects/p1/uptime-checks/u1/results?hours=720";
    const std::vector<std::string> peer = {"sh", "-c",
                                           "curl -s -f -H 'Authorization: Bearer tok' '" + url + "' | jq ."};
    std::printf("uptime results: 86400 results (%.1f MB answer), medians of 3 runs in turn\n", answer.size() / 1048576.0);
    bool met = true;
    struct Case {
        const char* what;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"uptime results (table)", {ZELK_BINARY, "uptime", "results", "web", "--hours", "720"}},
        {"uptime results -o json", {ZELK_BINARY, "uptime", "results", "web", "--hours", "720", "-o", "json"}},
    };
    for (const auto& c : cases) {
        // One uncounted pair comes first, then three counted ones. Both cases share the same peer
        // command, yet it is measured anew for each, so that every ratio compares runs made next
        // to each other.
        bench::Compared run = bench::compare(3, [&] { return bench::spawn(peer); },
                                             [&] { return bench::spawn(c.args); });
        const bench::Run& p = run.peer;
        const bench::Run& z = run.ours;
        // run then holds the failing pair, whose flags name the side; the later cases are skipped.
        if (!run.ok) {
            std::fprintf(stderr, "%s failed (curl|jq %d, zelk %d)\n", c.what, p.ok, z.ok);
            std::filesystem::remove(cfg);
            return 1;
        }
        double ratio = run.ratio;
        // Both cases are held to the targets, and one miss makes the exit code 1, though the
        // remaining case still runs and prints.
        bool ok = ratio <= 0.6 && z.maxRssKB <= p.maxRssKB;
        std::printf("  %-24s %.3f s  peak %6.1f MB | curl|jq %.3f s  peak %6.1f MB | %.2fx (<= 0.6x), "
                    "peak <= curl|jq's: %s\n",
                    c.what, z.seconds, z.maxRssKB / 1024.0, p.seconds, p.maxRssKB / 1024.0, ratio, ok ? "met" : "MISSED");
        met = met && ok;
    }
    std::filesystem::remove(cfg);
    return met ? 0 : 1;
}
