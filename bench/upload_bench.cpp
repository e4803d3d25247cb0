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
#include "child_run.hpp"
#include "support/fake_api.hpp"
#include "support/fake_receiver.hpp"

namespace {

using zelk::bench::Run;
using zelk::bench::spawn;

constexpr int64_t kSize = 1LL << 30;
constexpr int64_t kChunk = 8LL << 20;

// The peak resident memory of this program since its start, from /proc: the peak of wait4
// would also count the parent's pages that a spawned child shares until it runs its program.
long peakKB() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

int push(const std::string& apiURL, const std::string& file, const std::string& peakFile) {
    auto c = zelk::api::New({.APIURL = apiURL, .Token = "t"});
    auto img = zelk::api::PushImage(c, {}, file,
                                    {.RegionID = "r1", .PollInterval = std::chrono::milliseconds(1)});
    std::ofstream(peakFile) << peakKB() << "\n";
    return img.SizeBytes == kSize ? 0 : 1;
}

bool writeFile(const std::string& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::string block(1 << 20, '\0');
    for (size_t i = 0; i < block.size(); i++) block[i] = static_cast<char>(i * 131 + 7);
    for (int64_t n = 0; n < kSize; n += static_cast<int64_t>(block.size()))
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    out.close();
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--push") {
        try {
            return push(argv[2], argv[3], argv[4]);
        } catch (const std::exception& e) {
            std::cerr << "push: " << e.what() << "\n";
            return 1;
        }
    }

    zelk::test::FakeAPI api;
    api.RecordBodiesUpTo(0);

    zelk::test::FakeReceiver rx(api, {.ChunkSize = kChunk, .PreparingPolls = 0, .KeepBytes = false});
    auto file = (std::filesystem::temp_directory_path() / ("zelk-upload-" + std::to_string(getpid()) + ".tar")).string();
    const std::string exe = zelk::bench::selfExe();
    if (exe.empty() || !writeFile(file)) return 1;

    Run bestPeer, bestOurs;
    for (int i = 0; i < 3; i++) {
        Run p = zelk::bench::then(spawn({"sha256sum", file}),
                                  spawn({"curl", "-s", "-f", "-o", "/dev/null", "--upload-file", file,
                                         api.URL() + "/discard"}));
        Run z = spawn({exe, "--push", api.APIURL(), file, file + ".peak"});
        std::ifstream(file + ".peak") >> z.maxRssKB;
        if (!p.ok || !z.ok) {
            std::cerr << "upload failed (peer " << p.ok << ", zelk " << z.ok << ")\n";
            std::filesystem::remove(file);
            std::filesystem::remove(file + ".peak");
            return 1;
        }
        if (bestPeer.seconds == 0 || p.seconds < bestPeer.seconds) bestPeer = p;
        if (bestOurs.seconds == 0 || z.seconds < bestOurs.seconds) bestOurs = z;
    }
    std::filesystem::remove(file);
    std::filesystem::remove(file + ".peak");

    double mib = static_cast<double>(kSize) / (1 << 20);
    double peerRate = mib / bestPeer.seconds, ourRate = mib / bestOurs.seconds;
    double ratio = ourRate / peerRate;
    double peakMiB = bestOurs.maxRssKB / 1024.0;
    double limitMiB = static_cast<double>(kChunk >> 20) + 16;
    std::printf("upload 1 GiB in 8 MiB chunks, digest first (best of 3)\n");
    std::printf("  sha256sum + curl -T : %.2f s  %.0f MiB/s  peak %.1f MiB (with the shared pages of this program)\n", bestPeer.seconds, peerRate,
                bestPeer.maxRssKB / 1024.0);
    std::printf("  zelk push           : %.2f s  %.0f MiB/s  peak %.1f MiB\n", bestOurs.seconds, ourRate, peakMiB);
    std::printf("  ratio %.0f%% of the peer (target >= 80%%), peak %.1f MiB (target <= %.0f MiB)\n", ratio * 100,
                peakMiB, limitMiB);
    return ratio >= 0.8 && peakMiB <= limitMiB ? 0 : 1;
}
