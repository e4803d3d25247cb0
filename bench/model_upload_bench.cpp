// `zelk models upload` of a 1 GiB folder of sparse files in 8 MiB chunks to the fake model
// receiver on 127.0.0.1, against `curl -T` of the same files to a route of the same server that
// drops the body; and the folder scan's hashing against `sha256sum` of the same files. Each side
// runs in a child process, in turn with its peer.
// Targets: at least 80% of the peer's throughput for both; peak memory of the upload at most
// the chunk size plus 16 MiB.
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include "api/models/uploads.hpp"
#include "api/client.hpp"
#include "support/fake_api.hpp"
#include "support/fake_model_receiver.hpp"
#include "support/spawn.hpp"

namespace fs = std::filesystem;

namespace {

constexpr int kFiles = 8;
constexpr int64_t kFileSize = 128LL << 20;
constexpr int64_t kSize = kFiles * kFileSize;
constexpr int64_t kChunk = 8LL << 20;

int scan(const std::string& dir) {
    auto s = zelk::api::ScanModelDir({}, dir, true);
    return s.Files.size() == kFiles && !s.Files[0].SHA256.empty() ? 0 : 1;
}

std::vector<std::string> files(const std::string& dir) {
    std::vector<std::string> out;
    for (int i = 0; i < kFiles; i++) out.push_back(dir + "/shard-" + std::to_string(i) + ".safetensors");
    return out;
}

bool makeFolder(const std::string& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    for (const auto& f : files(dir)) {
        { std::FILE* h = std::fopen(f.c_str(), "wb"); if (!h) return false; std::fclose(h); }
        fs::resize_file(f, kFileSize, ec);  // sparse: nothing is written to the disk
        if (ec) return false;
    }
    return true;
}

double mibPerSecond(double seconds) { return static_cast<double>(kSize) / (1 << 20) / seconds; }

}  // namespace

// What the command runs once it knows the model and the region: the scan and the transfer.
// (The program's own start-up, with libcurl and its libraries loaded, holds about 18 MiB
// before any of this; the figure here is the upload's.)
int upload(const std::string& apiURL, const std::string& dir) {
    auto c = zelk::api::New({.APIURL = apiURL, .Token = "t"});
    auto scan = zelk::api::ScanModelDir({}, dir, false);
    auto [up, snap] = zelk::api::UploadModel(c, {}, "m1", "r1", scan.Files, {});
    return snap.Status == "ready" && up.Files.size() == kFiles ? 0 : 1;
}

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--upload") {
        try {
            return upload(argv[2], argv[3]);
        } catch (const std::exception& e) {
            std::cerr << "upload: " << e.what() << "\n";
            return 1;
        }
    }
    if (argc == 3 && std::string(argv[1]) == "--scan") {
        try {
            return scan(argv[2]);
        } catch (const std::exception& e) {
            std::cerr << "scan: " << e.what() << "\n";
            return 1;
        }
    }

    // The fake server holds each chunk request's body while it answers: let it reuse that
    // memory instead of mapping fresh pages for every request, as a real server's pool would.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    zelk::test::FakeAPI api;
    api.RecordBodiesUpTo(0);
    api.On("GET", "/knative-regions", zelk::test::Reply::json(200, R"({"data":[{"id":"r1","name":"air-1","is_active":true}]})"));
    api.On("GET", "/models", zelk::test::Reply::json(200, R"({"data":[{"id":"m1","name":"emb","source":"upload"}]})"));
    zelk::test::FakeModelReceiver rx(api, {.ChunkSize = kChunk, .KeepBytes = false});

    const std::string dir = (fs::temp_directory_path() / ("zelk-model-" + std::to_string(getpid()))).string();
    const std::string exe = bench::selfExe();
    if (exe.empty() || !makeFolder(dir)) return 1;

    constexpr int kPairs = 5;
    std::vector<std::string> sha = {"sha256sum"};
    std::vector<std::string> curl = {"curl", "-s", "-f", "-o", "/dev/null"};
    for (const auto& f : files(dir)) {
        sha.push_back(f);
        curl.insert(curl.end(), {"-T", f, api.URL() + "/discard"});
    }
    bench::Compared hash = bench::compare(kPairs, [&] { return bench::spawn(sha); },
                                          [&] { return bench::spawn({exe, "--scan", dir}); });
    bench::Compared up = bench::compare(
        kPairs, [&] { return bench::spawn(curl); },
        [&] {
            return bench::spawn({exe, "--upload", api.APIURL(), dir});
        });
    fs::remove_all(dir);

    if (!hash.ok || !up.ok) {
        std::cerr << "a run failed (hash: peer " << hash.peer.ok << ", zelk " << hash.ours.ok << "; upload: peer "
                  << up.peer.ok << ", zelk " << up.ours.ok << ")\n";
        return 1;
    }
    const double hashRatio = 1 / hash.ratio, upRatio = 1 / up.ratio;
    const double peakMiB = up.ours.maxRssKB / 1024.0;
    const double limitMiB = static_cast<double>(kChunk >> 20) + 16;
    std::printf("model folder of 1 GiB (%d sparse files), medians of %d runs in turn with the peer\n", kFiles, kPairs);
    std::printf("  sha256sum           : %.2f s  %.0f MiB/s\n", hash.peer.seconds, mibPerSecond(hash.peer.seconds));
    std::printf("  zelk scan (sha256)  : %.2f s  %.0f MiB/s  ratio %.0f%% (target >= 80%%)\n", hash.ours.seconds,
                mibPerSecond(hash.ours.seconds), hashRatio * 100);
    std::printf("  curl -T             : %.2f s  %.0f MiB/s\n", up.peer.seconds, mibPerSecond(up.peer.seconds));
    std::printf("  zelk upload         : %.2f s  %.0f MiB/s  ratio %.0f%% (target >= 80%%), peak %.1f MiB (target <= %.0f MiB)\n",
                up.ours.seconds, mibPerSecond(up.ours.seconds), upRatio * 100, peakMiB, limitMiB);
    return hashRatio >= 0.8 && upRatio >= 0.8 && peakMiB <= limitMiB ? 0 : 1;
}
