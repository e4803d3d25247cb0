// Audit export of 100,000 events (about 50 MB) streamed from the scripted API server into a
// file: `zelk audit export --file` against `curl -o` on the same address, each in a child
// process so its peak memory is its own. Targets: at least 80% of curl's rate, and a peak that
// does not grow with the export (under 30 MB, and within 4 MB of an export a tenth the size).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "support/fake_api.hpp"
#include "support/spawn.hpp"

namespace {

// One CSV line of about 500 bytes per event.
std::string exportBody(int events) {
    std::string line = "01J00000000000000000000000,2026-10-01T12:00:00Z,user,42,Ada Lovelace,ada@example.com,"
                       "project.update,success,project,01J00000000000000000000001,shop,10.0.0.1,"
                       "Mozilla/5.0 (X11; Linux x86_64),req-0000000000,PUT,/api/projects/{project},200,";
    line += "\"{\"\"changed\"\":[\"\"" + std::string(500 - line.size() - 20, 'x') + "\"\"]}\"\n";
    std::string body = "id,occurred_at,actor_type,actor_id,actor_name,actor_email,action,result,target_type,"
                       "target_id,target_name,ip_address,user_agent,request_id,http_method,route,status_code,"
                       "metadata\n";
    body.reserve(body.size() + line.size() * events);
    for (int i = 0; i < events; i++) body += line;
    return body;
}

}  // namespace

int main() {
    namespace fs = std::filesystem;
    const std::string body = exportBody(100000);
    const std::string small = exportBody(10000);
    zelk::test::FakeAPI api;
    // `--actor small` asks for a tenth of the events: the peak must not grow with the export.
    api.OnFunc("GET", "/audit-events/export", [&](const zelk::test::Recorded& r) {
        return zelk::test::Reply::text(200, r.Params("actor").empty() ? body : small, "text/csv");
    });

    fs::path dir = fs::temp_directory_path() / ("zelk-audit-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    setenv("ZELK_CONFIG", (dir / "config.yaml").c_str(), 1);
    setenv("ZELK_API_URL", api.URL().c_str(), 1);
    setenv("ZELK_TOKEN", "bench", 1);
    unsetenv("ZELK_CONTEXT");
    const std::string file = (dir / "audit.csv").string();

    constexpr int kPairs = 5;
    bench::Compared c = bench::compare(
        kPairs,
        [&] {
            fs::remove(file);
            // --compressed: the client asks for a compressed body as zelk does, so the server does
            // the same work for both.
            return bench::spawn({"curl", "-s", "-f", "--compressed", "-o", file,
                                 api.APIURL() + "/audit-events/export?format=csv"});
        },
        [&] {
            fs::remove(file);
            return bench::spawn({ZELK_BINARY, "audit", "export", "--quiet", "--file", file});
        });
    std::error_code ec;
    bool whole = fs::file_size(file, ec) == body.size();
    bench::Run tenth = bench::spawn({ZELK_BINARY, "audit", "export", "--quiet", "--actor", "small", "--file", file});
    whole = whole && tenth.ok && fs::file_size(file, ec) == small.size();
    fs::remove_all(dir);
    if (!c.ok || !whole) {
        std::cerr << "audit export failed (curl " << c.peer.ok << ", zelk " << c.ours.ok << ", whole " << whole
                  << ")\n";
        return 1;
    }

    double mb = static_cast<double>(body.size()) / 1e6;
    double ratio = 1 / c.ratio;
    double peakMB = c.ours.maxRssKB / 1024.0;
    double growthMB = (c.ours.maxRssKB - tenth.maxRssKB) / 1024.0;
    std::printf("audit export of 100,000 events (%.0f MB) to a file (medians of %d runs in turn with curl)\n", mb,
                kPairs);
    std::printf("  curl -o : %.3f s  %.0f MB/s  peak %.1f MB\n", c.peer.seconds, mb / c.peer.seconds,
                c.peer.maxRssKB / 1024.0);
    std::printf("  zelk    : %.3f s  %.0f MB/s  peak %.1f MB\n", c.ours.seconds, mb / c.ours.seconds, peakMB);
    std::printf("  a tenth of the events: peak %.1f MB\n", tenth.maxRssKB / 1024.0);
    std::printf("  ratio %.0f%% of curl (target >= 80%%), peak %.1f MB (target < 30 MB), growth %.1f MB over a tenth "
                "(target < 4 MB)\n",
                ratio * 100, peakMB, growthMB);
    return ratio >= 0.8 && peakMB < 30 && growthMB < 4 ? 0 : 1;
}
