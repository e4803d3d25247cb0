// Streamed download of 1 GiB from the scripted API server into a file: the client against
// `curl -o` on the same address. Each side runs in a child process so its peak memory is its
// own; the two run in turn and the medians count. Targets: at least 90% of curl's throughput,
// peak memory under 20 MB.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "api/client.hpp"
#include "support/fake_api.hpp"
#include "support/spawn.hpp"

namespace {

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
    const std::string exe = bench::selfExe();
    if (exe.empty()) return 1;

    // Each side starts from no file and no dirty pages: truncating the other side's gigabyte,
    // or being slowed while it is written back, would be counted against it.
    auto settled = [&](auto run) {
        return [&, run] {
            std::filesystem::remove(file);
            sync();
            return run();
        };
    };
    constexpr int kPairs = 5;
    bench::Compared c = bench::compare(
        kPairs, settled([&] { return bench::spawn({"curl", "-s", "-f", "-o", file, api.APIURL() + "/download"}); }),
        settled([&] { return bench::spawn({exe, "--client", api.APIURL(), file}); }));
    std::filesystem::remove(file);
    if (!c.ok) {
        std::cerr << "download failed (curl " << c.peer.ok << ", zelk " << c.ours.ok << ")\n";
        return 1;
    }

    double mib = static_cast<double>(kSize) / (1 << 20);
    double ratio = 1 / c.ratio;  // throughput: the inverse of the time ratio
    double peakMB = c.ours.maxRssKB / 1024.0;
    std::printf("download 1 GiB to a file (medians of %d runs in turn with curl, largest peak)\n", kPairs);
    std::printf("  curl -o : %.2f s  %.0f MiB/s  peak %.1f MB\n", c.peer.seconds, mib / c.peer.seconds,
                c.peer.maxRssKB / 1024.0);
    std::printf("  zelk    : %.2f s  %.0f MiB/s  peak %.1f MB\n", c.ours.seconds, mib / c.ours.seconds, peakMB);
    std::printf("  ratio %.0f%% of curl (target >= 90%%), peak %.1f MB (target < 20 MB)\n", ratio * 100, peakMB);
    return ratio >= 0.9 && peakMB < 20 ? 0 : 1;
}
