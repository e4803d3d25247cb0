// `zelk projects ls` of a long project list served by the scripted API server, as a table and
// with -o json, against `jq -S .` on the same answer. Each side runs as its own process, so its
// peak memory is its own; the two run in turn and the medians count. Targets at 10,000
// projects: at most 0.6x the time of jq and a peak memory no larger than jq's; peak memory grows
// linearly with the answer (2,500 / 5,000 / 10,000 projects).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "support/fake_api.hpp"
#include "support/spawn.hpp"

namespace {

// A list answer of n projects of about 800 bytes each, with paging.
std::string answer(int n) {
    std::string s = R"({"data":[)";
    s.reserve(static_cast<size_t>(n) * 820 + 100);
    const char* types[] = {"faas", "xaas", "caas"};
    char id[32];
    for (int i = 0; i < n; i++) {
        std::snprintf(id, sizeof id, "%06d", i);
        std::string k = std::to_string(i);
        if (i) s += ',';
        s += R"({"id":"01HZX3K9V8QW4T7M2N5P)" + std::string(id) + R"(","name":"project-)" + k +
             R"(","slug":"project-)" + k + R"(","service_type":")" + types[i % 3] +
             R"(","runtime":"python","runtime_version":"3.12","knative_region_id":"r1",)"
             R"("region":{"id":"r1","name":"eu-west"},"config":{"handler":"app.run","filename":"app.py",)"
             R"("cpu":"250m","memory_mb":256,"timeout_seconds":30,"trigger_type":"http","min_scale":0,)"
             R"("max_scale":5,"scale_to_zero":true},"endpoint_type":"public","endpoint_url":"https://project-)" +
             k + R"(.zelk.app","latest_version":{"id":"01HZX3K9V8QW4T7M2N5V)" + id +
             R"(","number":7,"label":"v7","build_status":"ready","created_at":"2026-10-01T12:00:00Z"},)"
             R"("latest_deployment":{"status":"active","version":{"id":"01HZX3K9V8QW4T7M2N5V)" + id +
             R"(","number":7,"label":"v7","build_status":"ready"}},"deploy_strategy":"rolling",)"
             R"("placement":"regional","created_at":"2026-09-01T08:30:00Z"})";
    }
    s += R"(],"meta":{"current_page":1,"last_page":1,"per_page":)" + std::to_string(n) +
         R"(,"total":)" + std::to_string(n) + "}}";
    return s;
}

struct Sizes {
    bench::Compared table, json;  // each against jq
};

}  // namespace

int main() {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("zelk-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    zelk::test::FakeAPI api;
    setenv("ZELK_CONFIG", (dir / "config.yaml").c_str(), 1);
    setenv("ZELK_API_URL", api.URL().c_str(), 1);
    setenv("ZELK_TOKEN", "bench", 1);
    unsetenv("ZELK_CONTEXT");

    const int counts[] = {2500, 5000, 10000};
    constexpr int kPairs = 5;
    Sizes at[3];
    bool ok = true;
    std::string file = (dir / "answer.json").string();
    for (int i = 0; i < 3; i++) {
        std::string body = answer(counts[i]);
        std::ofstream(file, std::ios::binary) << body;
        auto reply = zelk::test::Reply::json(200, body);
        reply.ContentType = "application/json; charset=utf-8";  // served uncompressed, as jq reads it
        api.On("GET", "/projects", reply);
        auto jq = [&] { return bench::spawn({"jq", "-S", ".", file}); };
        at[i].table = bench::compare(kPairs, jq, [&] { return bench::spawn({ZELK_BINARY, "projects", "ls"}); });
        at[i].json = bench::compare(kPairs, jq, [&] { return bench::spawn({ZELK_BINARY, "projects", "ls", "-o", "json"}); });
        if (!at[i].table.ok || !at[i].json.ok) {
            std::cerr << "a run failed at " << counts[i] << " projects (table " << at[i].table.ok << ", json "
                      << at[i].json.ok << "); is jq installed?\n";
            ok = false;
            break;
        }
        std::printf("projects ls, %d projects (%.1f MB answer; medians of %d runs in turn with jq, largest peak)\n",
                    counts[i], body.size() / 1e6, kPairs);
        for (auto [name, c] : {std::pair{"table", at[i].table}, {"-o json", at[i].json}})
            std::printf("  %-8s: %.3f s  peak %.1f MB   jq -S . %.3f s  peak %.1f MB   (%.2fx jq)\n", name,
                        c.ours.seconds, c.ours.maxRssKB / 1024.0, c.peer.seconds, c.peer.maxRssKB / 1024.0, c.ratio);
    }
    fs::remove_all(dir);
    if (!ok) return 1;

    const Sizes& big = at[2];
    for (auto [name, c] : {std::pair{"table", big.table}, {"-o json", big.json}}) {
        double peak = c.ours.maxRssKB / 1024.0, peerPeak = c.peer.maxRssKB / 1024.0;
        bool pass = c.ratio <= 0.6 && c.ours.maxRssKB <= c.peer.maxRssKB;
        std::printf("  10000 projects %-8s: %.2fx jq (target <= 0.6x), peak %.1f MB (target <= jq's %.1f MB)%s\n",
                    name, c.ratio, peak, peerPeak, pass ? "" : "  MISSED");
        ok = ok && pass;
    }
    // Linear: the growth from 5,000 to 10,000 projects is about twice that from 2,500 to 5,000.
    for (auto [name, member] : {std::pair{"table", &Sizes::table}, {"-o json", &Sizes::json}}) {
        double a = (at[1].*member).ours.maxRssKB - (at[0].*member).ours.maxRssKB;
        double b = (at[2].*member).ours.maxRssKB - (at[1].*member).ours.maxRssKB;
        double per = b / 5000.0, expect = a / 2500.0;
        bool pass = b <= 2 * a * 1.5 + 2048;  // allow 50% and 2 MB of allocator noise
        std::printf("  memory growth %-8s: %.1f KB per project from 2,500 to 5,000, %.1f KB from 5,000 to 10,000%s\n",
                    name, expect, per, pass ? "" : "  MISSED (not linear)");
        ok = ok && pass;
    }
    return ok ? 0 : 1;
}
