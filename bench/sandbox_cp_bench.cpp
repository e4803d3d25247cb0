// `zelk sandbox cp` against the scripted API server: a 50 MiB file and a directory of 10,000
// small files, each way, next to curl moving the same bytes (for a directory, curl piped
// through tar, which does the same packing or unpacking). Each side runs in a child process
// so its peak memory is its own; the two run in turn, for as many pairs as each ratio's median
// needs to be known within 5 points, and the medians count. Targets: at least
// 80% of the peer's throughput each, and a peak memory of a directory copied out that does not
// grow with the archive's size.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "support/fake_api.hpp"
#include "support/spawn.hpp"

namespace {

namespace fs = std::filesystem;
using zelk::test::Reply;

// Measures copies into and out of a sandbox against curl, with the API served from this process
// and both contenders run as children. Input files and tar archives are first written under a
// temporary directory named after the process id, and the archives are read back into memory to
// become canned replies. Four transfers are then compared pair by pair, followed by two single
// copies that differ only in archive size and show whether peak memory follows it. The exit status
// is 0 only when every transfer reaches 80% and the growth stays under 8 MB.
constexpr int64_t kBig = 50LL << 20;
constexpr int kSmall = 10000;

std::string readWhole(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// The stream's destructor flushes and closes the file on return, so the child processes started
// later read the full contents.
void writeFile(const fs::path& p, const std::string& data) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << data;
}

}  // namespace

int main() {
    const fs::path root = fs::temp_directory_path() / ("zelk-cp-bench-" + std::to_string(getpid()));
    fs::create_directories(root / "small");
    std::string big(kBig, 'x');
    // Puts a varying letter at every 4093rd byte: offset 0 gets 'a', and offset 4093 gets 'l',
    // since 4093 % 26 is 11.
    for (size_t i = 0; i < big.size(); i += 4093) big[i] = static_cast<char>('a' + i % 26);
    writeFile(root / "big.bin", big);
    for (int i = 0; i < kSmall; i++)
        writeFile(root / "small" / ("f" + std::to_string(i) + ".txt"), std::string(200, static_cast<char>('a' + i % 26)));
    fs::create_directories(root / "huge");
    // Four copies of the 50 MiB block give one 200 MiB file, so this tree differs from "one" in
    // size and not in file count.
    writeFile(root / "huge" / "big.bin", big + big + big + big);
    // Packing "." after -C keeps the entry names relative, without the temporary directory's path
    // in them.
    auto tarOf = [&](const std::string& dir, const std::string& out) {
        return bench::spawn({"tar", "-cf", (root / out).string(), "-C", (root / dir).string(), "."}).ok;
    };
    // tarOf packs a whole directory, so the big file needs one of its own; packing root would take
    // in the small files and the archives too.
    fs::create_directories(root / "one");
    fs::copy_file(root / "big.bin", root / "one" / "big.bin");
    if (!tarOf("small", "small.tar") || !tarOf("one", "one.tar") || !tarOf("huge", "huge.tar")) return 1;
    const std::string smallTar = readWhole(root / "small.tar"), oneTar = readWhole(root / "one.tar"),
                      hugeTar = readWhole(root / "huge.tar");

    zelk::test::FakeAPI api;
    api.RecordBodiesUpTo(64);
    const std::string ok = R"({"data":{"path":"/workspace/x","size":1,"bytes":1}})";
    api.On("PUT", "/sandboxes/*/files/content", Reply::json(200, ok));
    api.On("PUT", "/sandboxes/*/files/archive", Reply::json(200, ok));
    // The sandbox id selects the case: sbf answers as a single file, while sbs, sbo and sbh answer
    // as directories, each with its own archive.
    api.On("GET", "/sandboxes/sbf/files", Reply::json(200, R"({"data":{"path":"/workspace/big.bin","is_dir":false}})"));
    api.On("GET", "/sandboxes/sbf/files/content", Reply::stream(kBig));
    for (auto id : {"sbs", "sbo", "sbh"})
        api.On("GET", std::string("/sandboxes/") + id + "/files",
               Reply::json(200, R"({"data":{"path":"/workspace/d","is_dir":true}})"));
    api.On("GET", "/sandboxes/sbs/files/archive", Reply::text(200, smallTar, "application/x-tar"));
    api.On("GET", "/sandboxes/sbo/files/archive", Reply::text(200, oneTar, "application/x-tar"));
    api.On("GET", "/sandboxes/sbh/files/archive", Reply::text(200, hugeTar, "application/x-tar"));

    std::string zelk = bench::selfExe();
    if (zelk.empty()) return 1;
    // The zelk binary is expected beside this benchmark: /build/cp_bench would lead to
    // /build/zelk.
    zelk = zelk.substr(0, zelk.rfind('/')) + "/zelk";
    // The config path names a file that should not exist, so that settings saved on the machine do
    // not affect the runs.
    const std::vector<std::string> env = {"ZELK_API_URL=" + api.URL(), "ZELK_TOKEN=tok",
                                          "ZELK_CONFIG=/nonexistent/zelk-bench.yaml"};
    const std::string url = api.APIURL() + "/sandboxes/";
    const std::string out = (root / "out").string();
    // Removing a path that does not exist is no error, so this also works before the first copy.
    // It runs ahead of the spawn, outside the child being measured.
    auto fresh = [&] { fs::remove_all(out); };
    auto cp = [&](const std::string& src, const std::string& dst) {
        return bench::spawn({zelk, "sandbox", "cp", "-q", src, dst}, {.env = env});
    };
    // A shell is needed for the pipelines. Their status is that of the last command: curl when
    // packing, tar when unpacking.
    auto curl = [&](const std::string& line) { return bench::spawn({"sh", "-c", line}); };

    struct Row {
        const char* what;
        bench::Compared c;
    };
    std::vector<Row> rows;
    const std::string bigPath = (root / "big.bin").string(), small = (root / "small").string();
    // The first callable is the peer and the second is zelk; swapping them would turn the ratio
    // upside down.
    rows.push_back({"50 MiB file in", bench::compareSteady(
                                          [&] {
                                              // The empty Expect header stops curl from waiting
                                              // for a 100 Continue before it sends the body, and
                                              // -f turns an HTTP error into a failing exit status.
                                              return curl("curl -s -f -H 'Expect:' -o /dev/null -T " + bigPath + " '" +
                                                          url + "sbf/files/content?path=/workspace/big.bin'");
                                          },
                                          [&] { return cp(bigPath, "sbf:/workspace/big.bin"); })});
    rows.push_back({"50 MiB file out", bench::compareSteady(
                                           [&] {
                                               fresh();
                                               return curl("curl -s -f -o " + out + " '" + url + "sbf/files/content?path=x'");
                                           },
                                           [&] {
                                               fresh();
                                               return cp("sbf:big.bin", out);
                                           })});
    rows.push_back({"10,000 files in", bench::compareSteady(
                                           [&] {
                                               return curl("tar -cf - -C " + small + " . | curl -s -f -H 'Expect:' -o /dev/null -T - '" +
                                                           url + "sbs/files/archive?path=/workspace/d'");
                                           },
                                           [&] { return cp(small, "sbs:/workspace/d"); })});
    rows.push_back({"10,000 files out", bench::compareSteady(
                                            [&] {
                                                fresh();
                                                // tar -C needs an existing directory, so it is made
                                                // again after the cleanup; zelk below is given a
                                                // path that does not exist yet.
                                                fs::create_directories(out);
                                                return curl("curl -s -f '" + url + "sbs/files/archive?path=d' | tar -xf - -C " + out);
                                            },
                                            [&] {
                                                fresh();
                                                return cp("sbs:d", out);
                                            })});
    fresh();
    // One run each is enough here, as only peak memory is used. Holding the whole archive in
    // memory would show up as roughly 150 MB of growth between the two.
    bench::Run one = cp("sbo:d", out);
    fresh();
    bench::Run huge = cp("sbh:d", out);
    // Both Run results are already held in memory, so the files can go before the report, whose
    // early returns would otherwise leave them behind.
    fs::remove_all(root);

    bool pass = true;
    std::printf("sandbox cp against curl (medians of runs in turn, largest peak)\n");
    for (const auto& r : rows) {
        if (!r.c.ok) {
            std::cerr << r.what << ": failed (peer " << r.c.peer.ok << ", zelk " << r.c.ours.ok << ")\n";
            return 1;
        }
        // The stored ratio compares times, so its inverse is throughput: taking 1.25 times as long
        // as the peer gives 0.8, which still passes.
        double ratio = 1 / r.c.ratio;
        std::printf("  %-17s peer %.2f s  zelk %.2f s  ratio %.0f%% (target >= 80%%; %d runs, within %.1f points)  zelk peak %.1f MB\n",
                    r.what, r.c.peer.seconds, r.c.ours.seconds, ratio * 100, r.c.rounds, r.c.spread,
                    r.c.ours.maxRssKB / 1024.0);
        // A missed target is remembered without leaving the loop, so the remaining rows are still
        // printed.
        pass = pass && ratio >= 0.8;
    }
    if (!one.ok || !huge.ok) return 1;
    // Resident sizes are in KB, hence the division. A negative growth, where the larger archive
    // peaked lower, also meets the target.
    double grow = (huge.maxRssKB - one.maxRssKB) / 1024.0;
    std::printf("  directory out: peak %.1f MB for a 50 MiB archive, %.1f MB for 200 MiB (growth %.1f MB, target < 8 MB)\n",
                one.maxRssKB / 1024.0, huge.maxRssKB / 1024.0, grow);
    return pass && grow < 8 ? 0 : 1;
}
