// Push of a 1 GiB file in 8 MiB chunks to the fake receiver on 127.0.0.1, against
// `sha256sum FILE` followed by `curl --upload-file FILE` to a route of the same server that
// drops the body (the push hashes the file first as well). Each side runs in a child process.
// Targets: at least 80% of the peer's throughput; peak memory of the push at most the chunk
// size plus 16 MiB.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "api/client.hpp"
#include "api/images/uploads.hpp"
#include "support/fake_api.hpp"
#include "support/fake_receiver.hpp"
#include "support/spawn.hpp"

namespace {

constexpr int64_t kSize = 1LL << 30;
constexpr int64_t kChunk = 8LL << 20;

int push(const std::string& apiURL, const std::string& file) {
    auto c = zelk::api::New({.APIURL = apiURL, .Token = "t"});
    auto img = zelk::api::PushImage(c, {}, file,
                                    {.RegionID = "r1", .PollInterval = std::chrono::milliseconds(1)});
    return img.SizeBytes == kSize ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--push") {
        try {
            return push(argv[2], argv[3]);
        } catch (const std::exception& e) {
            std::cerr << "push: " << e.what() << "\n";
            return 1;
        }
    }

    zelk::test::FakeAPI api;
    api.RecordBodiesUpTo(0);

    zelk::test::FakeReceiver rx(api, {.ChunkSize = kChunk, .PreparingPolls = 0, .KeepBytes = false});
    auto file = (std::filesystem::temp_directory_path() / ("zelk-upload-" + std::to_string(getpid()) + ".tar")).string();
    const std::string exe = bench::selfExe();
    if (exe.empty() || !bench::writePatternFile(file, kSize)) return 1;

    constexpr int kPairs = 3;
    bench::Compared c = bench::compare(
        kPairs,
        [&] {
            return bench::then(bench::spawn({"sha256sum", file}),
                               bench::spawn({"curl", "-s", "-f", "-o", "/dev/null", "--upload-file", file,
                                             api.URL() + "/discard"}));
        },
        [&] { return bench::spawn({exe, "--push", api.APIURL(), file}); });
    std::filesystem::remove(file);

    if (!c.ok) {
        std::cerr << "upload failed (peer " << c.peer.ok << ", zelk " << c.ours.ok << ")\n";
        return 1;
    }

    double mib = static_cast<double>(kSize) / (1 << 20);
    double ratio = 1 / c.ratio;  // throughput: the inverse of the time ratio
    double peakMiB = c.ours.maxRssKB / 1024.0;
    double limitMiB = static_cast<double>(kChunk >> 20) + 16;
    std::printf("upload 1 GiB in 8 MiB chunks, digest first (medians of %d runs in turn with the peer, largest peak)\n",
                kPairs);
    std::printf("  sha256sum + curl -T : %.2f s  %.0f MiB/s  peak %.1f MiB\n", c.peer.seconds,
                mib / c.peer.seconds, c.peer.maxRssKB / 1024.0);
    std::printf("  zelk push           : %.2f s  %.0f MiB/s  peak %.1f MiB\n", c.ours.seconds, mib / c.ours.seconds,
                peakMiB);
    std::printf("  ratio %.0f%% of the peer (target >= 80%%), peak %.1f MiB (target <= %.0f MiB)\n", ratio * 100,
                peakMiB, limitMiB);
    return ratio >= 0.8 && peakMiB <= limitMiB ? 0 : 1;
}
