// `zelk regions supply-chain runtime-images sbom` of a 200 MB SBOM from the scripted API
// server into a file, against `curl -o` on the same address. Each side runs in a child
// process so its peak memory is its own; the two run in turn and the medians count. Targets:
// at least 80% of curl's throughput, and a peak memory that does not grow with the body (the
// same 200 MB body is also fetched at 20 MB: the peaks may differ by at most 8 MB).
#include <cstdio>
#include <filesystem>
#include <string>

#include "support/fake_api.hpp"
#include "support/spawn.hpp"

namespace {

constexpr int64_t kSize = 200LL << 20;
constexpr int64_t kSmall = 20LL << 20;
const char* kSBOM = "/knative-regions/r1/supply-chain/runtime-images/rep1/sbom";

}  // namespace

int main() {
    zelk::test::FakeAPI api;
    api.On("GET", "/knative-regions",
           zelk::test::Reply::json(200, R"({"data":[{"id":"r1","name":"eu-1","is_active":true}]})"));
    api.On("GET", kSBOM, zelk::test::Reply::stream(kSize, "application/spdx+json"));
    api.On("GET", "/knative-regions/r1/supply-chain/runtime-images/small/sbom",
           zelk::test::Reply::stream(kSmall, "application/spdx+json"));

    auto tmp = std::filesystem::temp_directory_path() / ("zelk-bench-sbom-" + std::to_string(getpid()));
    std::filesystem::create_directories(tmp);
    setenv("ZELK_CONFIG", (tmp / "config.yaml").c_str(), 1);
    setenv("ZELK_API_URL", api.URL().c_str(), 1);
    setenv("ZELK_TOKEN", "tok", 1);
    unsetenv("ZELK_CONTEXT");
    const std::string file = (tmp / "sbom.json").string();
    const std::string zelk = ZELK_BINARY;

    auto fresh = [&](auto run) {
        return [&, run] {
            std::filesystem::remove(file);
            sync();
            return run();
        };
    };
    auto ours = [&](const std::string& report) {
        return bench::spawn({zelk, "regions", "supply-chain", "runtime-images", "sbom", "eu-1", report, "--file", file, "-q"});
    };
    constexpr int kPairs = 5;
    bench::Compared c = bench::compare(
        kPairs,
        fresh([&] {
            return bench::spawn({"curl", "-s", "-f", "-H", "Authorization: Bearer tok", "-o", file,
                                 api.APIURL() + kSBOM + "?format=spdx-json"});
        }),
        fresh([&] { return ours("rep1"); }));
    bool sized = c.ok && std::filesystem::file_size(file) == static_cast<uintmax_t>(kSize);
    bench::Run small = fresh([&] { return ours("small"); })();
    std::filesystem::remove_all(tmp);
    if (!c.ok || !sized || !small.ok) {
        std::fprintf(stderr, "download failed (curl %d, zelk %d, size %d, small %d)\n", c.peer.ok, c.ours.ok, sized,
                     small.ok);
        return 1;
    }

    double mib = static_cast<double>(kSize) / (1 << 20);
    double ratio = 1 / c.ratio;  // throughput: the inverse of the time ratio
    double peakMB = c.ours.maxRssKB / 1024.0, smallMB = small.maxRssKB / 1024.0;
    bool met = ratio >= 0.8 && peakMB - smallMB < 8;
    std::printf("SBOM download of 200 MiB to a file (medians of %d runs in turn with curl, largest peak)\n", kPairs);
    std::printf("  curl -o : %.2f s  %.0f MiB/s  peak %.1f MB\n", c.peer.seconds, mib / c.peer.seconds,
                c.peer.maxRssKB / 1024.0);
    std::printf("  zelk    : %.2f s  %.0f MiB/s  peak %.1f MB (20 MiB body: %.1f MB)\n", c.ours.seconds,
                mib / c.ours.seconds, peakMB, smallMB);
    std::printf("  ratio %.0f%% of curl (target >= 80%%), peak growth %.1f MB (target < 8 MB): %s\n", ratio * 100,
                peakMB - smallMB, met ? "met" : "MISSED");
    return met ? 0 : 1;
}
