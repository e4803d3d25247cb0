// Organisation transfers in the client: the package upload with resume against the stateful
// fake receiver, the transfer wait, and the requests whose bodies or answers have rules.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>

#include "api/client.hpp"
#include "api/errors.hpp"
#include "api/org/transfers.hpp"
#include "api/upload_chunk.hpp"
#include "api/upload_time.hpp"
#include "support/api_fixture.hpp"
#include "support/error_text.hpp"
#include "support/fake_api.hpp"
#include "support/fake_org_receiver.hpp"
#include "support/test_app.hpp"
#include "util/sha256.hpp"

using namespace zelk::api;
using zelk::test::errorText;
using zelk::test::FakeAPI;
using zelk::test::FakeOrgReceiver;
using zelk::test::OrgReceiverOptions;
using zelk::test::ReceivedImport;
using zelk::test::Reply;
using zelk::test::TempDir;

namespace {

// The chunk the fake receiver asks for: the smallest the client sends.
constexpr int64_t TransferChunk = MinChunkSize;

// The fixed seed gives the same bytes on each call, so digests can be compared. Pseudo-random
// content also makes a chunk stored at the wrong offset show up as a difference, which a repeated
// letter would not.
std::string transferBytes(size_t n, unsigned seed = 11) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(gen());
    return s;
}

// A plain struct rather than a gtest fixture, so that a test can build a fresh client, fake API,
// directory and phase list for each case of a loop.
struct Upload : zelk::test::ApiFixture {
    TempDir dir;
    std::vector<std::string> phases;  // "phase done/total"

    std::string file(const std::string& content, const std::string& name = "acme.zelkpkg") {
        dir.write(name, content);
        return dir.file(name);
    }
    // The progress callback captures `this` and appends to `phases`, so a second run on the same
    // object adds to the first one's entries. The 1 ms poll keeps the wait after the upload short.
    OrgTransfer run(const std::string& path) {
        return ImportPackage(client, {}, path,
                             {.PollInterval = std::chrono::milliseconds(1),
                              .Progress = [this](const std::string& p, int64_t done, int64_t total) {
                                  phases.push_back(p + " " + std::to_string(done) + "/" + std::to_string(total));
                              }});
    }
};

}  // namespace

TEST(OrgImportPackage, UploadsResumesAndCountsAsTheServerSays) {
    // Two and a half chunks, so that the last one is short: with 64 KiB chunks that is 163840
    // bytes.
    const int64_t size = 2 * TransferChunk + TransferChunk / 2;
    const std::string content = transferBytes(static_cast<size_t>(size));
    const std::string digest = zelk::util::sha256Hex(content);
    // `chunks` lists the offset and length of the requests expected, and `started` says whether a
    // new import was created (1) or the earlier one was used (0).
    struct Case {
        const char* name;
        OrgReceiverOptions opts;
        std::optional<ReceivedImport> earlier;  // left by an earlier run
        std::vector<std::pair<int64_t, int64_t>> chunks;
        int started;
    };
    auto earlier = [&](int64_t uploaded, std::string sha) {
        ReceivedImport r{.ID = "old", .Filename = "acme.zelkpkg", .SHA256 = std::move(sha), .Size = size,
                         .Uploaded = uploaded};
        // A negative count turns into a huge size_t here, and substr stops at the end of the
        // content. The impossible counts below therefore still build a valid record, holding the
        // whole file.
        r.Data = content.substr(0, static_cast<size_t>(uploaded));
        return r;
    };
    const std::vector<std::pair<int64_t, int64_t>> whole = {{0, TransferChunk}, {TransferChunk, TransferChunk}, {2 * TransferChunk, TransferChunk / 2}};
    // An earlier import is taken up only if its digest matches and its count lies between 0 and
    // the file's size. With 96 KiB held, one chunk from there to 160 KiB finishes the file. In the
    // "inside the chunk" case the first answer says 32 KiB, so the client sends 32 to 96 KiB and
    // then 96 to 160 KiB. A count of 0 after a chunk does not send it back to the start; it goes
    // on by what it sent.
    const Case cases[] = {
        {"fresh in chunks of the size asked", {.ChunkSize = TransferChunk}, std::nullopt, whole, 1},
        {"no chunk size: 8 MiB", {}, std::nullopt, {{0, size}}, 1},
        {"resumed when the digest matches", {.ChunkSize = TransferChunk}, earlier(TransferChunk + TransferChunk / 2, digest), {{TransferChunk + TransferChunk / 2, TransferChunk}}, 0},
        {"a name-only match is not resumed", {.ChunkSize = TransferChunk}, earlier(TransferChunk + TransferChunk / 2, ""), whole, 1},
        {"already complete", {.ChunkSize = TransferChunk}, earlier(size, digest), {}, 0},
        {"count behind the bytes sent: moves on by them",
         {.ChunkSize = TransferChunk, .Answer = [](int, int64_t, int64_t, int64_t) { return int64_t{0}; }},
         std::nullopt,
         whole,
         1},
        {"count inside the chunk: sends the rest again",
         {.ChunkSize = TransferChunk,
          .Answer = [](int n, int64_t, int64_t, int64_t held) { return n == 1 ? TransferChunk / 2 : held; }},
         std::nullopt,
         {{0, TransferChunk}, {TransferChunk / 2, TransferChunk}, {TransferChunk + TransferChunk / 2, TransferChunk}},
         1},
        {"count beyond the file: held to its size",
         {.ChunkSize = TransferChunk, .Answer = [](int, int64_t, int64_t, int64_t) { return int64_t{1} << 40; }},
         std::nullopt,
         {{0, TransferChunk}},
         1},
        {"a failing list starts anew", {.ChunkSize = TransferChunk, .ListFails = true}, earlier(TransferChunk + TransferChunk / 2, digest), whole, 1},
        // A count no import of this file can hold is no place to resume from.
        {"a count below zero starts anew", {.ChunkSize = TransferChunk}, earlier(-5000, digest), whole, 1},
        {"the lowest count starts anew", {.ChunkSize = TransferChunk}, earlier(std::numeric_limits<int64_t>::min(), digest), whole, 1},
        {"a count beyond the file starts anew", {.ChunkSize = TransferChunk}, earlier(size + 1, digest), whole, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case, so that neither requests nor imports carry over into the
        // next.
        Upload u;
        FakeOrgReceiver rx(u.api, c.opts);
        if (c.earlier) rx.Add(*c.earlier);
        OrgTransfer t = u.run(u.file(content));
        EXPECT_EQ(t.Status, "planned");
        EXPECT_EQ(rx.Chunks(), c.chunks);
        EXPECT_EQ(rx.Started(), c.started);
        // "imp-1" is the id of the first import started on this receiver. When the earlier one is
        // resumed it does not exist, so these checks apply to new imports alone.
        if (c.started) {
            EXPECT_EQ(rx.Import("imp-1").SHA256, digest);
            EXPECT_EQ(rx.Import("imp-1").Filename, "acme.zelkpkg");
        }
        // Where the server's count was believed, the bytes it holds are the file's.
        if (std::string(c.name).find("beyond") == std::string::npos) {
            // The case's name decides whether this check runs, so renaming a case with "beyond" in
            // it changes what is tested. In the case that answers 1 << 40, the client stops after
            // the first chunk and the receiver holds just that much.
            EXPECT_EQ(rx.Import(c.started ? "imp-1" : "old").Data, content);
        }
    }
}

// Where the server's count moves an upload: the chunk's end or past it, on by the bytes sent
// when it says nothing, back into the chunk once, but not twice in a row.
TEST(ChunkCursor, TakesACountInsideTheChunkOnceInARow) {
    // One step is a chunk of `sent` bytes at `offset`, the count `held` that the server answers
    // with, and the offset the cursor should give for the next chunk.
    struct Step {
        int64_t offset, sent, held, next;  // next -1: the error
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // Results are capped at the file's 25 bytes: 10 bytes sent from 20 give 25, not 30. After a
    // short count of 4, the whole chunk up to 14 clears the memory of it, so the short 18 is
    // accepted again. Without a whole chunk in between, as with 1 and then 2, the second short
    // count is an error.
    const Case cases[] = {
        {"counts at the chunk's end", {{0, 10, 10, 10}, {10, 10, 20, 20}, {20, 5, 25, 25}}},
        {"no count, or one behind", {{0, 10, 0, 10}, {10, 10, 3, 20}, {20, 10, -1, 25}}},
        {"ahead or past the file", {{0, 10, 15, 15}, {15, 10, 1000, 25}}},
        {"short once, then whole, then short again", {{0, 10, 4, 4}, {4, 10, 14, 14}, {14, 10, 18, 18}, {18, 7, 25, 25}}},
        {"short twice in a row", {{0, 10, 1, 1}, {1, 10, 2, -1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cursor remembers whether the last count was short, so the steps of a case must share
        // one cursor and run in order, and the next case needs a new one.
        ChunkCursor cursor(25);
        for (const auto& s : c.steps) {
            if (s.next >= 0) {
                EXPECT_EQ(cursor.next(s.offset, s.sent, s.held), s.next);
                continue;
            }
            // For the failing step, the message names offset 1, the 2 bytes held and the 11 that
            // the chunk should have reached.
            EXPECT_EQ(errorText([&] { cursor.next(s.offset, s.sent, s.held); }),
                      "the server's count of received bytes goes nowhere: after the chunk sent again at offset " +
                          std::to_string(s.offset) + " it holds " + std::to_string(s.held) + " bytes, short of " +
                          std::to_string(s.offset + s.sent) + " again");
        }
    }
}

// A server that counts chunks as one byte more (here the first three) stops the upload after
// two requests, not one per byte.
TEST(OrgImportPackage, ACountThatGoesNowhereStopsTheUpload) {
    Upload u;
    // The first chunk starts at 0 and is answered with 1, so the client goes back to offset 1.
    // That chunk is answered with 2, short of 65537, which is the second short count in a row.
    FakeOrgReceiver rx(u.api, {.ChunkSize = TransferChunk, .Answer = [](int n, int64_t offset, int64_t, int64_t held) {
                                   return n <= 3 ? offset + 1 : held;
                               }});
    const std::string path = u.file(transferBytes(static_cast<size_t>(5 * TransferChunk)));
    EXPECT_EQ(errorText([&] { u.run(path); }),
              "the server's count of received bytes goes nowhere: after the chunk sent again at offset 1 it holds 2 "
              "bytes, short of " + std::to_string(TransferChunk + 1) + " again");
    // Had the client followed the answers, a third request would have started at offset 2.
    EXPECT_EQ(rx.Chunks(), (std::vector<std::pair<int64_t, int64_t>>{{0, TransferChunk}, {1, TransferChunk}}));
}

TEST(OrgImportPackage, AListWithACountPastTheRangeStartsAnew) {
    const std::string content = transferBytes(static_cast<size_t>(2 * TransferChunk + 2));
    const std::string size = std::to_string(content.size());
    // The first count is one more than the largest int64_t, the second one more than the largest
    // uint64_t, and the third is written as a floating-point number.
    for (const std::string count : {"9223372036854775808", "18446744073709551616", "1e30"}) {
        SCOPED_TRACE(count);
        Upload u;
        FakeOrgReceiver rx(u.api, {.ChunkSize = TransferChunk});
        // The list is written as raw JSON because an int64_t cannot carry these counts. Size and
        // digest match the file, so the count alone keeps this import from being resumed.
        u.api.On("GET", "/org-transfers",
                 Reply::json(200, R"({"data":[{"id":"old","kind":"import","status":"uploading","upload":{"size_bytes":)" +
                                      size + R"(,"uploaded_bytes":)" + count + R"(,"sha256":")" +
                                      zelk::util::sha256Hex(content) + R"("}}]})"));
        EXPECT_EQ(u.run(u.file(content)).Status, "planned");
        EXPECT_EQ(rx.Started(), 1);
        EXPECT_EQ(rx.Import("imp-1").Data, content);
        // A resumed upload would report "resume" first, so this also shows that the old import was
        // left alone.
        EXPECT_EQ(u.phases.at(0), "uploading 0/" + size);
    }
}

TEST(OrgImportPackage, ReportsPhasesAndRetriesAChunk) {
    Upload u;
    FakeOrgReceiver rx(u.api, {.ChunkSize = TransferChunk});
    const std::string content = transferBytes(static_cast<size_t>(TransferChunk + 4));
    // The stored name "x" differs from the file's, yet the import is taken up: the digest decides.
    // A count of 0 is valid and still means a resume, not a new import.
    rx.Add({.ID = "old", .Filename = "x", .SHA256 = zelk::util::sha256Hex(content), .Size = TransferChunk + 4, .Uploaded = 0});
    // The 503 makes the client send the first chunk again, which is why offset 0 appears twice in
    // the receiver's list.
    rx.FailChunk(1, 503);
    OrgTransfer t = u.run(u.file(content));
    EXPECT_EQ(t.ID, "old");
    EXPECT_EQ(rx.Import("old").Data, content);
    EXPECT_EQ(rx.Chunks(), (std::vector<std::pair<int64_t, int64_t>>{{0, TransferChunk}, {0, TransferChunk}, {TransferChunk, 4}}));
    auto at = [](const char* phase, int64_t done) { return phase + (" " + std::to_string(done) + "/" + std::to_string(TransferChunk + 4)); };
    // The retry adds no progress entry: "uploading" at 0 is reported once although that chunk was
    // sent twice. Equal reports are not merged, as the two "verifying" entries show. The byte
    // count stays at the full size through the phases after the upload.
    EXPECT_EQ(u.phases, (std::vector<std::string>{at("resume", 0), at("uploading", 0), at("uploading", TransferChunk),
                                                  at("uploading", TransferChunk + 4), at("verifying", TransferChunk + 4),
                                                  at("verifying", TransferChunk + 4), at("planned", TransferChunk + 4)}));
}

TEST(OrgImportPackage, HugeChunkSizeIsHeldTo64MiB) {
    Upload u;
    u.api.RecordBodiesUpTo(0);
    // The receiver asks for chunks of 1 TiB. Without the cap the whole file would go out in one
    // request.
    FakeOrgReceiver rx(u.api, {.ChunkSize = int64_t{1} << 40, .KeepBytes = false, .VerifyingPolls = 0});
    // Five bytes over the cap is enough to force a second request, so the test needs no larger
    // file.
    const int64_t size = MaxChunkSize + 5;
    u.run(u.file(std::string(static_cast<size_t>(size), 'z')));
    EXPECT_EQ(rx.Chunks(), (std::vector<std::pair<int64_t, int64_t>>{{0, MaxChunkSize}, {MaxChunkSize, 5}}));
}

// A chunk size no real server asks for would send the package a few bytes per request: refused
// before the first chunk, the import left for a resume.
TEST(OrgImportPackage, ChunkSizeBelowTheFloorIsRefused) {
    // The two sizes are the smallest positive one and the one just below the floor, 65535. They
    // also cover the singular and the plural in the message.
    for (int64_t asked : {int64_t{1}, TransferChunk - 1}) {
        Upload u;
        FakeOrgReceiver rx(u.api, {.ChunkSize = asked});
        // The 20 KiB file would fit into a single chunk of 65535 bytes, yet it is refused: the
        // check looks at the size asked for, not at what would be sent.
        EXPECT_EQ(errorText([&] { u.run(u.file(transferBytes(20 << 10))); }),
                  "the server asks for chunks of " + std::to_string(asked) + (asked == 1 ? " byte" : " bytes") +
                      "; the smallest this client sends is 64 KiB");
        EXPECT_EQ(rx.Chunks().size(), 0u) << asked;
        // The refusal comes after the import was created, so one has been started although no
        // chunk arrived.
        EXPECT_EQ(rx.Started(), 1) << asked;
    }
}

// A chunk is given the time a slow link needs to send it, on top of the client's limit: here
// 2 s for 128 KiB beside a 1 s limit, and an answer that comes after 1.5 s.
TEST(OrgImportPackage, AChunkHasTimeForASlowLink) {
    Upload u;
    u.client = New({.APIURL = u.api.APIURL(),
                    .Token = "t",
                    .HTTPClient = std::make_shared<HTTPSettings>(HTTPSettings{.Timeout = std::chrono::seconds(1)}),
                    .Retries = -1});
    // The delay lies between the two limits: with the client's 1 s alone the request would time
    // out at 1.5 s, while 1 s plus the 2 s for sending leaves room.
    FakeOrgReceiver rx(u.api, {.ChunkSize = 2 * SlowLinkBytesPerSecond, .ChunkDelay = std::chrono::milliseconds(1500)});
    const std::string content = transferBytes(static_cast<size_t>(2 * SlowLinkBytesPerSecond));
    EXPECT_EQ(u.run(u.file(content)).Status, "planned");
    EXPECT_EQ(rx.Import("imp-1").Data, content);
}

TEST(OrgImportPackage, EmptyFileAndTransferThatTakesNoUpload) {
    Upload u;
    EXPECT_EQ(errorText([&] { u.run(u.file("")); }), u.dir.file("acme.zelkpkg") + " is empty");
    // The empty file is refused before the client contacts the server, so no import is left behind
    // there.
    EXPECT_EQ(u.api.Requests().size(), 0u);

    // The empty list leaves nothing to resume, so the client has to start an import. The answer
    // already says "verifying", and the client stops instead of sending the byte.
    u.api.On("GET", "/org-transfers", Reply::json(200, R"({"data":[]})"));
    u.api.On("POST", "/org-transfers/import", Reply::json(201, R"({"data":{"id":"i1","status":"verifying"}})"));
    EXPECT_EQ(errorText([&] { u.run(u.file("x")); }), "import i1 is verifying and takes no upload");
}

TEST(OrgWait, PollsUntilATargetAndKeepsTheTransferOnFailure) {
    FakeAPI api;
    Client c = New({.APIURL = api.APIURL(), .Token = "t"});
    auto transfer = [](const char* status) {
        return Reply::json(200, std::string(R"({"data":{"id":"e1","kind":"export","status":")") + status + "\"}}");
    };
    // The made-up status "weird" must not end the wait: a status the client does not know is
    // polled past like a running one.
    api.OnSeq("GET", "/org-transfers/e1", {transfer("running"), transfer("weird"), transfer("completed")});
    int polls = 0;
    OrgWaitOptions o{.Interval = std::chrono::milliseconds(1), .Progress = [&](const OrgTransfer&) { polls++; }};
    EXPECT_EQ(WaitOrgTransfer(c, {}, "e1", {"completed"}, o).Status, "completed");
    // Progress runs for each poll, the final one included, so three answers give three calls.
    EXPECT_EQ(polls, 3);

    // A wait for "planned" that sees "completed" fails and hands back the transfer.
    std::optional<OrgTransfer> last;
    // The answers above are used up and the last one, "completed", is given again. That status is
    // final, so waiting on for "planned" would be pointless and the wait fails instead.
    EXPECT_EQ(errorText([&] { WaitOrgTransfer(c, {}, "e1", {"planned"}, o, &last); }),
              "organization export e1 failed: completed");
    ASSERT_TRUE(last);
    EXPECT_EQ(last->Status, "completed");

    // A limit shorter than the pause still polls once.
    api.On("GET", "/org-transfers/e2", Reply::json(200, R"({"data":{"id":"e2","kind":"import","status":"applying"}})"));
    // Cleared so that the ASSERT_TRUE below proves that this call filled it, not the one before.
    last.reset();
    // The limit of 1 ms is far below the 5 s pause. The first poll still happens, which is where
    // the message gets its last status and its kind, "import".
    o.Timeout = std::chrono::milliseconds(1);
    o.Interval = std::chrono::seconds(5);
    try {
        WaitOrgTransfer(c, {}, "e2", {"completed"}, o, &last);
        ADD_FAILURE() << "no timeout";
    } catch (const TimeoutError& e) {
        EXPECT_EQ(std::string(e.what()), "timed out after 1ms waiting for organization import e2 (last status: applying)");
    }
    ASSERT_TRUE(last);
    EXPECT_EQ(api.Count("GET", "/org-transfers/e2"), 1);

    // A 404 is turned into a message that names the id, in place of the server's bare "not found".
    api.On("GET", "/org-transfers/gone", Reply::json(404, R"({"message":"not found"})"));
    EXPECT_EQ(errorText([&] { WaitOrgTransfer(c, {}, "gone", {"completed"}, o); }), "transfer \"gone\" not found");
}

TEST(OrgTransfers, RequestRules) {
    FakeAPI api;
    Client c = New({.APIURL = api.APIURL(), .Token = "t"});
    api.On("POST", "/org-transfers/i1/fetch", Reply::json(202, R"({"data":{"id":"i1"}})"));
    // With both keys empty the body is an empty object, not two empty strings. As soon as one key
    // is given both fields are sent, so the empty secret is then passed on as well.
    ResumeOrgImportFetch(c, {}, "i1", "", "");
    EXPECT_EQ(api.Last().Body, "{}");
    ResumeOrgImportFetch(c, {}, "i1", "AK", "");
    EXPECT_EQ(api.Last().Body, R"({"access_key_id":"AK","secret_access_key":""})");

    // The code "plan_blocked" selects the error type, and the client's own advice replaces the
    // server's message.
    api.On("POST", "/org-transfers/i1/apply",
           Reply::json(422, R"({"message":"plan is blocked","code":"plan_blocked"})"));
    try {
        ApplyOrgImport(c, {}, "i1", {.RestoreData = true});
        ADD_FAILURE() << "no error";
    } catch (const PlanBlockedError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "the import plan has blocking issues; fix them (region mapping, renames, runtimes) and plan again");
    }
    // The request was recorded before the error was thrown, so its body can still be checked.
    // Options left unset are sent as false rather than omitted.
    EXPECT_EQ(api.Last().Body, R"({"restore_data":true,"images":false,"invite_members":false,"deploy":false})");

    // The "*" stands for the id, so this one route answers both for "i1" and for the escaped
    // "i%201" further down.
    api.On("GET", "/org-transfers/*/history",
           Reply::json(200, R"({"data":[{"id":"h1","kind":"bill","data":{"a":1}}],"meta":{"total":7}})"));
    // An empty kind and zeros for the page and its size are left out, so the query is empty.
    OrgHistoryPage page = ListOrgImportHistory(c, {}, "i1", "", 0, 0);
    EXPECT_EQ(api.Last().RawQuery, "");
    // The total comes from `meta` and not from the records on the page: 7 against the single one
    // received.
    EXPECT_EQ(page.Total, 7);
    ASSERT_EQ(page.Records.size(), 1u);
    ListOrgImportHistory(c, {}, "i 1", "bill", 2, 50);
    EXPECT_EQ(api.Last().Path, "/org-transfers/i%201/history");
    EXPECT_EQ(api.Last().RawQuery, "kind=bill&page=2&per_page=50");
}
