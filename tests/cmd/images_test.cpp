// zelk images against the fake API and the fake receiver: push with its progress lines, ls,
// get, rm and the unfinished uploads; the image lookup and the scan cell.
#include <gtest/gtest.h>

#include <atomic>

#include "api/errors.hpp"
#include "api/images/images.hpp"
#include "api/upload_chunk.hpp"
#include "cmd/app/app.hpp"
#include "cmd/images/images.hpp"
#include "support/command_test.hpp"
#include "support/error_text.hpp"
#include "support/fake_receiver.hpp"
#include "util/json.hpp"
#include "util/sha256.hpp"

using namespace zelk;
using test::Reply;

namespace {

// The ids tie these regions to the images below. Only r1 is active, and the pushes in this file
// that name no region go to it, which is why their progress lines say eu-1.
const char* kRegions = R"({"data":[{"id":"r1","name":"eu-1","is_active":true},
    {"id":"r2","name":"us-1","is_active":false}]})";

// i1 and i2 share a name across two regions, so that name alone is ambiguous. i3 has an empty
// region name and a digest shorter than the listing's cut. The used bytes of the quota are the sum
// of the three sizes: 52428800 + 100 + 2048 = 52430948.
const char* kImages = R"({"data":[
  {"id":"i1","name":"myapp:latest","knative_region_id":"r1","region_name":"eu-1","kind":"image",
   "platforms":["linux/amd64","linux/arm64"],"size_bytes":52428800,
   "digest":"sha256:0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",
   "security":{"status":"done","scan_status":"ok","counts":{"critical":1,"high":4}}},
  {"id":"i2","name":"myapp:latest","knative_region_id":"r2","region_name":"us-1","kind":"image",
   "digest":"md5:abc","size_bytes":100},
  {"id":"i3","name":"q:1.0","knative_region_id":"r1","region_name":"","kind":"wasm","size_bytes":2048,
   "digest":"sha256:short"}],
  "quota":{"limit_bytes":1073741824,"used_bytes":52430948,"images":3}})";

// Gives each test a fake API that already answers the region and image lists. SetUp does nothing
// but register these two answers, so a test that resets the API between rounds can call it again.
class ImagesTest : public test::LoggedInTest {
protected:
    void SetUp() override {
        api.On("GET", "/knative-regions", Reply::json(200, kRegions));
        api.On("GET", "/images", Reply::json(200, kImages));
    }
};

// The chunk the fake receiver asks for (the smallest the client sends), and a file of two and
// a half of them, whose bytes differ from chunk to chunk.
constexpr int64_t K = api::MinChunkSize;
// 23 does not divide the chunk size, so the pattern shifts at each chunk border: with chunks of
// 65536 bytes the first starts at 'a', the second at 'j' (65536 % 23 = 9) and the third at 's'. A
// chunk stored twice or at the wrong place therefore changes the content compared later.
const std::string kContent = [] {
    std::string s(static_cast<size_t>(2 * K + K / 2), '\0');
    for (size_t i = 0; i < s.size(); i++) s[i] = static_cast<char>('a' + i % 23);
    return s;
}();

// The progress lines of a push of kContent in chunks of K, from the start.
std::string pushedFromTheStart(const std::string& f) {
    // The percentages follow from the sizes: 65536 of 163840 bytes is 40%, 131072 is 80%, and the
    // last half chunk completes the file. The tests compare the whole error output with this text,
    // so one extra or missing line fails them.
    return "Starting the receiver in eu-1…\n"
           "Uploading " + f + ": 0% (0 B / 160.0 KiB)\n"
           "Uploading " + f + ": 40% (64.0 KiB / 160.0 KiB)\n"
           "Uploading " + f + ": 80% (128.0 KiB / 160.0 KiB)\n"
           "Uploading " + f + ": 100% (160.0 KiB / 160.0 KiB)\n"
           "Verifying the file in eu-1…\n"
           "Pushing into the registry of eu-1…\n"
           "Uploaded.\n";
}

api::UploadedImage image(std::string id, std::string name, std::string region, std::string regionName) {
    api::UploadedImage i;
    i.ID = std::move(id);
    i.Name = std::move(name);
    i.KnativeRegionID = std::move(region);
    i.RegionName = std::move(regionName);
    return i;
}

}  // namespace

// Follows a reference through the lookup. It is trimmed and compared with the ids as typed; a name
// without a tag then counts as :latest. So "myapp" misses the id "myapp:latest" but matches two
// names, which the region r2 narrows to i2. In "reg:5000/tool" the colon belongs to the port, not
// to a tag, so :latest is still added. "tool" alone does not match, because the registry part is
// not skipped, and the error quotes the reference without the added tag.
TEST(ImageLookup, FindImage) {
    const std::vector<api::UploadedImage> list = {
        image("i1", "myapp:latest", "r1", "eu-1"), image("i2", "myapp:latest", "r2", "us-1"),
        image("i3", "reg:5000/tool:latest", "r1", "eu-1"), image("myapp:latest", "other:1", "r1", "eu-1")};
    struct Case {
        std::string ref, region, want;  // want: an id or the error
    };
    const Case cases[] = {
        {"myapp:latest", "", "myapp:latest"},  // an id wins before any name
        {" i2 ", "", "i2"},
        {"myapp", "r2", "i2"},
        {"myapp", "", "myapp:latest is uploaded in several regions (eu-1, us-1): choose one with --region"},
        {"reg:5000/tool", "", "i3"},
        {"tool", "", "image \"tool\" not found"},
        {"myapp:2", "r1", "image \"myapp:2\" not found"},
    };
    for (const auto& c : cases) {
        // Holds either the id found or the text of the exception, so one expected string covers
        // both outcomes.
        std::string got;
        try {
            got = api::FindImage(list, c.ref, c.region).ID;
        } catch (const std::exception& e) {
            got = e.what();
        }
        EXPECT_EQ(got, c.want) << c.ref;
    }
    // The type matters besides the text: callers can tell a missing image from an ambiguous name,
    // and the get command exits with 4 for the first and 1 for the second.
    EXPECT_THROW(api::FindImage(list, "nope", ""), api::NotFoundError);
}

// The order of the checks decides the cell. A wasm image shows "-" even with a report; then comes
// a missing report; then a status other than done is shown as it is, so "running" wins over a
// scan_status of "ok". Only a finished scan gets as far as "failed" or the counts, where a
// severity missing from the map counts as 0: {high: 2} gives "C0 H2".
TEST(ImageLookup, ScanText) {
    auto scanned = [](std::string kind, std::optional<api::ImageScanReport> s) {
        api::UploadedImage i;
        i.Kind = std::move(kind);
        i.Security = std::move(s);
        return api::scanText(i);
    };
    EXPECT_EQ(scanned("wasm", api::ImageScanReport{.ScanStatus = "ok"}), "-");
    EXPECT_EQ(scanned("image", std::nullopt), "not scanned");
    EXPECT_EQ(scanned("image", api::ImageScanReport{.Status = "pending"}), "pending");
    EXPECT_EQ(scanned("image", api::ImageScanReport{.Status = "running", .ScanStatus = "ok"}), "running");
    EXPECT_EQ(scanned("image", api::ImageScanReport{.Status = "done", .ScanStatus = "error"}), "failed");
    EXPECT_EQ(scanned("image", api::ImageScanReport{.Status = "done", .ScanStatus = "ok", .Counts = {{"high", 2}}}),
              "C0 H2");
}

// Drives the progress printer directly, without a server, to show which calls print a line.
TEST_F(ImagesTest, ProgressLines) {
    cmd::PushProgress p(*t.app, "app.tar", "eu-1");
    const int64_t total = 100LL << 20, chunk = 8LL << 20;
    p("preparing", 0, total);
    p("preparing", 0, total);
    // In steps of 8 MiB the loop reports 0%, 8%, 16% and so on up to 96%, thirteen calls in all.
    // Just the ones at 0%, 40% and 80% print a line; the call after the loop adds 100%.
    for (int64_t done = 0; done < total; done += chunk) p("uploading", done, total);
    p("uploading", total, total);
    p("verifying", total, total);
    p("pushing", total, total);
    // Repeating a phase prints nothing new, as with the second "preparing" above.
    p("pushing", total, total);
    p("completed", total, total);
    EXPECT_EQ(t.errText(),
              "Starting the receiver in eu-1…\n"
              "Uploading app.tar: 0% (0 B / 100.0 MiB)\n"
              "Uploading app.tar: 40% (40.0 MiB / 100.0 MiB)\n"
              "Uploading app.tar: 80% (80.0 MiB / 100.0 MiB)\n"
              "Uploading app.tar: 100% (100.0 MiB / 100.0 MiB)\n"
              "Verifying the file in eu-1…\n"
              "Pushing into the registry of eu-1…\n"
              "Uploaded.\n");

    t.clear();
    // A new printer is needed because the first one remembers what it has already printed. For
    // "resume" the byte count is the place the upload continues from. A total of 0 gives no
    // percentage, so that call prints nothing, and a phase without a text of its own, such as
    // "failed", is printed by its bare name.
    cmd::PushProgress r(*t.app, "app.tar", "eu-1");
    r("resume", 3LL << 20, total);
    r("uploading", 0, 0);
    r("failed", total, total);
    EXPECT_EQ(t.errText(), "Resuming an earlier upload of app.tar at 3.0 MiB\nfailed\n");

    t.clear();
    // Quiet silences the progress lines altogether, even the first one.
    t.app->Quiet = true;
    cmd::PushProgress q(*t.app, "app.tar", "eu-1");
    q("preparing", 0, total);
    EXPECT_EQ(t.errText(), "");
}

// Runs a whole push and checks both ends: the receiver holds the same bytes, and the digest
// printed is that of the upload it received. No --format is given and the content is plain
// letters, so the "wasm" in the request comes from the file name. The summary goes to standard
// output and the progress to standard error, which keeps the two apart for scripts.
TEST_F(ImagesTest, Push) {
    test::FakeReceiver rx(api, {.ChunkSize = K});
    dir.write("q.wasm", kContent);
    EXPECT_EQ(t.run({"images", "push", dir.file("q.wasm"), "--name", "q-interpreter:1.0"}), 0) << t.errText();
    EXPECT_EQ(rx.Bytes("up1"), kContent);
    EXPECT_EQ(Json::parse(api.Requests("POST", "/images/uploads").at(0).Body)["format"], "wasm");
    EXPECT_EQ(t.outText(),
              "Image:       q-interpreter:1.0\n"
              "Region:      eu-1\n"
              "Kind:        wasm\n"
              "Platforms:   linux/amd64\n"
              "Digest:      sha256:" + rx.Upload("up1").SHA256 + "\n"
              "Reference:   reg.local/q-interpreter:1.0\n");
    EXPECT_EQ(t.errText(), pushedFromTheStart(dir.file("q.wasm")));
}

TEST_F(ImagesTest, PushStartsAnewWhenTheListedCountIsNoCount) {
    const std::string content = kContent;
    dir.write("img.tar", content);
    const std::string f = dir.file("img.tar");
    // This upload agrees with the file pushed in name, region, file name, size and SHA-256, and it
    // is ready. Nothing but the count put in place of COUNT can therefore keep the push from
    // resuming it.
    const std::string listed = R"({"data":[{"id":"old","name":"img:latest","knative_region_id":"r1",
        "filename":"img.tar","format":"auto","size_bytes":163840,"sha256":")" +
                               util::sha256Hex(content) + R"(","status":"ready","uploaded_bytes":COUNT}]})";
    // Below zero or beyond the file: no upload of this file holds that. Past the 64-bit range:
    // the list is a malformed answer, and a list that fails starts a new upload as well.
    for (const std::string count : {"-5000", "-100", "-9223372036854775808", "163841", "9223372036854775808",
                                    "18446744073709551616", "1e30"}) {
        // The counts sit at the borders: 163841 is one byte more than the file,
        // 9223372036854775808 is one more than a signed 64-bit integer holds, and
        // 18446744073709551616 is 2^64.
        SCOPED_TRACE(count);
        // Each round clears the fake API, so the default answers must be registered again and a
        // new receiver built before the push. Otherwise the request counts below would add up over
        // the rounds.
        api.Reset();
        SetUp();
        test::FakeReceiver rx(api, {.ChunkSize = K});
        std::string body = listed;
        body.replace(body.find("COUNT"), 5, count);
        api.On("GET", "/images/uploads", Reply::json(200, body));
        // A separate app for each round keeps the output of earlier rounds out of the comparison.
        test::TestApp a;
        a.app->PollInterval = std::chrono::milliseconds(1);
        EXPECT_EQ(a.run({"images", "push", f}), 0) << a.errText();
        EXPECT_EQ(a.errText(), pushedFromTheStart(f));
        EXPECT_EQ(rx.Started(), 1);
        EXPECT_EQ(rx.Bytes("up1"), content);
        // The listed upload must be left alone: no chunk is sent to it and it is not completed.
        EXPECT_EQ(api.Count("PUT", "/images/uploads/old/chunk"), 0);
        EXPECT_EQ(api.Count("POST", "/images/uploads/old/complete"), 0);
    }
}

// An upload is addressed by its id: a listed one without it is no place to resume, and a new
// one answered without it ends the push before any byte is sent.
TEST_F(ImagesTest, PushNeedsTheUploadID) {
    const std::string content = kContent;
    dir.write("img.tar", content);
    const std::string f = dir.file("img.tar");
    test::FakeReceiver rx(api, {.ChunkSize = K});
    // Apart from the missing id this upload could be resumed: size and SHA-256 match and 4 bytes
    // is a possible count. The push passes over it and sends the file from offset 0.
    api.On("GET", "/images/uploads", Reply::json(200, R"({"data":[{"name":"img:latest","knative_region_id":"r1",
        "size_bytes":163840,"sha256":")" + util::sha256Hex(content) + R"(","status":"ready","uploaded_bytes":4}]})"));
    t.app->PollInterval = std::chrono::milliseconds(1);
    EXPECT_EQ(t.run({"images", "push", f}), 0) << t.errText();
    EXPECT_EQ(t.errText(), pushedFromTheStart(f));
    EXPECT_EQ(rx.Bytes("up1"), content);

    // Now the answer that creates the upload has no id either. Without one there is no address for
    // the chunks, so the push exits with 1, and the POST being the last request shows that no
    // chunk followed.
    api.On("POST", "/images/uploads", Reply::json(201, R"({"data":{"name":"img:latest","status":"ready"}})"));
    t.clear();
    EXPECT_EQ(t.run({"images", "push", f}), 1);
    EXPECT_EQ(t.errText(), "Error: decode image upload: the answer has no id\n");
    EXPECT_EQ(t.outText(), "");
    EXPECT_EQ(api.Last().Method + " " + api.Last().Path, "POST /images/uploads");
}

// The server's count decides where the next chunk starts, so each case lets the chunk requests
// answer with one fixed count and compares the offsets the client then asks for. With "0" the
// first answer is not above offset 0, so the client moves on by the 65536 bytes it sent, and again
// to 131072. With "163841" it takes the 163840 bytes as received after a single chunk.
TEST_F(ImagesTest, PushChunkAnswersBehindOrBeyondTheFile) {
    dir.write("img.tar", kContent);
    const std::string f = dir.file("img.tar");
    struct Case {
        std::string held;  // the uploaded_bytes of every chunk answer
        int code;
        std::vector<std::string> offsets;
        std::string err;
    };
    // The 0% line comes before the first chunk is answered, so it appears even when that answer
    // cannot be read.
    const std::string first = "Starting the receiver in eu-1…\nUploading " + f + ": 0% (0 B / 160.0 KiB)\n";
    const Case cases[] = {
        // Not above the offset sent: on by the bytes sent.
        {"0", 0, {"offset=0", "offset=65536", "offset=131072"}, pushedFromTheStart(f)},
        {"-5", 0, {"offset=0", "offset=65536", "offset=131072"}, pushedFromTheStart(f)},
        // Beyond the file: the whole file.
        {"163841", 0, {"offset=0"}, ""},
        {"9223372036854775807", 0, {"offset=0"}, ""},
        {"1e30", 1, {"offset=0"},
         // The upload it started stays for the next push of the file, named.
         first + "Warning: the upload up1 is left on the server; `zelk images uploads rm up1 --yes` removes it\n"
                 "Error: decode image chunk: field uploaded_bytes: 1e+30 does not fit a 64-bit integer\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.held);
        api.Reset();
        SetUp();
        test::FakeReceiver rx(api, {.ChunkSize = K});
        // Replaces the receiver's own answer to a chunk, so the count stays the same whatever has
        // been sent.
        api.On("PUT", "/images/uploads/*/chunk", Reply::json(200, R"({"uploaded_bytes":)" + c.held + "}"));
        test::TestApp a;
        a.app->PollInterval = std::chrono::milliseconds(1);
        EXPECT_EQ(a.run({"images", "push", f}), c.code) << a.errText();
        std::vector<std::string> offsets;
        for (const auto& r : api.Requests("PUT", "/images/uploads/*/chunk")) offsets.push_back(r.RawQuery);
        EXPECT_EQ(offsets, c.offsets);
        // An empty expected text stands for the short run: one chunk, then straight from 0% to
        // 100%.
        EXPECT_EQ(a.errText(), !c.err.empty() ? c.err
                                               : first + "Uploading " + f + ": 100% (160.0 KiB / 160.0 KiB)\n"
                                                         "Verifying the file in eu-1…\n"
                                                         "Pushing into the registry of eu-1…\n"
                                                         "Uploaded.\n");
    }
}

// The exit codes tell the errors apart: 2 for an argument that cannot be used, 4 for a region that
// does not exist.
TEST_F(ImagesTest, PushErrors) {
    test::FakeReceiver rx(api);
    dir.write("app.tar", "x");
    // The format is checked after the region lookup, case-sensitively, before any upload.
    EXPECT_EQ(t.run({"images", "push", dir.file("app.tar"), "--format", "OCI"}), 2);
    EXPECT_EQ(t.errText(), "Error: unknown --format \"OCI\" (auto, docker, oci or wasm)\n");
    EXPECT_EQ(api.Count("GET", "/knative-regions"), 1);
    EXPECT_EQ(api.Count("GET", "/images/uploads"), 0);

    t.clear();
    EXPECT_EQ(t.run({"images", "push", dir.file("app.tar"), "--region", "mars"}), 4);
    EXPECT_EQ(t.errText(), "Error: region \"mars\" not found\n");

    t.clear();
    EXPECT_EQ(t.run({"image", "push"}), 2);
}

// Compares the table exactly, column widths included. A sha256 digest is cut to 12 hex digits,
// while one of another kind or a shorter one stays whole. Empty values show as "-"; the region of
// i3 does too, although its id r1 could be resolved to eu-1. The last line comes from the quota
// and not from adding up the rows.
TEST_F(ImagesTest, List) {
    EXPECT_EQ(t.run({"images", "ls"}), 0) << t.errText();
    EXPECT_EQ(t.outText(),
              "NAME           REGION   KIND    PLATFORMS                 SIZE       SCAN          DIGEST\n"
              "myapp:latest   eu-1     image   linux/amd64,linux/arm64   50.0 MiB   C1 H4         sha256:0123456789ab\n"
              "myapp:latest   us-1     image   -                         100 B      not scanned   md5:abc\n"
              "q:1.0          -        wasm    -                         2.0 KiB    -             sha256:short\n"
              "50.0 MiB of 1.0 GiB used\n");
    EXPECT_EQ(api.Last().RawQuery, "");

    t.clear();
    api.On("GET", "/images", Reply::json(200, R"({"data":[],"quota":{"limit_bytes":0,"used_bytes":2048}})"));
    EXPECT_EQ(t.run({"images", "list", "--region", "eu-1", "--kind", "wasm"}), 0) << t.errText();
    // The server filters by region id, so the name eu-1 is first resolved to r1. A limit of 0
    // means there is none to show, and the last line then leaves out the "of" part.
    EXPECT_EQ(api.Last().RawQuery, "kind=wasm&knative_region_id=r1");
    EXPECT_EQ(t.outText(), "NAME   REGION   KIND   PLATFORMS   SIZE   SCAN   DIGEST\n2.0 KiB used\n");

    t.clear();
    // The JSON form holds the images without the quota, and an empty list is still valid JSON.
    EXPECT_EQ(t.run({"images", "ls", "-o", "json"}), 0);
    EXPECT_EQ(t.outText(), "[]\n");
}

// The name is looked up in the image list to get the id, and the details come from a second
// request for i3. Fields the answer lacks show as "-". The archive size of 2100 bytes rounds to
// 2.1 KiB, and the time is converted to UTC: 05:06:07 at +02:00 becomes 03:06:07Z.
TEST_F(ImagesTest, Get) {
    api.On("GET", "/images/i3", Reply::json(200, R"({"data":{"id":"i3","name":"q:1.0","kind":"wasm",
        "source_format":"wasm","image_ref":"reg/q@sha256:1","platforms":["wasi/wasm"],"size_bytes":2048,
        "archive_bytes":2100,"source_filename":"q.wasm","layers":1,"note":"wasm modules are not scanned",
        "created_at":"2026-03-04T05:06:07+02:00"}})"));
    EXPECT_EQ(t.run({"images", "get", "q:1.0"}), 0) << t.errText();
    EXPECT_EQ(api.Count("GET", "/images/i3"), 1);
    EXPECT_EQ(t.outText(),
              "Name:            q:1.0\n"
              "ID:              i3\n"
              "Region:          -\n"
              "Kind:            wasm (from wasm)\n"
              "Image ref:       reg/q@sha256:1\n"
              "Tag ref:         -\n"
              "Digest:          -\n"
              "Media type:      -\n"
              "Platforms:       wasi/wasm\n"
              "Layers:          1\n"
              "Size:            2.0 KiB\n"
              "Uploaded file:   q.wasm (2.1 KiB)\n"
              "Scan:            -\n"
              "Note:            wasm modules are not scanned\n"
              "Uploaded:        2026-03-04 03:06:07Z\n");

    t.clear();
    EXPECT_EQ(t.run({"images", "get", "myapp"}), 1);
    EXPECT_EQ(t.errText(),
              "Error: myapp:latest is uploaded in several regions (eu-1, us-1): choose one with --region\n");
    t.clear();
    EXPECT_EQ(t.run({"images", "get", "nope"}), 4);
    EXPECT_EQ(t.errText(), "Error: image \"nope\" not found\n");

    t.clear();  // an id the list holds but the server no longer knows
    api.On("GET", "/images/i1", Reply::json(404, R"({"message":"gone"})"));
    // A 404 for the details reads like a failed lookup, with the same text and exit code; the
    // server's own "gone" is not shown.
    EXPECT_EQ(t.run({"images", "get", "i1"}), 4);
    EXPECT_EQ(t.errText(), "Error: image \"i1\" not found\n");
}

TEST_F(ImagesTest, Remove) {
    api.On("DELETE", "/images/*", Reply::json(200, "{}"));
    // Without a terminal there is nobody to ask, so a missing --yes is a usage error. The message
    // names the image and region found, which means the lookup comes before the question.
    EXPECT_EQ(t.run({"images", "rm", "myapp", "--region", "us-1"}), 2);
    EXPECT_EQ(t.errText(), "Error: Delete myapp:latest from us-1: pass --yes to confirm in a non-interactive session\n");

    t.clear();
    t.terminal = true;
    t.setInput("n\n");
    // At a terminal the question is asked, and the answer "n" ends the command with 1 before a
    // DELETE is sent.
    EXPECT_EQ(t.run({"images", "rm", "myapp", "--region", "us-1"}), 1);
    EXPECT_EQ(api.Count("DELETE", "/images/*"), 0);

    t.clear();
    EXPECT_EQ(t.run({"images", "delete", "q:1.0", "-y"}), 0) << t.errText();
    EXPECT_EQ(api.Last().Method, "DELETE");
    EXPECT_EQ(api.Last().Path, "/images/i3");
    EXPECT_EQ(t.outText(), "");
    // The confirmation goes to standard error, and an image without a region name shows "-" in it.
    EXPECT_EQ(t.errText(), "Deleted q:1.0 from -.\n");
}

// Uploads carry just a region id, which the region list turns into a name: r1 becomes eu-1. r9 is
// not in that list, so its id is shown instead.
TEST_F(ImagesTest, Uploads) {
    api.On("GET", "/images/uploads", Reply::json(200, R"({"data":[
        {"id":"u1","name":"app:latest","knative_region_id":"r1","filename":"app.tar","size_bytes":10485760,
         "uploaded_bytes":4194304,"status":"ready"},
        {"id":"u2","name":"","knative_region_id":"r9","filename":"","size_bytes":10,"uploaded_bytes":10,
         "status":"verifying"}]})"));
    EXPECT_EQ(t.run({"images", "uploads"}), 0) << t.errText();
    EXPECT_EQ(t.outText(),
              "ID   NAME         REGION   FILE      RECEIVED             STATUS\n"
              "u1   app:latest   eu-1     app.tar   4.0 MiB / 10.0 MiB   ready\n"
              "u2   -            r9       -         10 B / 10 B          verifying\n");

    t.clear();
    // The region names are a convenience: when their request fails, the uploads are still listed
    // and the exit code stays 0.
    api.On("GET", "/knative-regions", Reply::json(500, "{}"));
    api.On("GET", "/images/uploads", Reply::json(200, R"({"data":[]})"));
    EXPECT_EQ(t.run({"images", "uploads", "ls"}), 0) << t.errText();
    EXPECT_EQ(t.outText(), "ID   NAME   REGION   FILE   RECEIVED   STATUS\nNo unfinished uploads.\n");
    t.clear();
    EXPECT_EQ(t.run({"images", "uploads", "list", "-o", "json"}), 0);
    EXPECT_EQ(t.outText(), "[]\n");
}

TEST_F(ImagesTest, AbortUploads) {
    EXPECT_EQ(t.run({"images", "uploads", "rm", "u1"}), 2);
    EXPECT_EQ(t.errText(), "Error: Abort 1 upload: pass --yes to confirm in a non-interactive session\n");
    EXPECT_EQ(api.Requests().size(), 0u);  // asked before anything is sent

    t.clear();
    api.On("DELETE", "/images/uploads/u1", Reply::json(204, ""));
    api.On("DELETE", "/images/uploads/u2", Reply::json(404, R"({"message":"no such upload"})"));
    api.On("DELETE", "/images/uploads/u3", Reply::json(204, ""));
    // The ids are aborted one after another and the first failure stops the run. u1 is already
    // gone and reported, the 404 for u2 gives exit code 4, and u3 gets no request.
    EXPECT_EQ(t.run({"images", "uploads", "abort", "u1", "u2", "u3", "--yes"}), 4);
    EXPECT_EQ(t.errText(), "Aborted upload u1.\nError: DELETE /images/uploads/u2: 404 no such upload\n");
    EXPECT_EQ(api.Count("DELETE", "/images/uploads/u3"), 0);

    t.clear();
    EXPECT_EQ(t.run({"images", "uploads", "rm", "u1", "u3", "-y"}), 0);
    EXPECT_EQ(t.outText(), "");
    t.clear();
    EXPECT_EQ(t.run({"images", "uploads", "delete", "u1", "u3", "-y", "-o", "json"}), 0);
    EXPECT_EQ(t.outText(), "{\n  \"aborted\": [\n    \"u1\",\n    \"u3\"\n  ]\n}\n");

    // An id never leaves the uploads: it is one escaped path segment.
    t.clear();
    api.On("DELETE", "/images/uploads/*", Reply::json(204, ""));
    EXPECT_EQ(t.run({"images", "uploads", "rm", "../../projects/X", "-y"}), 0) << t.errText();
    // Escaping the slashes is what keeps the id in one segment; the dots stay as they are.
    EXPECT_EQ(api.Last().Path, "/images/uploads/..%2F..%2Fprojects%2FX");
}

// A server that counts chunks as one byte more (here the first three) would take a request per
// byte: a second count inside its chunk ends the push with the reason, after two requests.
TEST_F(ImagesTest, PushStopsWhenTheCountGoesNowhere) {
    dir.write("img.tar", kContent);
    const std::string f = dir.file("img.tar");
    test::FakeReceiver rx(api, {.ChunkSize = K});
    std::atomic<int> chunks{0};
    api.OnFunc("PUT", "/images/uploads/*/chunk", [&chunks](const test::Recorded& r) {
        const int64_t offset = std::stoll(r.Params("offset").at(0));
        // The first three answers claim one byte per chunk, later ones are honest. A client that
        // kept going would thus finish the push, and the expected exit code 1 would catch it.
        const int64_t held = ++chunks <= 3 ? offset + 1 : offset + static_cast<int64_t>(r.Body.size());
        return Reply::json(200, R"({"uploaded_bytes":)" + std::to_string(held) + "}");
    });
    t.app->PollInterval = std::chrono::milliseconds(1);
    EXPECT_EQ(t.run({"images", "push", f}), 1);
    // The first chunk, at offset 0, is answered with 1. One short count is accepted, so the client
    // sends again from offset 1 and expects 1 + 65536 = 65537. The answer 2 falls short a second
    // time and ends the push.
    EXPECT_EQ(api.Count("PUT", "/images/uploads/*/chunk"), 2);
    // Only the end is compared, since progress lines come before the error.
    EXPECT_TRUE(t.errText().ends_with("Error: the server's count of received bytes goes nowhere: after the chunk sent "
                                      "again at offset 1 it holds 2 bytes, short of 65537 again\n"))
        << t.errText();
    EXPECT_EQ(api.Count("POST", "/images/uploads/*/complete"), 0);
}
