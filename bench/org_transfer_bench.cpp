// Organisation packages over loopback against the fake API, 1 GiB each way:
//  - download: the export's package streamed into a private file, against `curl -o`;
//  - upload: the import's package in 8 MiB chunks (digest first), against `sha256sum FILE`
//    followed by `curl --upload-file FILE` to a route that drops the body.
// Each side runs in a child process so its peak memory is its own. Targets: at least 80% of the
// peer's throughput both ways; peak memory of the upload at most one chunk plus 16 MiB, of the
// download under 20 MiB.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "api/client.hpp"
#include "api/org/transfers.hpp"
#include "support/fake_api.hpp"
#include "support/fake_org_receiver.hpp"
#include "support/spawn.hpp"
#include "util/fileio.hpp"

namespace {

constexpr int64_t kSize = 1LL << 30;
constexpr int64_t kChunk = 8LL << 20;

int download(const std::string& apiURL, const std::string& file) {
    auto c = zelk::api::New({.APIURL = apiURL, .Token = "t"});
    zelk::util::FileWriter w(file, 0600);
    auto d = zelk::api::DownloadOrgExport(c, {}, "e1", w, 0, nullptr);
    w.close();
    return d.Bytes == kSize ? 0 : 1;
}

int upload(const std::string& apiURL, const std::string& file) {
    auto c = zelk::api::New({.APIURL = apiURL, .Token = "t"});
    auto t = zelk::api::ImportPackage(c, {}, file, {.PollInterval = std::chrono::milliseconds(1)});
    return t.Status == "planned" ? 0 : 1;
}

void report(const char* what, const char* peer, const bench::Compared& c, double limitMiB) {
    double mib = static_cast<double>(kSize) / (1 << 20);
    std::printf("%s (medians of runs in turn with the peer, largest peak)\n", what);
    std::printf("  %-22s: %.2f s  %.0f MiB/s  peak %.1f MiB\n", peer, c.peer.seconds, mib / c.peer.seconds,
                c.peer.maxRssKB / 1024.0);
    std::printf("  %-22s: %.2f s  %.0f MiB/s  peak %.1f MiB\n", "zelk", c.ours.seconds, mib / c.ours.seconds,
                c.ours.maxRssKB / 1024.0);
    std::printf("  ratio %.0f%% of the peer (target >= 80%%), peak %.1f MiB (target <= %.0f MiB)\n", 100 / c.ratio,
                c.ours.maxRssKB / 1024.0, limitMiB);
}

bool met(const bench::Compared& c, double limitMiB) {
    return c.ok && 1 / c.ratio >= 0.8 && c.ours.maxRssKB / 1024.0 <= limitMiB;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 4 && std::string(argv[1]) == "--download") return download(argv[2], argv[3]);
        if (argc == 4 && std::string(argv[1]) == "--upload") return upload(argv[2], argv[3]);
    } catch (const std::exception& e) {
        std::cerr << argv[1] << ": " << e.what() << "\n";
        return 1;
    }

    zelk::test::FakeAPI api;
    api.RecordBodiesUpTo(0);
    api.On("GET", "/org-transfers/e1/download", zelk::test::Reply::stream(kSize));
    zelk::test::FakeOrgReceiver rx(api, {.ChunkSize = kChunk, .KeepBytes = false, .VerifyingPolls = 0});
    const std::string exe = bench::selfExe();
    auto tmp = std::filesystem::temp_directory_path();
    auto out = (tmp / ("zelk-org-down-" + std::to_string(getpid()))).string();
    auto in = (tmp / ("zelk-org-up-" + std::to_string(getpid()))).string();
    if (exe.empty() || !bench::writePatternFile(in, kSize)) return 1;

    auto settled = [&](auto run) {
        return [&, run] {
            std::filesystem::remove(out);
            sync();
            return run();
        };
    };
    bench::Compared down = bench::compare(
        5, settled([&] { return bench::spawn({"curl", "-s", "-f", "-o", out, api.APIURL() + "/org-transfers/e1/download"}); }),
        settled([&] { return bench::spawn({exe, "--download", api.APIURL(), out}); }));
    std::filesystem::remove(out);

    bench::Compared up = bench::compare(
        3,
        [&] {
            return bench::then(bench::spawn({"sha256sum", in}),
                               bench::spawn({"curl", "-s", "-f", "-o", "/dev/null", "--upload-file", in,
                                             api.URL() + "/discard"}));
        },
        [&] { return bench::spawn({exe, "--upload", api.APIURL(), in}); });
    std::filesystem::remove(in);

    const double downLimit = 20, upLimit = static_cast<double>(kChunk >> 20) + 16;
    report("org package download 1 GiB", "curl -o", down, downLimit);
    report("org package upload 1 GiB in 8 MiB chunks, digest first", "sha256sum + curl -T", up, upLimit);
    return met(down, downLimit) && met(up, upLimit) ? 0 : 1;
}
