// zelk models upload against the fake API's model receiver: the folder as the region receives
// it, the progress lines and the result, failures that leave the upload open and the resume
// from a chunk boundary, refused resumes, Ctrl+C with its abort, and the checks made before
// anything is sent.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "api/upload_chunk.hpp"
#include "cmd/helpers/helpers.hpp"
#include "support/command_test.hpp"
#include "support/fake_model_receiver.hpp"
#include "support/run_stoppable.hpp"
#include "util/json.hpp"
#include "util/sha256.hpp"

using namespace zelk;
using namespace std::chrono_literals;
using test::FakeModelReceiver;
using test::Reply;

namespace {

// The receiver asks for chunks of the smallest size the client sends; the files are made of
// quarters of a chunk (U bytes), so the chunk boundaries fall inside them.
constexpr int64_t K = api::MinChunkSize, U = K / 4;

// n bytes that differ along the file, a NUL among them.
std::string fileBytes(int64_t n, char seed = 0) {
    std::string s(static_cast<size_t>(n), '\0');
    for (size_t i = 0; i < s.size(); i++) s[i] = static_cast<char>(seed + static_cast<char>(i % 251));
    return s;
}

const char* kUploadRegions = R"({"data":[{"id":"r1","name":"eu-1","is_active":true}]})";
const char* kUploadLibrary = R"({"data":[{"id":"m1","name":"emb","source":"upload"},
                                   {"id":"m5","name":"minilm","source":"hub","hub_id":"org/minilm"}]})";

class UploadTest : public test::LoggedInTest {
protected:
    test::TempDir folder;

    void SetUp() override {
        api.On("GET", "/knative-regions", Reply::json(200, kUploadRegions));
        api.On("GET", "/models", Reply::json(200, kUploadLibrary));
    }
    std::vector<std::string> upload(std::vector<std::string> flags) {
        std::vector<std::string> args = {"models", "upload", folder.path(), "--region", "eu-1"};
        args.insert(args.end(), flags.begin(), flags.end());
        return args;
    }
    std::string resumeWarning(const std::string& id) {
        // The folder quoted for the shell where it needs it (a Windows path always does).
        return "Warning: the upload " + id + " stays open for 24 hours: continue it with " +
               cmd::shellJoinQuoted({"zelk", "models", "upload", cmd::outside(folder.path()), "--model", "emb",
                                     "--region", "eu-1", "--resume", cmd::outside(id)}) +
               "\n";
    }
};

}  // namespace

TEST_F(UploadTest, SendsTheFolderAsTheRegionShouldHoldIt) {
    FakeModelReceiver rx(api, {.ChunkSize = K});
    api.On("GET", "/models", Reply::json(200, "[]"));
    api.On("POST", "/models", Reply::json(201, R"({"id":"m1","name":"emb","source":"upload"})"));
    const std::map<std::string, std::string> files = {
        {".github/kept", fileBytes(U, 'k')}, {"a.txt", fileBytes(5 * U, 'a')}, {"a/b.bin", fileBytes(10 * U)}};
    for (const auto& [path, content] : files) folder.write(path, content);
    folder.write(".git/config", "[core]");
    folder.write("deep/.cache/blob", "cached");
    folder.write("empty.dat", "");
    std::error_code ec;
    std::filesystem::create_symlink(test::fsPath(folder.file("a.txt")), test::fsPath(folder.file("link")), ec);
    const std::string linkWarning = ec ? "" : "Warning: link is a symbolic link and is not uploaded\n";

    ASSERT_EQ(t.run(upload({"--model", "emb", "--task", "feature-extraction"})), 0) << t.errText();
    EXPECT_EQ(Json::parse(api.Requests("POST", "/models").at(0).Body),
              Json::parse(R"({"source":"upload","name":"emb","task":"feature-extraction"})"));
    Json start = Json::parse(api.Requests("POST", "/models/m1/uploads").at(0).Body);
    EXPECT_EQ(start["knative_region_id"], "r1");
    ASSERT_EQ(start["files"].size(), 3u);
    for (const auto& f : start["files"]) {
        const std::string& content = files.at(f["path"].get<std::string>());
        EXPECT_EQ(f["size"], content.size());
        EXPECT_EQ(f["sha256"], util::sha256Hex(content));
        EXPECT_EQ(util::sha256Hex(rx.Bytes("up1", f["path"])), util::sha256Hex(content)) << f["path"];
    }
    EXPECT_EQ(start["files"][0]["path"], ".github/kept");
    EXPECT_EQ(start["files"][1]["path"], "a.txt");  // "." sorts before "/"
    EXPECT_EQ(start["files"][2]["path"], "a/b.bin");
    EXPECT_EQ(t.errText(), "Warning: empty.dat is empty and is not uploaded\n" + linkWarning +
                               "Created the model emb (source upload).\n"
                               "Uploading 3 files in 256.0 KiB (new upload) into emb in eu-1\n"
                               "  .github/kept (16.0 KiB) uploaded, 6%\n"
                               "  a.txt 64.0 KiB / 80.0 KiB, 31%\n"
                               "  a.txt (80.0 KiB) uploaded, 37%\n"
                               "  a/b.bin 64.0 KiB / 160.0 KiB, 62%\n"
                               "  a/b.bin 128.0 KiB / 160.0 KiB, 87%\n"
                               "  a/b.bin (160.0 KiB) uploaded, 100%\n"
                               "Upload complete: the offline copy of emb in eu-1 is ready.\n");
    EXPECT_EQ(t.outText(),
              "Model:      emb\n"
              "Region:     eu-1\n"
              "Upload:     up1\n"
              "Snapshot:   snap-up1 (ready)\n"
              "Files:      3\n"
              "Size:       256.0 KiB\n"
              "\n"
              "Serve it offline: zelk models deploy emb --mode offline --region eu-1\n");

    // Without checksums no file carries one; the machine form holds the upload and the copy.
    api.On("GET", "/models", Reply::json(200, kUploadLibrary));
    t.clear();
    ASSERT_EQ(t.run(upload({"--model", "emb", "--no-checksum", "-o", "json", "-q"})), 0) << t.errText();
    for (const auto& f : Json::parse(api.Requests("POST", "/models/m1/uploads").at(1).Body)["files"])
        EXPECT_FALSE(f.contains("sha256"));
    Json out = Json::parse(t.outText());
    EXPECT_EQ(out["upload"]["id"], "up2");
    EXPECT_EQ(out["snapshot"]["status"], "ready");
    EXPECT_EQ(api.Count("POST", "/models"), 1);
}

TEST_F(UploadTest, FailuresLeaveTheUploadOpenAndResumeFromAChunkBoundary) {
    FakeModelReceiver rx(api, {.ChunkSize = K});
    const std::string a = fileBytes(10 * U, 'a'), b = fileBytes(6 * U, 'b');
    folder.write("a.bin", a);
    folder.write("b.bin", b);

    // The third chunk fails: the first two stay with the region.
    rx.FailChunk(3, 500);
    EXPECT_EQ(t.run(upload({"--model", "emb"})), 8);
    EXPECT_NE(t.errText().find(resumeWarning("up1") + "Error: upload a.bin at offset 131072: "), std::string::npos)
        << t.errText();
    EXPECT_EQ(rx.Upload("up1").Files[0].Held, 8 * U);

    t.clear();
    size_t seen = rx.Chunks().size();
    ASSERT_EQ(t.run(upload({"--model", "emb", "--resume", "up1"})), 0) << t.errText();
    auto chunks = rx.Chunks();
    using Chunk = std::pair<std::string, int64_t>;
    EXPECT_EQ(std::vector<Chunk>(chunks.begin() + seen, chunks.end()),
              (std::vector<Chunk>{{"a.bin", 8 * U}, {"b.bin", 0}, {"b.bin", 4 * U}}));
    EXPECT_EQ(rx.Bytes("up1", "a.bin"), a);
    EXPECT_EQ(rx.Bytes("up1", "b.bin"), b);
    EXPECT_NE(t.errText().find("Uploading 2 files in 256.0 KiB (resuming up1) into emb in eu-1\n"
                               "  a.bin (160.0 KiB) uploaded, 62%\n"),
              std::string::npos)
        << t.errText();

    // Held bytes are rounded down to a chunk boundary; a file held whole is not sent again.
    rx.Add({.ID = "up7",
            .ModelID = "m1",
            .RegionID = "r1",
            .Status = "ready",
            .Files = {{.Path = "a.bin", .Size = 10 * U, .Held = 6 * U, .Data = a.substr(0, 6 * U)},
                      {.Path = "b.bin", .Size = 6 * U, .Held = 6 * U, .Data = b}}});
    t.clear();
    seen = rx.Chunks().size();
    ASSERT_EQ(t.run(upload({"--model", "emb", "--resume", "up7"})), 0) << t.errText();
    chunks = rx.Chunks();
    EXPECT_EQ(std::vector<Chunk>(chunks.begin() + seen, chunks.end()),
              (std::vector<Chunk>{{"a.bin", 4 * U}, {"a.bin", 8 * U}}));
    EXPECT_EQ(rx.Bytes("up7", "a.bin"), a);

    // A receiver that keeps less than it was sent fails the upload, which stays open.
    t.clear();
    rx.ShortChunk(static_cast<int>(rx.Chunks().size()) + 2);
    EXPECT_EQ(t.run(upload({"--model", "emb"})), 1);
    EXPECT_EQ(t.errText().substr(t.errText().find("Warning: the upload")),
              resumeWarning("up2") +
                  "Error: upload a.bin at offset 65536: the region holds 65536 bytes of the file, not 131072\n");

    // A count past the 64-bit range is a malformed answer, not a wrapped count.
    t.clear();
    api.On("PUT", "/models/*/uploads/*/chunk", Reply::json(200, R"({"path":"a.bin","uploaded_bytes":1e30})"));
    EXPECT_EQ(t.run(upload({"--model", "emb"})), 1);
    const std::string err = t.errText();
    EXPECT_NE(err.find("Error: upload a.bin at offset 0: decode PUT /models/m1/uploads/"), std::string::npos) << err;
    EXPECT_NE(err.find("/chunk: field uploaded_bytes: 1e+30 does not fit a 64-bit integer\n"), std::string::npos) << err;
}

TEST_F(UploadTest, ResumesThatDoNotFitAreRefusedBeforeAnyChunk) {
    FakeModelReceiver rx(api, {.ChunkSize = K});
    folder.write("a.bin", "0123456789");
    folder.write("b.bin", "abcdef");
    auto file = [](std::string path, int64_t size) { return test::ReceivedModelFile{.Path = path, .Size = size}; };
    rx.Add({.ID = "other", .ModelID = "m2", .RegionID = "r1", .Status = "ready", .Files = {file("a.bin", 10), file("b.bin", 6)}});
    rx.Add({.ID = "moved", .ModelID = "m1", .RegionID = "r2", .Status = "ready", .Files = {file("a.bin", 10), file("b.bin", 6)}});
    rx.Add({.ID = "more", .ModelID = "m1", .RegionID = "r1", .Status = "ready",
            .Files = {file("a.bin", 10), file("b.bin", 6), file("c.bin", 1)}});
    rx.Add({.ID = "less", .ModelID = "m1", .RegionID = "r1", .Status = "ready", .Files = {file("a.bin", 10)}});
    rx.Add({.ID = "resized", .ModelID = "m1", .RegionID = "r1", .Status = "ready", .Files = {file("a.bin", 11), file("b.bin", 6)}});
    rx.Add({.ID = "done", .ModelID = "m1", .RegionID = "r1", .Status = "completed", .Files = {file("a.bin", 10), file("b.bin", 6)}});
    rx.Add({.ID = "busy", .ModelID = "m1", .RegionID = "r1", .Status = "completing", .Files = {file("a.bin", 10)}});
    struct Case {
        std::string id;
        int code;
        std::string tail;  // the end of standard error
    };
    const Case cases[] = {
        {"other", 1,
         "Error: upload other fills the model m2 in the region r1, not this model and region: give the --model and "
         "--region it was started with\n"},
        {"moved", 1,
         "Error: upload moved fills the model m1 in the region r2, not this model and region: give the --model and "
         "--region it was started with\n"},
        {"more", 1, resumeWarning("more") + "Error: upload more holds 3 files, the directory 2: start a new upload\n"},
        {"less", 1,
         resumeWarning("less") + "Error: upload less does not hold b.bin with 6 bytes: start a new upload\n"},
        {"resized", 1,
         resumeWarning("resized") + "Error: upload resized does not hold a.bin with 10 bytes: start a new upload\n"},
        // A completion whose answer was lost was carried out, or is being: the listing of the
        // model's offline copies shows the copy, whatever the folder holds now.
        {"done", 1, "Error: upload done is already completed; `zelk models snapshots emb` shows its offline copy\n"},
        {"busy", 1, "Error: upload busy is being completed; `zelk models snapshots emb` shows its offline copy\n"},
    };
    for (const auto& c : cases) {
        t.clear();
        EXPECT_EQ(t.run(upload({"--model", "emb", "--resume", c.id})), c.code) << c.id;
        const std::string err = t.errText();
        EXPECT_EQ(err.substr(err.size() - std::min(err.size(), c.tail.size())), c.tail) << c.id;
        if (c.tail.find("stays open") == std::string::npos) {
            EXPECT_EQ(err.find("stays open"), std::string::npos) << c.id;
        }
    }
    EXPECT_TRUE(rx.Chunks().empty());
}

TEST_F(UploadTest, CtrlCInTheReceiverWaitAbortsTheUpload) {
    FakeModelReceiver rx(api, {.PreparingPolls = 1 << 30});
    folder.write("w.bin", "weights");
    auto interruptAfterPolls = [&](const std::string& id) {
        std::stop_source stop;
        std::jthread interrupt([&] {
            while (api.Count("GET", "/models/m1/uploads/" + id) < 2) std::this_thread::sleep_for(1ms);
            stop.request_stop();
        });
        return test::runStoppable(t, upload({"--model", "emb", "--timeout", "1h"}), stop.get_token());
    };

    EXPECT_EQ(interruptAfterPolls("up1"), 1);
    EXPECT_EQ(t.errText().substr(t.errText().find("Aborted the upload")), "Aborted the upload up1.\nAborted.\n");
    EXPECT_EQ(t.errText().find("timed out"), std::string::npos);
    EXPECT_TRUE(rx.Upload("up1").Aborted);
    EXPECT_TRUE(rx.Chunks().empty());

    // When the abort fails too, the user learns the upload is still open.
    settle();
    api.On("DELETE", "/models/m1/uploads/up2", Reply::json(500, R"({"message":"down"})"));
    t.clear();
    EXPECT_EQ(interruptAfterPolls("up2"), 1);
    EXPECT_EQ(t.errText().substr(t.errText().find("Warning: the upload")), resumeWarning("up2") + "Aborted.\n");
}

// The completion makes the offline copy. When its answer is lost (a gateway's 504 after the
// server made the copy), or the command is stopped while the server holds it, the copy may be
// there: the listing of the model's copies is named, and the resume, which may still complete
// an upload that was not, says so of one that was.
TEST_F(UploadTest, ACompletionWhoseAnswerIsLostOrStoppedNamesTheOfflineCopies) {
    FakeModelReceiver rx(api);
    folder.write("w.bin", "weights");
    std::stop_source* stop = nullptr;
    api.Around([&](const test::Recorded& r, size_t, const std::function<Reply()>& answer) {
        if (r.Method != "POST" || !r.Path.ends_with("/complete")) return answer();
        answer();  // the copy is made
        if (!stop) return Reply::json(504, R"({"message":"upstream request timeout"})");
        stop->request_stop();
        return Reply::json(200, "{}").delay(10min);  // held until the test ends
    });
    const std::string maybeMade =
        "Warning: the offline copy of emb in eu-1 may have been created; `zelk models snapshots emb` shows whether it "
        "was\n";
    auto resumeUnlessCompleted = [&](const std::string& id) {
        std::string w = resumeWarning(id);
        return w.replace(w.find(": continue"), 0, " unless it was completed");
    };
    const std::string completed =
        "Error: upload up1 is already completed; `zelk models snapshots emb` shows its offline copy\n";

    // The answer lost: the warnings, then the error; the advice followed finds the copy made.
    EXPECT_EQ(t.run(upload({"--model", "emb"})), 8);
    std::string err = t.errText();
    const std::string warnings = maybeMade + resumeUnlessCompleted("up1") + "Error: ";
    EXPECT_EQ(err.substr(err.find("Warning: "), warnings.size()), warnings) << err;
    t.clear();
    EXPECT_EQ(t.run(upload({"--model", "emb", "--resume", "up1"})), 1);
    EXPECT_EQ(t.errText().substr(t.errText().find("Error: ")), completed);
    EXPECT_EQ(api.Count("POST", "/models/m1/uploads/up1/complete"), 1);
    EXPECT_EQ(rx.Chunks().size(), 1u);

    // Stopped while the server holds it: the listing is named before the abort, and where the
    // abort is refused, the resume as well.
    struct Case {
        const char* what;
        std::string id;
        int abortStatus;  // 0: the receiver aborts it
        std::string tail;
    } cases[] = {
        {"aborted", "up2", 0, maybeMade + "Aborted the upload up2.\nAborted.\n"},
        {"the abort refused", "up3", 409, maybeMade + resumeUnlessCompleted("up3") + "Aborted.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.abortStatus) api.On("DELETE", "/models/m1/uploads/" + c.id, Reply::json(c.abortStatus, R"({"message":"completing"})"));
        std::stop_source source;
        stop = &source;
        t.clear();
        EXPECT_EQ(test::runStoppable(t, upload({"--model", "emb"}), source.get_token()), 1);
        err = t.errText();
        EXPECT_EQ(err.substr(std::min(err.size(), err.find("Warning: "))), c.tail);
        EXPECT_EQ(api.Count("POST", "/models/m1/uploads/" + c.id + "/complete"), 1);
    }
}

TEST_F(UploadTest, ChecksBeforeAnythingIsSent) {
    folder.write("only/empty-1", "");
    folder.write("empty-2", "");
    struct Case {
        std::vector<std::string> flags;
        int code;
        std::string err;
    };
    const Case cases[] = {
        {{}, 2,
         "Error: --model is required (the model to upload into; created with --task when it does not exist)\n"},
        {{"--model", "emb"}, 2,
         "Warning: empty-2 is empty and is not uploaded\nWarning: only/empty-1 is empty and is not uploaded\n"
         "Error: " + folder.path() + " holds no files to upload\n"},
    };
    for (const auto& c : cases) {
        t.clear();
        EXPECT_EQ(t.run(upload(c.flags)), c.code);
        EXPECT_EQ(t.errText(), c.err);
    }
    EXPECT_TRUE(api.Requests().empty());

    folder.write("w.bin", "weights");
    const Case lookups[] = {
        {{"--model", "nope"}, 2, "Error: the model nope does not exist: give --task to create it\n"},
        {{"--model", "org/minilm"}, 2, "Error: minilm is a hub model; files are uploaded into models of source upload\n"},
    };
    for (const auto& c : lookups) {
        t.clear();
        EXPECT_EQ(t.run(upload(c.flags)), c.code);
        EXPECT_EQ(t.errText().substr(t.errText().find("Error:")), c.err);
    }
    EXPECT_EQ(api.Count("POST", "/models/*/uploads"), 0);
    EXPECT_EQ(api.Count("POST", "/models"), 0);

    t.clear();
    EXPECT_EQ(t.run({"models", "upload", folder.file("w.bin"), "--model", "emb"}), 1);
    EXPECT_EQ(t.errText(), "Error: " + folder.file("w.bin") + " is not a directory\n");
}
