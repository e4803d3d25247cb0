// The push of an image file against the stateful fake receiver: chunks, retries, resumes, the
// receiver and verification polls, the failures; and the name a file gives an image.
#include <gtest/gtest.h>

#include <random>

#include "api/client.hpp"
#include "api/images/uploads.hpp"
#include "api/upload_chunk.hpp"
#include "support/api_fixture.hpp"
#include "support/error_text.hpp"
#include "support/fake_api.hpp"
#include "support/fake_receiver.hpp"
#include "support/test_app.hpp"
#include "util/json.hpp"
#include "util/sha256.hpp"

using namespace zelk::api;
using zelk::Json;
using zelk::test::errorText;
using zelk::test::FakeAPI;
using zelk::test::FakeReceiver;
using zelk::test::ReceivedUpload;
using zelk::test::ReceiverOptions;
using zelk::test::TempDir;

namespace {

// The chunk the fake receiver asks for: the smallest the client sends.
constexpr int64_t K = MinChunkSize;

// The generator has a fixed default seed, so a failing run can be repeated with the same bytes.
// Random content also makes the chunks differ from one another, so a chunk stored twice or in the
// wrong place shows when the whole file is compared.
std::string randomBytes(size_t n, unsigned seed = 7) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(gen());
    return s;
}

// Built as a plain local rather than through TEST_F, so a test can make a fresh API, folder and
// phase list for each case of a loop. A FakeReceiver is attached to its `api` by the test that
// needs one.
struct Push : zelk::test::ApiFixture {
    TempDir dir;
    std::vector<std::string> phases;  // "phase done/total"

    // Returns the full path, since PushImage opens the file itself; the content is on disk before
    // the push starts.
    std::string file(const std::string& name, const std::string& content) {
        dir.write(name, content);
        return dir.file(name);
    }
    // Sets the poll interval and the progress callback whatever the caller passed, and the region
    // when it is empty. The 1 ms interval keeps the polling tests quick. Phases are appended
    // across pushes, so a test that pushes twice clears them in between.
    UploadedImage push(const std::string& path, PushOptions o = {}) {
        if (o.RegionID.empty()) o.RegionID = "r1";
        o.PollInterval = std::chrono::milliseconds(1);
        o.Progress = [this](const std::string& p, int64_t done, int64_t total) {
            phases.push_back(p + " " + std::to_string(done) + "/" + std::to_string(total));
        };
        return PushImage(client, {}, path, o);
    }
    int chunkRequests() { return api.Count("PUT", "/images/uploads/*/chunk"); }
};

}  // namespace

// Folders go first, with a backslash counting as a separator too, then archive suffixes are taken
// off repeatedly, letters are lowered and other characters become dashes. "MyApp_1.0.tar.gz" gives
// "MyApp_1.0", then "myapp-1-0". "tar.gz" keeps "tar" because that part has no dot before it, and
// a name with nothing left becomes "image".
TEST(ImageNames, NameFromFilename) {
    const std::pair<const char*, const char*> cases[] = {
        {"MyApp_1.0.tar.gz", "myapp-1-0"},
        {"C:\\images\\Q.WASM", "q"},
        {".tar", "image"},
        {"dir/app.tar.gz.gz", "app"},
        {"app.oci.tar", "app"},
        {"--x--.tgz", "x"},
        {"tar.gz", "tar"},
        {"", "image"},
    };
    for (auto [in, want] : cases) EXPECT_EQ(NameFromFilename(in), want) << in;
    // The name is cut to 128 characters: 300 letters go in and the first 128 remain.
    EXPECT_EQ(NameFromFilename(std::string(300, 'a') + ".tar"), std::string(128, 'a'));
}

// A name without a tag gets ":latest", and the colon of a port is not taken for a tag:
// "reg.local:5000/myapp" still gets one. A blank name falls back to the file name. An empty format
// becomes "auto", or "wasm" for a .WASM file, while a format that is given is sent as it is.
TEST(ImagePush, NameAndFormatChoice) {
    struct Case {
        std::string name, file, format;
        std::string wantName, wantFormat;
    };
    const Case cases[] = {
        {"myapp", "a.tar", "", "myapp:latest", "auto"},
        {"myapp:1.0", "a.tar", "", "myapp:1.0", "auto"},
        {"reg.local:5000/myapp", "a.tar", "", "reg.local:5000/myapp:latest", "auto"},
        {"  ", "MyApp_1.0.tar.gz", "", "myapp-1-0:latest", "auto"},
        {"", "Q.WASM", "", "q:latest", "wasm"},
        {"", ".tar", "oci", "image:latest", "oci"},
    };
    for (const auto& c : cases) {
        // A new fixture per case keeps the requests apart, so the first start request is the one
        // this case made.
        Push p;
        FakeReceiver rx(p.api);
        p.push(p.file(c.file, "x"), {.Name = c.name, .Format = c.format});
        auto start = Json::parse(p.api.Requests("POST", "/images/uploads").at(0).Body);
        EXPECT_EQ(start["name"], c.wantName) << c.file;
        EXPECT_EQ(start["format"], c.wantFormat) << c.file;
        EXPECT_EQ(start["filename"], c.file);
        EXPECT_EQ(start["size"], 1);
        EXPECT_EQ(start["knative_region_id"], "r1");
        // The digest of the whole file goes out with the start request, before the chunks. A later
        // push compares it to decide whether an upload can be resumed.
        EXPECT_EQ(start["sha256"], zelk::util::sha256Hex("x"));
    }
}

TEST(ImagePush, ChunksReassembleTheFile) {
    Push p;
    FakeReceiver rx(p.api, {.ChunkSize = K, .PreparingPolls = 3});
    // Four full chunks and a half one, so the last request must be cut to the bytes that are left.
    const int64_t size = 4 * K + K / 2;
    const std::string content = randomBytes(size);
    UploadedImage img = p.push(p.file("app.tar", content));
    EXPECT_EQ(rx.Bytes("up1"), content);
    EXPECT_EQ(rx.ChunkOffsets(), (std::vector<int64_t>{0, K, 2 * K, 3 * K, 4 * K}));
    EXPECT_EQ(img.ID, "img-up1");
    EXPECT_EQ(img.Name, "app:latest");
    // The parentheses matter: they build a std::string first, which the phase pointer can then be
    // added to. Without them two character pointers would be added, which does not compile.
    auto at = [&](const char* phase, int64_t done) { return phase + (" " + std::to_string(done) + "/" + std::to_string(size)); };
    // The three preparing polls each report 0 bytes. Uploading is reported once before the first
    // chunk and then after each chunk with the new total, and the phases after it stay at the full
    // size.
    EXPECT_EQ(p.phases, (std::vector<std::string>{
                            at("preparing", 0), at("preparing", 0), at("preparing", 0), at("uploading", 0),
                            at("uploading", K), at("uploading", 2 * K), at("uploading", 3 * K),
                            at("uploading", 4 * K), at("uploading", size), at("verifying", size),
                            at("pushing", size), at("completed", size)}));
    // Index 1 is the second chunk, the first whose offset is not zero. The offset travels in the
    // query and the body is the raw bytes.
    auto chunk = p.api.Requests("PUT", "/images/uploads/up1/chunk").at(1);
    EXPECT_EQ(chunk.RawQuery, "offset=" + std::to_string(K));
    EXPECT_EQ(chunk.Header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(p.api.Count("GET", "/images/uploads"), 1);  // looked for an upload to resume
}

TEST(ImagePush, DefaultChunkSizeIsEightMiB) {
    Push p;
    // A chunk size of 0 leaves the choice to the client. Neither the receiver nor the request log
    // keeps the bodies, because the test looks at offsets and counts and the file is over 8 MiB.
    FakeReceiver rx(p.api, {.ChunkSize = 0, .KeepBytes = false});
    p.api.RecordBodiesUpTo(0);
    // Five bytes past 8 MiB force a second chunk, which starts at 8388608 and carries those five
    // bytes.
    const int64_t size = (8LL << 20) + 5;
    p.push(p.file("big.tar", std::string(static_cast<size_t>(size), 'z')));
    EXPECT_EQ(rx.ChunkOffsets(), (std::vector<int64_t>{0, 8LL << 20}));
    EXPECT_EQ(rx.Upload("up1").Uploaded, size);
}

TEST(ImagePush, ChunkSizeIsHeldToTheCapAndTheBytesLeft) {
    struct Case {
        int64_t asked, size;
        std::vector<int64_t> offsets;
    };
    // The first two sizes asked for do not fit in 32 bits, so a narrowing conversion on the way
    // would change the offsets. In the last case the second chunk holds a single byte: the floor
    // applies to the size asked for, not to what remains at the end.
    const Case cases[] = {
        {1LL << 40, (64LL << 20) + 5, {0, 64LL << 20}},  // past the cap: 64 MiB chunks
        {3LL << 30, 100 << 10, {0}},                      // a small file: one chunk of its size
        {K, K + 1, {0, K}},                               // the smallest chunk taken
    };
    for (const auto& c : cases) {
        Push p;
        FakeReceiver rx(p.api, {.ChunkSize = c.asked, .KeepBytes = false});
        p.api.RecordBodiesUpTo(0);
        p.push(p.file("big.tar", std::string(static_cast<size_t>(c.size), 'z')));
        EXPECT_EQ(rx.ChunkOffsets(), c.offsets) << c.asked;
        EXPECT_EQ(rx.Upload("up1").Uploaded, c.size) << c.asked;
    }
}

// A chunk size no real receiver asks for would send the file a few bytes per request: refused
// before the first chunk.
TEST(ImagePush, ChunkSizeBelowTheFloorIsRefused) {
    // The two values are the far end and the edge of the refused range; K itself is accepted in
    // the test above. The 20 KiB file would fit in one chunk of K - 1 bytes, so the refusal
    // depends on the size asked for and not on the number of requests.
    for (int64_t asked : {int64_t{1}, K - 1}) {
        Push p;
        FakeReceiver rx(p.api, {.ChunkSize = asked});
        EXPECT_EQ(errorText([&] { p.push(p.file("app.tar", randomBytes(20 << 10))); }),
                  "the server asks for chunks of " + std::to_string(asked) + (asked == 1 ? " byte" : " bytes") +
                      "; the smallest this client sends is 64 KiB");
        EXPECT_EQ(p.chunkRequests(), 0) << asked;
        EXPECT_EQ(p.api.Count("POST", "/images/uploads/up1/complete"), 0) << asked;
    }
}

TEST(ImagePush, ChunkRetriedAfterBusyAnswer) {
    for (int status : {429, 502, 503, 504}) {
        Push p;
        FakeReceiver rx(p.api, {.ChunkSize = K});
        // The second chunk request fails once. Offset K therefore appears twice below, and the
        // bytes must still come out whole, with the retried chunk neither lost nor doubled.
        rx.FailChunk(2, status, "0");
        const std::string content = randomBytes(2 * K + K / 2);
        p.push(p.file("app.tar", content));
        EXPECT_EQ(rx.Bytes("up1"), content) << status;
        EXPECT_EQ(rx.ChunkOffsets(), (std::vector<int64_t>{0, K, K, 2 * K})) << status;
    }
}

TEST(ImagePush, FailedPushResumesFromTheServersCount) {
    Push p;
    FakeReceiver rx(p.api, {.ChunkSize = K});
    // A 500 is not retried, unlike the busy answers above, so it ends the push with two chunks
    // held by the receiver.
    rx.FailChunk(3, 500);
    const int64_t size = 4 * K + 200;
    const std::string content = randomBytes(size);
    const std::string path = p.file("app.tar", content);
    EXPECT_EQ(errorText([&] { p.push(path); }), "PUT /images/uploads/up1/chunk: 500 receiver busy");
    EXPECT_EQ(rx.Upload("up1").Uploaded, 2 * K);

    // Drops the phases of the failed push, so that index 0 below is the first line of the second
    // one.
    p.phases.clear();
    p.push(path);
    EXPECT_EQ(rx.Started(), 1);  // no second upload
    EXPECT_EQ(rx.Bytes("up1"), content);
    // The list covers both pushes. 2 * K is there twice: once for the failed request and once
    // where the second push picks up.
    EXPECT_EQ(rx.ChunkOffsets(), (std::vector<int64_t>{0, K, 2 * K, 2 * K, 3 * K, 4 * K}));
    const std::string from = std::to_string(2 * K) + "/" + std::to_string(size);
    EXPECT_EQ(p.phases.at(0), "resume " + from);
    EXPECT_EQ(p.phases.at(1), "uploading " + from);
}

TEST(ImagePush, ResumeRule) {
    const std::string content = "0123456789";
    const std::string digest = zelk::util::sha256Hex(content);
    // By default this matches the push of app.tar in name, region, file name, format and size, so
    // a case differs just in the digest, status and count it passes, or in a field it changes
    // afterwards.
    auto listed = [&](std::string sha, std::string status, int64_t uploaded) {
        return ReceivedUpload{.ID = "old", .Name = "app:latest", .Region = "r1", .Filename = "app.tar",
                              .Format = "auto", .SHA256 = std::move(sha), .Status = std::move(status),
                              .Size = 10, .Uploaded = uploaded};
    };

    {  // everything received already: straight to the complete request
        Push p;
        FakeReceiver rx(p.api);
        rx.Add(listed(digest, "ready", 10));
        // The image id comes from the old upload, which shows that it was completed and not
        // replaced.
        EXPECT_EQ(p.push(p.file("app.tar", content)).ID, "img-old");
        EXPECT_EQ(p.chunkRequests(), 0);
        EXPECT_EQ(rx.Started(), 0);
        EXPECT_EQ(p.api.Count("POST", "/images/uploads/old/complete"), 1);
    }
    {  // announced without a digest: its bytes may be another file's, so a new upload starts
        Push p;
        FakeReceiver rx(p.api);
        rx.Add(listed("", "ready", 4));
        p.push(p.file("app.tar", content));
        EXPECT_EQ(rx.Started(), 1);
        EXPECT_EQ(rx.Bytes("up1"), content);
        EXPECT_EQ(p.api.Count("POST", "/images/uploads/old/complete"), 0);
    }
    {  // another digest, region or size: not the same upload
        Push p;
        FakeReceiver rx(p.api);
        rx.Add(listed(std::string(64, 'a'), "ready", 4));
        auto otherRegion = listed(digest, "ready", 4);
        otherRegion.Region = "r2";
        rx.Add(otherRegion);
        p.push(p.file("app.tar", content));
        EXPECT_EQ(rx.Started(), 1);
    }
    {  // already being verified: ends at once
        Push p;
        FakeReceiver rx(p.api);
        rx.Add(listed(digest, "verifying", 10));
        EXPECT_EQ(errorText([&] { p.push(p.file("app.tar", content)); }),
                  "upload of app:latest: the upload is verifying");
        EXPECT_EQ(p.api.Count("POST", "/images/uploads/old/complete"), 0);
    }
    {  // the list failing: a new upload
        Push p;
        FakeReceiver rx(p.api);
        p.api.On("GET", "/images/uploads", zelk::test::Reply::json(500, R"({"message":"down"})"));
        p.push(p.file("app.tar", content));
        EXPECT_EQ(rx.Started(), 1);
    }
}

TEST(ImagePush, Failures) {
    {
        Push p;
        // The receiver's own message is used as the error text when there is one; the next case
        // has none and the status is named instead.
        FakeReceiver rx(p.api, {.FinalStatus = "failed", .FinalMessage = "not a docker save archive"});
        EXPECT_EQ(errorText([&] { p.push(p.file("app.tar", "x")); }),
                  "upload of app:latest: not a docker save archive");
    }
    {
        Push p;
        FakeReceiver rx(p.api, {.FinalStatus = "aborted"});
        EXPECT_EQ(errorText([&] { p.push(p.file("app.tar", "x")); }), "upload of app:latest: the upload is aborted");
    }
    {
        Push p;
        // A completed status is not enough: without an image in the answer there is nothing to
        // return, so the push fails.
        FakeReceiver rx(p.api, {.WithImage = false});
        EXPECT_EQ(errorText([&] { p.push(p.file("app.tar", "x")); }), "the upload completed without an image");
    }
    {
        Push p;
        const std::string path = p.file("empty.tar", "");
        EXPECT_EQ(errorText([&] { p.push(path); }), path + " is empty");
        // The size is checked before the first request, so no upload is left open on the server
        // for an empty file.
        EXPECT_EQ(p.api.Requests().size(), 0u);
        EXPECT_EQ(errorText([&] { p.push(p.dir.file("none.tar")); }),
                  "open " + p.dir.file("none.tar") + ": no such file or directory");
    }
}

TEST(ImagePush, ChunkAnswerBelowTheOffsetAdvancesByTheBytesSent) {
    Push p;
    FakeReceiver rx(p.api, {.ChunkSize = K});
    // A receiver that reports nothing held: the client moves on by what it sent.
    p.api.On("PUT", "/images/uploads/*/chunk", zelk::test::Reply::json(200, R"({"uploaded_bytes":0})"));
    // Two full chunks and two bytes. If the client took the reported 0 as its next offset, it
    // would send the first chunk again and again.
    p.push(p.file("app.tar", randomBytes(2 * K + 2)));
    std::vector<std::string> offsets;
    // Offsets are read from the API's request log, because the fixed reply answers the chunk
    // requests in place of the receiver.
    for (const auto& r : p.api.Requests("PUT", "/images/uploads/*/chunk")) offsets.push_back(r.RawQuery);
    EXPECT_EQ(offsets, (std::vector<std::string>{"offset=0", "offset=" + std::to_string(K),
                                                 "offset=" + std::to_string(2 * K)}));
}

TEST(ImagePush, IdsAreOneEscapedSegment) {
    Push p;
    p.api.On("DELETE", "/images/uploads/*", zelk::test::Reply::json(204, ""));
    // The slashes in the id must be escaped. Left as they are, the dots would climb out of the
    // uploads path and the DELETE would address a project.
    AbortImageUpload(p.client, {}, "../../projects/X");
    EXPECT_EQ(p.api.Last().Path, "/images/uploads/..%2F..%2Fprojects%2FX");
}
