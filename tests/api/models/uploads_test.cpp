// Model folder uploads at the client: what a folder scan takes and passes over, and how the
// transfer treats files that change after the scan, a large chunk size and a cancelled hash.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "api/client.hpp"
#include "api/models/uploads.hpp"
#include "api/upload_chunk.hpp"
#include "platform/platform.hpp"
#include "support/api_fixture.hpp"
#include "support/error_text.hpp"
#include "support/fake_api.hpp"
#include "support/fake_model_receiver.hpp"
#include "support/test_app.hpp"
#include "util/errors.hpp"
#include "util/sha256.hpp"

using zelk::test::fsPath;
using namespace zelk::api;
using zelk::test::errorText;
using zelk::test::FakeAPI;
using zelk::test::FakeModelReceiver;
using zelk::test::TempDir;
namespace fs = std::filesystem;

TEST(ScanModelDir, TakesRegularFilesInByteOrder) {
    TempDir d;
    d.write("a/b.bin", "bbbb");
    d.write("a.txt", "aaa");
    d.write(".git/config", "x");
    // Skipped names are compared exactly; where the file system folds case the two folders
    // would be one, so the upper-case one is only made where they can stand side by side.
    const bool exactNames = !zelk::platform::pathsIgnoreCase();
    if (exactNames) d.write(".GIT/kept", "k");
    d.write("sub/.cache/blob", "c");
    d.write("sub/.hg/x", "h");
    d.write("sub/.svn/x", "s");
    d.write("sub/empty.dat", "");
    d.write("z", "zz");
    std::error_code ec;
    fs::create_symlink(fsPath(d.file("a.txt")), fsPath(d.file("link")), ec);
    const bool links = !ec;

    auto scan = ScanModelDir({}, d.path(), true);
    std::vector<std::string> paths;
    for (const auto& f : scan.Files) paths.push_back(f.Path);
    std::vector<std::string> want = {"a.txt", "a/b.bin", "z"};
    if (exactNames) want.insert(want.begin(), ".GIT/kept");
    ASSERT_EQ(paths, want);
    const size_t a = exactNames ? 1 : 0;
    EXPECT_EQ(scan.Files[a].Size, 3);
    EXPECT_EQ(scan.Files[a].SHA256, zelk::util::sha256Hex("aaa"));
    EXPECT_TRUE(fs::equivalent(fsPath(scan.Files[a + 1].Abs), fsPath(d.file("a/b.bin")))) << scan.Files[a + 1].Abs;
    EXPECT_EQ(scan.Empty, std::vector<std::string>{"sub/empty.dat"});
    if (links) {
        EXPECT_EQ(scan.Links, std::vector<std::string>{"link"});
    }

    // The root is scanned whatever its name; without checksums no file is hashed.
    auto root = ScanModelDir({}, d.file(".git"), false);
    ASSERT_EQ(root.Files.size(), 1u);
    EXPECT_EQ(root.Files[0].SHA256, "");

    EXPECT_EQ(errorText([&] { ScanModelDir({}, d.file("z"), true); }), d.file("z") + " is not a directory");
    // Hashing stops when the command is interrupted.
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(ScanModelDir(stop.get_token(), d.path(), true), zelk::CanceledError);
}

namespace {

struct Transfer : zelk::test::ApiTest {
    TempDir dir;

    std::pair<ModelUpload, ModelSnapshot> upload(const std::vector<LocalModelFile>& files) {
        return UploadModel(client, {}, "m1", "r1", files, {.Ready = {.Interval = std::chrono::milliseconds(1)}});
    }
};

}  // namespace

TEST_F(Transfer, FilesChangedAfterTheScanAreSentAsCounted) {
    const int64_t K = MinChunkSize;
    FakeModelReceiver rx(api, {.ChunkSize = K});
    const std::string head(static_cast<size_t>(K), 'h');
    dir.write("grows", head + "0123456789");
    dir.write("shrinks", head + "abcdefghij");
    auto files = ScanModelDir({}, dir.path(), false).Files;

    // A file that grew is sent up to its scanned size (the receiver refuses bytes past it).
    dir.write("grows", head + "0123456789-and-more");
    dir.write("shrinks", head + "abcdef");
    EXPECT_EQ(errorText([&] { upload(files); }),
              "read shrinks: the file is shorter than " + std::to_string(K + 10) + " bytes");
    EXPECT_EQ(rx.Bytes("up1", "grows"), head + "0123456789");
    // What the shorter file still held went out before the failure.
    EXPECT_EQ(rx.Bytes("up1", "shrinks"), head + "abcdef");
}

// A chunk size no real server asks for would send the folder a few bytes per request: refused
// before the first chunk, the upload left open for a resume.
TEST_F(Transfer, ChunkSizeBelowTheFloorIsRefused) {
    dir.write("weights.bin", std::string(20 << 10, 'w'));
    auto files = ScanModelDir({}, dir.path(), false).Files;
    for (int64_t asked : {int64_t{1}, MinChunkSize - 1}) {
        api.Reset();
        FakeModelReceiver rx(api, {.ChunkSize = asked});
        EXPECT_EQ(errorText([&] { upload(files); }),
                  "the server asks for chunks of " + std::to_string(asked) + (asked == 1 ? " byte" : " bytes") +
                      "; the smallest this client sends is 64 KiB");
        EXPECT_EQ(rx.Chunks().size(), 0u) << asked;
    }
}

TEST_F(Transfer, ChunksAreCappedWhateverTheServerAsks) {
    FakeModelReceiver rx(api, {.ChunkSize = 1LL << 40, .KeepBytes = false});
    api.RecordBodiesUpTo(0);
    const int64_t size = MaxChunkSize + 5;
    {
        std::ofstream f(fsPath(dir.file("big")), std::ios::binary);
        f.seekp(size - 1);
        f.put('x');
    }
    upload(ScanModelDir({}, dir.path(), false).Files);
    auto chunks = rx.Chunks();
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[1].second, MaxChunkSize);
    EXPECT_EQ(rx.Upload("up1").Files[0].Held, size);
}
