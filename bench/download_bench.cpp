// Streamed download of 1 GiB from the scripted API server into a file: the client against
// `curl -o` on the same address. Each side runs in a child process so its peak memory is its
// own. Targets: at least 80% of curl's throughput, peak memory under 20 MB.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "child_run.hpp"
#include "api/client.hpp"
#include "support/fake_api.hpp"

namespace {

using zelk::bench::Run;
using zelk::bench::spawn;

constexpr int64_t kSize = 1LL << 30;

int client(const std::string& apiURL, const std::string& file) {
    auto c = zelk::api::New({.APIURL = apiURL}).WithoutTimeout();
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    zelk::api::Download d{.W = &out};
    c.do_({}, {.Method = "GET", .Path = "/download"}, &d);
    out.close();
    return d.Bytes == kSize && out ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--client") return client(argv[2], argv[3]);

    zelk::test::FakeAPI api;
    api.On("GET", "/download", zelk::test::Reply::stream(kSize));
    auto file = (std::filesystem::temp_directory_path() / ("zelk-bench-" + std::to_string(getpid()))).string();
    const std::string exe = zelk::bench::selfExe();
    if (exe.empty()) return 1;

    Run bestCurl, bestOurs;
    for (int i = 0; i < 3; i++) {
        Run c = spawn({"curl", "-s", "-f", "-o", file, api.APIURL() + "/download"});
        Run z = spawn({exe, "--client", api.APIURL(), file});
        if (!c.ok || !z.ok) {
            std::cerr << "download failed (curl " << c.ok << ", zelk " << z.ok << ")\n";
            std::filesystem::remove(file);
            return 1;
        }
        if (bestCurl.seconds == 0 || c.seconds < bestCurl.seconds) bestCurl = c;
        if (bestOurs.seconds == 0 || z.seconds < bestOurs.seconds) bestOurs = z;
    }
    std::filesystem::remove(file);

    double mib = static_cast<double>(kSize) / (1 << 20);
    double curlRate = mib / bestCurl.seconds, ourRate = mib / bestOurs.seconds;
    double ratio = ourRate / curlRate;
    double peakMB = bestOurs.maxRssKB / 1024.0;
    std::printf("download 1 GiB to a file (best of 3)\n");
    std::printf("  curl -o : %.2f s  %.0f MiB/s  peak %.1f MB\n", bestCurl.seconds, curlRate,
                bestCurl.maxRssKB / 1024.0);
    std::printf("  zelk    : %.2f s  %.0f MiB/s  peak %.1f MB\n", bestOurs.seconds, ourRate, peakMB);
    std::printf("  ratio %.0f%% of curl (target >= 80%%), peak %.1f MB (target < 20 MB)\n", ratio * 100, peakMB);
    return ratio >= 0.8 && peakMB < 20 ? 0 : 1;
}
