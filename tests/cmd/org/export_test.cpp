// zelk org export: the package download (skip, resume, restart, verify, file modes), the
// destination and passphrase rules, the estimate and the progress lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "api/client.hpp"
#include "cmd/org/org.hpp"
#include "platform/files.hpp"
#include "support/command_test.hpp"
#include "support/error_text.hpp"
#include "support/run_stoppable.hpp"
#include "support/ws_server.hpp"
#include "util/fileio.hpp"
#include "util/sha256.hpp"

using namespace zelk;
using test::Reply;

namespace {

// Drives `org export` against a fake API: the start request answers with export e1, the status
// route describes a finished package by name, size and digest, and the download route hands out
// bytes in whatever way a test wants. Runs are judged by exit code, both output streams, the bytes
// on disk and the recorded requests. The fixture shares one directory, one target path and the
// digest of this content; registering a route again replaces its answer, which is how a test
// changes the server between runs. Destinations and progress lines are also tested by calling
// their functions directly.
const std::string kContent = "0123456789abcdefghij";  // 20 bytes

// The arguments are pasted into the JSON as they are. `size` goes in unquoted, so a test can send
// any number, such as -1 or 1e30, and `filename` must already be escaped for JSON. An empty `sha`
// makes a package without a usable digest.
std::string transferJSON(const std::string& status, const std::string& sha, const std::string& filename = "acme.zelkpkg",
                         const std::string& size = "20") {
    return R"({"data":{"id":"e1","kind":"export","status":")" + status + R"(","progress":100,"package":{"filename":")" +
           filename + R"(","size_bytes":)" + size + R"(,"sha256":")" + sha + R"(","downloadable":true}}})";
}

// Runs the rest of a test in another working directory.
struct Cwd {
    // The initializer reads the old directory before the constructor body changes it. Declared as
    // a local of a test, the object goes back there before the fixture and its directory are torn
    // down.
    std::filesystem::path old = std::filesystem::current_path();
    explicit Cwd(const std::string& to) { std::filesystem::current_path(test::fsPath(to)); }
    ~Cwd() { std::filesystem::current_path(test::fsPath(old)); }
};

// SetUp registers the start and status routes but no download route, so a test that expects bytes
// must register one itself, with serveRanges() or a handler of its own.
class OrgExportTest : public test::LoggedInTest {
protected:
    std::string sha = util::sha256Hex(kContent);
    std::string path = dir.file("pkg.zelkpkg");

    void SetUp() override { exportWith(sha); }
    // The start answers "running" and the first status request already "completed", so the wait
    // for the export ends at its first poll. It must be called again after api.Reset(), which
    // forgets the routes.
    void exportWith(const std::string& digest) {
        api.On("POST", "/org-transfers/export", Reply::json(202, R"({"data":{"id":"e1","kind":"export","status":"running"}})"));
        api.On("GET", "/org-transfers/e1", Reply::json(200, transferJSON("completed", digest)));
    }
    // The handler keeps its own copy of the body, since it is called long after this method has
    // returned. A request without a Range header gets the whole body.
    void serveRanges(const std::string& body = kContent) {
        api.OnFunc("GET", "/org-transfers/e1/download",
                   [body](const test::Recorded& r) { return Reply::ranged(body, r.Header("Range")); });
    }
    std::string fileText() { return util::readFile(path); }
    // Lists the downloads in order of arrival, with an empty string for a request without a Range
    // header: {"bytes=8-", ""} is a resume that was given up for a full download. The list reaches
    // back to the last api.Reset(), not just to the last run.
    std::vector<std::string> ranges() {
        std::vector<std::string> out;
        for (const auto& r : api.Requests("GET", "/org-transfers/e1/download")) out.push_back(r.Header("Range"));
        return out;
    }
};

}  // namespace

// A local file is resumed when it is shorter than the package and there is a digest to check the
// result against; in the other cases the download starts at byte 0. Whatever was there before and
// whatever the server answers, the file must end up as exactly kContent, readable by its owner
// alone.
TEST_F(OrgExportTest, DownloadSkipsResumesOrRestarts) {
    struct Case {
        const char* name;
        std::optional<std::string> existing;  // the local file before the run
        bool withDigest;
        std::function<Reply(const test::Recorded&)> server;
        std::vector<std::string> ranges;  // Range headers of the download requests
        const char* firstLine;            // the progress line after "Exporting…" and the status line
    };
    auto ranged = [](const test::Recorded& r) { return Reply::ranged(kContent, r.Header("Range")); };
    // Ignores the Range header, as a server may. The client asked from byte 8 and gets byte 0
    // onwards, so it has to drop its eight local bytes instead of appending.
    auto whole = [](const test::Recorded&) { return Reply::text(200, kContent, "application/octet-stream"); };
    // A 206 for a range other than the one asked for; a second request without a range gets it all.
    auto wrongRange = [](const test::Recorded& r) {
        if (r.Header("Range").empty()) return Reply::text(200, kContent, "application/octet-stream");
        // Bytes from offset 2 for a request from offset 8: appended, they would spoil the file.
        // The client has to compare Content-Range with what it asked for, and then ask once more
        // without a range.
        return Reply::text(206, kContent.substr(2), "application/octet-stream")
            .header("Content-Range", "bytes 2-19/20");
    };
    // Rows whose local bytes must be dropped use x's or a tail, and the row that must keep them
    // uses the real first eight bytes, so a wrong choice shows in the final text or in the ranges.
    // Without a digest, eight leftover bytes could not be told from a real beginning, hence the
    // full download in the last row.
    const Case cases[] = {
        {"no file", std::nullopt, true, ranged, {""}, "Downloading acme.zelkpkg (20 B)…"},
        {"shorter, 206", kContent.substr(0, 8), true, ranged, {"bytes=8-"}, "Resuming the download of PATH at 8 B"},
        {"shorter, 200 instead of 206", "XXXXXXXX", true, whole, {"bytes=8-"}, "Resuming the download of PATH at 8 B"},
        {"shorter, wrong Content-Range", "XXXXXXXX", true, wrongRange, {"bytes=8-", ""},
         "Resuming the download of PATH at 8 B"},
        {"equal, other digest", std::string(20, 'x'), true, ranged, {""}, "Downloading acme.zelkpkg (20 B)…"},
        {"larger", kContent + "tail", true, ranged, {""}, "Downloading acme.zelkpkg (20 B)…"},
        {"shorter, package without digest", "XXXXXXXX", false, ranged, {""}, "Downloading acme.zelkpkg (20 B)…"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The reset comes first because it clears both the routes and the record that ranges()
        // reads; the routes are then registered afresh for this row.
        api.Reset();
        exportWith(c.withDigest ? sha : "");
        api.OnFunc("GET", "/org-transfers/e1/download", c.server);
        std::filesystem::remove(test::fsPath(path));
        if (c.existing) {
            dir.write("pkg.zelkpkg", *c.existing);
            // Starts from 0644 so that the check for 0600 below also covers a file that was there
            // before the run, not just one the command created. Where posixMode() yields no value,
            // that check is skipped.
            platform::setPosixMode(path, 0644);
        }
        test::TestApp a;
        a.app->PollInterval = std::chrono::milliseconds(1);
        EXPECT_EQ(a.run({"org", "export", "-f", path}), 0) << a.errText();
        EXPECT_EQ(fileText(), kContent);
        EXPECT_EQ(ranges(), c.ranges);
        if (auto mode = platform::posixMode(path)) {
            EXPECT_EQ(*mode & 0777, 0600u);
        }
        std::string first = c.firstLine;
        // PATH in the table stands for the test's own path, which is known only at run time. Rows
        // without it are left alone.
        if (auto at = first.find("PATH"); at != std::string::npos) first.replace(at, 4, path);
        // A resume prints its own line and then the same "Downloading" line, with the full size,
        // that a fresh download prints; rfind with position 0 serves as a starts-with test.
        // Comparing the whole text also shows that a second request, as in the wrong Content-Range
        // row, adds no line.
        EXPECT_EQ(a.errText(), "Exporting the organization (e1)…\nExport: completed 100%\n" + first + "\n" +
                                   (std::string(c.firstLine).rfind("Resuming", 0) == 0
                                        ? "Downloading acme.zelkpkg (20 B)…\n"
                                        : "") +
                                   "Saved " + path + " (20 B).\n");
        EXPECT_NE(a.outText().find("Saved to:   " + path), std::string::npos) << a.outText();
    }
}

TEST_F(OrgExportTest, CompleteFileIsKeptAndABrokenDownloadResumes) {
    dir.write("pkg.zelkpkg", kContent);
    test::TestApp done;
    // No download route is registered yet, so the complete file has to be recognised from the
    // status answer and the local bytes alone. The second run does the same without --quiet, to
    // see the message.
    EXPECT_EQ(done.run({"org", "export", "-f", path, "--quiet"}), 0);
    EXPECT_EQ(api.Count("GET", "/org-transfers/e1/download"), 0);
    test::TestApp loud;
    EXPECT_EQ(loud.run({"org", "export", "-f", path}), 0);
    EXPECT_NE(loud.errText().find(path + " is already downloaded.\n"), std::string::npos);

    std::filesystem::remove(test::fsPath(path));
    // The connection breaks after five bytes. The run fails but leaves them in the file, and that
    // is what lets the next run ask for "bytes=5-" instead of starting over.
    api.On("GET", "/org-transfers/e1/download", Reply::pieces({{kContent.substr(0, 5)}}, "application/octet-stream").cut());
    test::TestApp broken;
    EXPECT_EQ(broken.run({"org", "export", "-f", path}), 1);
    EXPECT_EQ(fileText(), kContent.substr(0, 5));

    serveRanges();
    test::TestApp again;
    EXPECT_EQ(again.run({"org", "export", "-f", path}), 0) << again.errText();
    EXPECT_EQ(fileText(), kContent);
    // The record still holds the broken run's request, so only the last entry belongs to the
    // resume.
    EXPECT_EQ(ranges().back(), "bytes=5-");
}

TEST_F(OrgExportTest, DownloadShortOfTheAnnouncedSizeFailsAndKeepsWhatArrived) {
    // A server that ends the answer cleanly after half the bytes: without a digest nothing else
    // would notice. The raw server sends no length and closes; it runs on Linux only.
    std::unique_ptr<test::WSServer> raw;
#ifndef _WIN32
    // With neither a Content-Length nor chunked encoding, closing the connection is the regular
    // end of an HTTP/1.1 body, so ten bytes pass as a complete answer. Only the size from the
    // status answer shows that half is lacking.
    raw = std::make_unique<test::WSServer>([](test::WSPeer& p) {
        p.readRequest();
        p.sendRaw("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n" +
                  kContent.substr(0, 10));
        p.close();
    });
#endif
    struct Case {
        const char* name;
        std::optional<std::string> existing;
        bool withDigest;
        std::function<Reply(const test::Recorded&)> server;
        // The size of the file after the run, local bytes included, which is also the number in
        // the error. A longer answer counts in full: 24, as the file is not cut back to 20.
        int64_t received;
    };
    const Case cases[] = {
        {"no length, closed", std::nullopt, false,
         [&](const test::Recorded&) {
             // Sends the client on to the raw server. `raw` is captured by reference and used only
             // when a request comes in, so the row can stand in the table on Windows too, where
             // `raw` is null; the loop skips it there before anything is requested.
             return Reply::text(302, "").header("Location", "http://127.0.0.1:" + std::to_string(raw->Port()) + "/pkg");
         },
         10},
        {"shorter with its length", std::nullopt, false,
         [](const test::Recorded&) { return Reply::text(200, kContent.substr(0, 10), "application/octet-stream"); }, 10},
        {"longer", std::string(20, 'x'), false,
         [](const test::Recorded&) { return Reply::text(200, kContent + "tail", "application/octet-stream"); }, 24},
        {"resumed, the rest cut", kContent.substr(0, 8), true,
         [](const test::Recorded&) {
             // The header promises bytes 8 to 19, twelve of them, and the body carries four, so
             // the file ends at 8 + 4 = 12. The digest plays no part in the error: the size is
             // checked first.
             return Reply::text(206, kContent.substr(8, 4), "application/octet-stream")
                 .header("Content-Range", "bytes 8-19/20");
         },
         12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!raw && std::string(c.name) == "no length, closed") continue;
        api.Reset();
        exportWith(c.withDigest ? sha : "");
        api.OnFunc("GET", "/org-transfers/e1/download", c.server);
        std::filesystem::remove(test::fsPath(path));
        if (c.existing) dir.write("pkg.zelkpkg", *c.existing);
        test::TestApp a;
        a.app->PollInterval = std::chrono::milliseconds(1);
        EXPECT_EQ(a.run({"org", "export", "-f", path}), 1);
        EXPECT_NE(a.errText().find("Error: " + path + ": the download ended after " + std::to_string(c.received) +
                                   " bytes, the package has 20\n"),
                  std::string::npos)
            << a.errText();
        EXPECT_EQ(a.errText().find("Saved"), std::string::npos);
        // The bytes stay for the next run, which resumes or starts again by their size.
        EXPECT_EQ(static_cast<int64_t>(std::filesystem::file_size(test::fsPath(path))), c.received);
    }

    // To standard output nothing can be taken back, but the command fails all the same.
    api.On("GET", "/org-transfers/e1/download", Reply::text(200, kContent.substr(0, 10), "application/octet-stream"));
    test::TestApp out;
    // There is no path to name here, so the error speaks of the export instead.
    EXPECT_EQ(out.run({"org", "export", "-f", "-"}), 1);
    EXPECT_NE(out.errText().find("Error: the package of export e1: the download ended after 10 bytes, the package "
                                 "has 20\n"),
              std::string::npos)
        << out.errText();
}

TEST_F(OrgExportTest, ABodyPastTheAnnouncedSizeIsStoppedThere) {
    // An endless body: a package of 20 bytes that never ends.
    auto endless = [](int status) {
        // The repeat count is so large that the body does not end within the test: the run returns
        // only because the client stops reading by itself.
        Reply r = Reply::pieces({{std::string(64 << 10, 'x'), std::chrono::milliseconds(0), int64_t{1} << 40}},
                                "application/octet-stream");
        r.Status = status;
        // The range has to match the eight local bytes, otherwise the client would discard this
        // answer and ask again from the start, and the resumed case would not be tested.
        if (status == 206) r.header("Content-Range", "bytes 8-19/20");
        return r;
    };
    // The bytes one answer may hand over at once: the most that goes past the size.
    const int64_t piece = 512 << 10;
    // Reads the byte count out of the error; std::stoll stops at the blank after the digits.
    // Without the message it gives -1, so the check for more than 20 fails with the error text
    // instead of an exception from the parse.
    auto receivedIn = [](const std::string& err) {
        const std::string at = "the download ended after ";
        auto p = err.find(at);
        return p == std::string::npos ? int64_t{-1} : std::stoll(err.substr(p + at.size()));
    };
    struct Case {
        const char* name;
        std::optional<std::string> existing;
        int status;
        bool toStdout;
    };
    const Case cases[] = {
        {"to a file", std::nullopt, 200, false},
        {"resumed", kContent.substr(0, 8), 206, false},
        {"to standard output", std::nullopt, 200, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(test::fsPath(path));
        if (c.existing) dir.write("pkg.zelkpkg", *c.existing);
        api.On("GET", "/org-transfers/e1/download", endless(c.status));
        test::TestApp a;
        a.app->PollInterval = std::chrono::milliseconds(1);
        EXPECT_EQ(a.run({"org", "export", "-f", c.toStdout ? "-" : path}), 1);
        const int64_t received = receivedIn(a.errText());
        // How far past the size the client gets depends on how the body is split in transfer, so
        // the count is held to a range: more than 20 and at most 20 + 524288 = 524308. The same
        // number must then match the file or the standard output exactly.
        EXPECT_GT(received, 20) << a.errText();
        EXPECT_LE(received, 20 + piece);
        const std::string what = c.toStdout ? "the package of export e1" : path;
        EXPECT_NE(a.errText().find("Error: " + what + ": the download ended after " + std::to_string(received) +
                                   " bytes, the package has 20\n"),
                  std::string::npos)
            << a.errText();
        if (c.toStdout) {
            EXPECT_EQ(static_cast<int64_t>(a.outText().size()), received);
            EXPECT_FALSE(std::filesystem::exists(test::fsPath(path)));
        } else {
            EXPECT_EQ(static_cast<int64_t>(std::filesystem::file_size(test::fsPath(path))), received);
        }
    }
}

// Without a size (below zero, or none) the download has no bound, and the lines tell what was
// saved instead of a size of 0.
TEST_F(OrgExportTest, AnnouncedSizeBelowZeroIsNoSizeAndBeyondTheRangeIsMalformed) {
    // Far more than either announced size, so a bound taken from -1 or 0 would stop the download
    // at once. 200000 / 1024 gives the 195.3 KiB of the "Saved" line.
    const std::string body(200000, 'z');
    serveRanges(body);
    for (const char* size : {"-1", "0"}) {
        SCOPED_TRACE(size);
        std::filesystem::remove(test::fsPath(path));
        // The digest is taken from this body, not from kContent, because the download still has to
        // match it when the size is unknown.
        api.On("GET", "/org-transfers/e1",
               Reply::json(200, transferJSON("completed", util::sha256Hex(body), "acme.zelkpkg", size)));
        test::TestApp none;
        none.app->PollInterval = std::chrono::milliseconds(1);
        EXPECT_EQ(none.run({"org", "export", "-f", path}), 0) << none.errText();
        EXPECT_EQ(none.errText(), "Exporting the organization (e1)…\nExport: completed 100%\n"
                                  "Downloading acme.zelkpkg…\nSaved " + path + " (195.3 KiB).\n");
        EXPECT_EQ(fileText(), body);
        test::TestApp out;
        EXPECT_EQ(out.run({"org", "export", "-f", "-"}), 0) << out.errText();
        EXPECT_EQ(out.outText(), body);
        EXPECT_EQ(out.errText(), "Exporting the organization (e1)…\nExport: completed 100%\n");
    }

    std::filesystem::remove(test::fsPath(path));
    // 1e30 is valid JSON but far above the largest 64-bit integer, about 9.2e18. Decoding the
    // status answer fails, so the run ends before it prints a status line or touches the file.
    api.On("GET", "/org-transfers/e1", Reply::json(200, transferJSON("completed", sha, "acme.zelkpkg", "1e30")));
    // The runs above have already fetched the package, so the check is that this count does not
    // grow.
    const int downloads = api.Count("GET", "/org-transfers/e1/download");
    test::TestApp huge;
    EXPECT_EQ(huge.run({"org", "export", "-f", path}), 1);
    EXPECT_EQ(huge.errText(), "Exporting the organization (e1)…\nError: decode GET /org-transfers/e1: field "
                              "package.size_bytes: 1e+30 does not fit a 64-bit integer\n");
    EXPECT_EQ(api.Count("GET", "/org-transfers/e1/download"), downloads);
    EXPECT_FALSE(std::filesystem::exists(test::fsPath(path)));
}

TEST_F(OrgExportTest, DigestMismatchStdoutAndLocalNames) {
    // Twenty other bytes: the length is right, so only the digest can tell them from the package.
    serveRanges("ABCDEFGHIJKLMNOPQRST");
    test::TestApp bad;
    EXPECT_EQ(bad.run({"org", "export", "-f", path}), 1);
    EXPECT_NE(bad.errText().find("Error: " + path + " does not match the package's SHA-256 (" + sha +
                                 "); remove it and download again\n"),
              std::string::npos);
    EXPECT_EQ(fileText(), "ABCDEFGHIJKLMNOPQRST");

    serveRanges();
    test::TestApp out;
    // Even with -o json, standard output must hold the package bytes and nothing else, or a pipe
    // reading them would get a damaged package.
    EXPECT_EQ(out.run({"org", "export", "-f", "-", "-o", "json"}), 0);
    EXPECT_EQ(out.outText(), kContent);

    // The default name is the last element of the server's file name, either separator.
    std::filesystem::remove(test::fsPath(path));
    // Without -f the package is saved in the working directory, so the test moves into its own.
    Cwd cwd(dir.path());
    // Four backslashes in the source are two in the JSON and one in the name the client sees,
    // a/b\pkg.zelkpkg, whose last element is pkg.zelkpkg. The other two names leave no file name
    // to use. The second string is the name as the error quotes it, empty where the run must
    // succeed.
    const std::pair<std::string, std::string> names[] = {{"a/b\\\\pkg.zelkpkg", ""}, {"..", "\"..\""}, {"x/", "\"x/\""}};
    for (const auto& [name, quoted] : names) {
        SCOPED_TRACE(name);
        api.On("GET", "/org-transfers/e1", Reply::json(200, transferJSON("completed", sha, name)));
        test::TestApp a;
        if (quoted.empty()) {
            EXPECT_EQ(a.run({"org", "export"}), 0) << a.errText();
            EXPECT_EQ(util::readFile(dir.file("pkg.zelkpkg")), kContent);
        } else {
            EXPECT_EQ(a.run({"org", "export"}), 1);
            EXPECT_NE(a.errText().find("Error: the package's file name " + quoted +
                                       " gives no local file name; name one with -f FILE\n"),
                      std::string::npos)
                << a.errText();
        }
    }
}

// A name the server chose never writes over a file the download did not write: a file of that
// name that is not this package ends the command before anything is asked for or written.
TEST_F(OrgExportTest, AServerNamedPackageNeverReplacesAnotherFile) {
    serveRanges();
    Cwd cwd(dir.path());
    // A download under a server-chosen name is collected in the second file first, so its absence
    // after a run shows that none was begun.
    const std::string name = "zelk.yaml", part = "zelk.yaml.zelk-partial";
    struct Case {
        const char* name;
        std::optional<std::string> existing;  // a file of that name, or a directory
        bool withDigest;
    };
    // With -f, files like these would be resumed or written over; here they are refused. Only a
    // matching digest proves that a file is the package, so even the right bytes are refused when
    // the server sent no digest.
    const Case cases[] = {
        {"shorter, with a digest", std::string(8, 'y'), true},
        {"its size, another digest", std::string(20, 'y'), true},
        {"larger", kContent + "tail", true},
        {"empty", "", true},
        {"the package's bytes, but no digest to tell", kContent, false},
        {"a directory", std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        api.Reset();
        serveRanges();
        api.On("POST", "/org-transfers/export", Reply::json(202, R"({"data":{"id":"e1","kind":"export","status":"running"}})"));
        api.On("GET", "/org-transfers/e1", Reply::json(200, transferJSON("completed", c.withDigest ? sha : "", name)));
        std::filesystem::remove_all(test::fsPath(dir.file(name)));
        if (c.existing) dir.write(name, *c.existing);
        else std::filesystem::create_directory(test::fsPath(dir.file(name)));
        test::TestApp a;
        a.app->PollInterval = std::chrono::milliseconds(1);
        EXPECT_EQ(a.run({"org", "export"}), 1);
        // Standard error is compared whole, so no "Downloading" or "Resuming" line may slip in
        // before the refusal.
        EXPECT_EQ(a.errText(), "Exporting the organization (e1)…\nExport: completed 100%\nError: " + name +
                                   " exists and is not known to be this package: name the file with -f FILE\n");
        EXPECT_EQ(api.Count("GET", "/org-transfers/e1/download"), 0);
        if (c.existing) {
            EXPECT_EQ(util::readFile(dir.file(name)), *c.existing);
        }
        EXPECT_FALSE(std::filesystem::exists(test::fsPath(dir.file(part))));
    }

    // This package, whole: kept as it is, nothing fetched.
    std::filesystem::remove_all(test::fsPath(dir.file(name)));
    dir.write(name, kContent);
    api.On("GET", "/org-transfers/e1", Reply::json(200, transferJSON("completed", sha, name)));
    test::TestApp done;
    EXPECT_EQ(done.run({"org", "export"}), 0) << done.errText();
    EXPECT_NE(done.errText().find("\n" + name + " is already downloaded.\n"), std::string::npos) << done.errText();
    EXPECT_EQ(api.Count("GET", "/org-transfers/e1/download"), 0);

    // With -f the user named the file: the shorter one is resumed, as ever.
    dir.write(name, kContent.substr(0, 8));
    test::TestApp named;
    EXPECT_EQ(named.run({"org", "export", "-f", name}), 0) << named.errText();
    EXPECT_EQ(util::readFile(dir.file(name)), kContent);
    // The list goes back to the last reset, so a single entry also confirms that the run before
    // this one fetched nothing.
    EXPECT_EQ(ranges(), std::vector<std::string>{"bytes=8-"});
}

// A package the server names with letters outside ASCII and outside any one ANSI code page is
// saved under that name.
TEST_F(OrgExportTest, AServerNamedPackageOutsideASCII) {
    Cwd cwd(dir.path());
    api.On("GET", "/org-transfers/e1", Reply::json(200, transferJSON("completed", sha, "ünï 日本.zelkpkg")));
    serveRanges();
    test::TestApp a;
    a.app->PollInterval = std::chrono::milliseconds(1);
    // An ASSERT, since the file read next would not be there after a failed run.
    ASSERT_EQ(a.run({"org", "export"}), 0) << a.errText();
    EXPECT_EQ(util::readFile(dir.file("ünï 日本.zelkpkg")), kContent);
    EXPECT_NE(a.errText().find("Saved ünï 日本.zelkpkg (20 B).\n"), std::string::npos) << a.errText();
}

// The download of a server-named package keeps a file of its own until it is whole and
// verified; a broken one stays for the next run, which resumes from it.
TEST_F(OrgExportTest, AServerNamedDownloadKeepsItsPartialFile) {
    Cwd cwd(dir.path());
    // Full paths for the checks on disk; the messages compared below use the bare names, as the
    // command works relative to the current directory.
    const std::string final = dir.file("acme.zelkpkg"), part = dir.file("acme.zelkpkg.zelk-partial");
    // Runs without -f, so the server's name and its partial file apply, and returns standard
    // error. The steps below build on what the step before left on disk, so their order matters.
    auto run = [&](int code) {
        test::TestApp a;
        a.app->PollInterval = std::chrono::milliseconds(1);
        EXPECT_EQ(a.run({"org", "export"}), code) << a.errText();
        return a.errText();
    };

    api.On("GET", "/org-transfers/e1/download", Reply::pieces({{kContent.substr(0, 5)}}, "application/octet-stream").cut());
    run(1);
    EXPECT_FALSE(std::filesystem::exists(test::fsPath(final)));
    EXPECT_EQ(util::readFile(part), kContent.substr(0, 5));
    // The partial file must be private while it is still incomplete, not just once it has its
    // final name.
    if (auto mode = platform::posixMode(part)) {
        EXPECT_EQ(*mode & 0777, 0600u);
    }
    serveRanges();
    std::string err = run(0);
    // The resume line names the partial file, the other two the package. Searching for the three
    // as one string also fixes their order, with nothing in between.
    EXPECT_NE(err.find("Resuming the download of acme.zelkpkg.zelk-partial at 5 B\nDownloading acme.zelkpkg (20 B)…\n"
                       "Saved acme.zelkpkg (20 B).\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(ranges().back(), "bytes=5-");
    EXPECT_EQ(util::readFile(final), kContent);
    EXPECT_FALSE(std::filesystem::exists(test::fsPath(part)));

    // An answer that ends cleanly, short: what arrived stays, under the partial name alone.
    std::filesystem::remove(test::fsPath(final));
    // The finished package had to go first: left in place, it would count as already downloaded
    // and this answer would not be asked for.
    api.On("GET", "/org-transfers/e1/download", Reply::text(200, kContent.substr(0, 10), "application/octet-stream"));
    err = run(1);
    EXPECT_NE(err.find("Error: acme.zelkpkg.zelk-partial: the download ended after 10 bytes, the package has 20\n"),
              std::string::npos)
        << err;
    EXPECT_FALSE(std::filesystem::exists(test::fsPath(final)));
    EXPECT_EQ(util::readFile(part), kContent.substr(0, 10));

    // Bytes that are not the package: reported, kept apart from the package's name.
    std::filesystem::remove(test::fsPath(part));
    // With the partial file gone the download starts at byte 0 and reaches the full 20 bytes, so
    // the size is right and only the digest fails.
    serveRanges("ABCDEFGHIJKLMNOPQRST");
    err = run(1);
    EXPECT_NE(err.find("Error: acme.zelkpkg.zelk-partial does not match the package's SHA-256 (" + sha +
                       "); remove it and download again\n"),
              std::string::npos)
        << err;
    EXPECT_FALSE(std::filesystem::exists(test::fsPath(final)));
    // The next run starts that partial file again from the start.
    serveRanges();
    run(0);
    // The leftover file already has all 20 bytes, but the wrong ones. A range from its end would
    // fetch nothing, so the request must carry none.
    EXPECT_EQ(ranges().back(), "");
    EXPECT_EQ(util::readFile(final), kContent);

    // A file that takes the name while the download runs is not written over.
    std::filesystem::remove(test::fsPath(final));
    // The handler creates the file after the command has looked for one and before the download is
    // given its final name. A check at the start alone would miss it, so the last step has to
    // refuse an existing file as well.
    api.OnFunc("GET", "/org-transfers/e1/download", [&](const test::Recorded&) {
        util::writeFile(final, "mine", 0644);
        return Reply::text(200, kContent, "application/octet-stream");
    });
    err = run(1);
    EXPECT_NE(err.find("Error: acme.zelkpkg exists and is not known to be this package: name the file with -f FILE\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(util::readFile(final), "mine");
    // The whole package stays under its partial name; the failed run does not throw it away.
    EXPECT_EQ(util::readFile(part), kContent);
}

// A partial download is a file only this program makes: a file of the user's beside the
// package is never taken for one, and anything under the partial name that is not a regular
// file with that one name ends the command before anything is fetched or written.
TEST_F(OrgExportTest, OnlyItsOwnPartialFileIsWritten) {
    namespace fs = std::filesystem;
    Cwd cwd(dir.path());
    const std::string name = "notes.txt", part = "notes.txt.zelk-partial", other = dir.file("elsewhere/other");
    struct Case {
        const char* name;
        std::function<void()> plant;  // puts something beside the package's name
        // For the links this is the file they lead to: bytes or permissions changed through the
        // partial name would show up here.
        std::string kept;             // the file that must stay as it was
        const char* content;          // its content
        // False where the planted file has nothing to do with the download, which must then
        // succeed beside it.
        bool refused;
    };
    auto hardLink = [&](const std::string& at) {
        // `at` is copied because the parameter is gone by the time the returned function runs.
        // `other` and `dir` belong to the test and its fixture and live long enough to be used by
        // reference.
        return [&, at] { fs::create_hard_link(test::fsPath(other), test::fsPath(at)); };
    };
    // Only the exact partial name counts: NAME.part belongs to the user, whatever it is. A hard
    // link is a second name for the same file, so writing to it would change the file elsewhere
    // just as a symbolic link would.
    const Case cases[] = {
        {"a draft of the user's at NAME.part", [&] { dir.write(name + ".part", "draft"); }, dir.file(name + ".part"),
         "draft", false},
        {"NAME.part, a hard link to a file elsewhere", hardLink(name + ".part"), other, "keep", false},
        {"the partial name, a hard link to a file elsewhere", hardLink(part), other, "keep", true},
#ifndef _WIN32
        {"the partial name, a symbolic link to a file elsewhere", [&] { fs::create_symlink(test::fsPath(other), test::fsPath(part)); }, other,
         "keep", true},
#endif
        {"the partial name, a directory", [&] { fs::create_directory(part); }, other, "keep", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears whatever the previous row planted, directories included. For a symbolic link,
        // remove_all takes away the link and not the file it points to.
        for (const auto& e : fs::directory_iterator(test::fsPath(dir.path()))) fs::remove_all(e.path());
        api.Reset();
        serveRanges();
        api.On("POST", "/org-transfers/export", Reply::json(202, R"({"data":{"id":"e1","kind":"export","status":"running"}})"));
        api.On("GET", "/org-transfers/e1", Reply::json(200, transferJSON("completed", sha, name)));
        // Written before plant(), because a hard link can only be made to a file that exists.
        dir.write("elsewhere/other", "keep");
        c.plant();
        // Taken after planting and before the run: a command that set its private mode through a
        // link would leave the content alone but change the permissions of the file behind it.
        const auto mode = platform::posixMode(c.kept);
        const bool private_ = platform::ownerOnly(c.kept);
        test::TestApp a;
        a.app->PollInterval = std::chrono::milliseconds(1);
        if (c.refused) {
            EXPECT_EQ(a.run({"org", "export"}), 1);
            EXPECT_EQ(a.errText(), "Exporting the organization (e1)…\nExport: completed 100%\nError: " + part +
                                       " is in the way of the download and is not a partial download of it: name "
                                       "the file with -f FILE\n");
            EXPECT_EQ(api.Count("GET", "/org-transfers/e1/download"), 0);
            EXPECT_FALSE(fs::exists(name));
        } else {
            EXPECT_EQ(a.run({"org", "export"}), 0) << a.errText();
            EXPECT_EQ(util::readFile(name), kContent);
            // One request without a range: had the five bytes of "draft" been taken for a partial
            // download, it would have asked for "bytes=5-".
            EXPECT_EQ(ranges(), std::vector<std::string>{""});
            EXPECT_FALSE(fs::exists(part));
        }
        EXPECT_EQ(util::readFile(c.kept), c.content);
        EXPECT_EQ(platform::posixMode(c.kept), mode);
        EXPECT_EQ(platform::ownerOnly(c.kept), private_);
    }
}

TEST_F(OrgExportTest, RequestFlagsEstimateAndPassphrase) {
    api.On("GET", "/projects", Reply::json(200, R"({"data":[{"id":"p1","name":"shop"},{"id":"p2","name":"api"}]})"));
    api.On("GET", "/bindings", Reply::json(200, R"({"data":[{"id":"b1","name":"db","type":"postgres"}]})"));
    api.On("POST", "/org-transfers/export/estimate", Reply::json(200, R"({"data":{"projects":2,"versions":5,
        "code_bytes":2048,"bindings":[{"id":"b1","name":"db","type":"postgres","usage_bytes":10,"data_supported":true}],
        "binding_data_bytes":10,"images":{"count":2,"bytes":null},"total_bytes":3000,"warnings":["big"]}})"));
    test::TestApp est;
    // "ALL", in any case, outweighs the named bindings, so the body says just "all" and the
    // unknown name "missing" causes no error. --to is not examined with --estimate: the same value
    // ends the next run with code 2.
    EXPECT_EQ(est.run({"org", "export", "--estimate", "-p", "shop", "-p", "api", "--binding-data", "db",
                       "--binding-data", "ALL", "--binding-data", "missing", "--to", "Binding:x"}),
              0)
        << est.errText();
    EXPECT_EQ(api.Last().Body, R"({"projects":["p1","p2"],"binding_data":"all"})");
    // Three --binding-data values cost one lookup, not one each.
    EXPECT_EQ(api.Count("GET", "/bindings"), 1);
    // A null images.bytes prints as a note in place of a size, and a binding without a region as
    // "-". 3000 / 1024 gives the 2.9 KiB of the total.
    EXPECT_EQ(est.outText(),
              "Projects:           2\nVersions:           5\nCode:               2.0 KiB\nBinding data:       10 B\n"
              "Images:             2 (size known when pulled)\nTotal (at least):   2.9 KiB\n\n"
              "BINDING   TYPE       REGION   DATA   SIZE\ndb        postgres   -        yes    10 B\nNote: big\n");

    test::TestApp bad;
    // Unlike "ALL", the "binding:" prefix must be in lower case. Wrong usage exits with 2, where a
    // failed export exits with 1.
    EXPECT_EQ(bad.run({"org", "export", "--to", "Binding:x"}), 2);
    EXPECT_EQ(bad.errText(), "Error: unknown --to \"Binding:x\" (download, binding:<name> or s3://bucket[/prefix])\n");

    // Clears the variable, so that a passphrase set on the machine running the tests cannot
    // satisfy --secrets.
    test::EnvGuard pass("ZELK_EXPORT_PASSPHRASE", nullptr);
    // Empties the request record: the count of 0 further down then shows that all three passphrase
    // errors come before anything is sent.
    api.Reset();
    test::TestApp none;
    EXPECT_EQ(none.run({"org", "export", "--estimate", "--secrets"}), 2);
    EXPECT_EQ(none.errText(), "Error: --secrets needs a passphrase: --passphrase-file FILE or $ZELK_EXPORT_PASSPHRASE\n");
    // Characters count, not bytes: eleven two-byte letters are too few.
    pass.set("ééééééééééé");
    test::TestApp shortPass;
    EXPECT_EQ(shortPass.run({"org", "export", "--secrets"}), 2);
    EXPECT_EQ(shortPass.errText(), "Error: the passphrase must have at least 12 characters\n");
    test::TestApp missing;
    EXPECT_EQ(missing.run({"org", "export", "--secrets", "--passphrase-file", dir.file("nope")}), 2);
    EXPECT_EQ(api.Requests().size(), 0u);

    // Only the line ending is cut, the carriage return included. The two trailing blanks belong to
    // the passphrase and must arrive in the request body.
    dir.write("pass", "correct horse  \r\n");
    api.On("POST", "/org-transfers/export", Reply::json(202, R"({"data":{"id":"e9","kind":"export","status":"queued",
        "destination":{"type":"binding","binding_name":"backups"}}})"));
    api.On("GET", "/bindings", Reply::json(200, R"({"data":[{"id":"b7","name":"backups","type":"object"}]})"));
    test::TestApp start;
    EXPECT_EQ(start.run({"org", "export", "--secrets", "--passphrase-file", dir.file("pass"), "--to",
                         "binding:backups", "--no-wait"}),
              0)
        << start.errText();
    // The binding's name has been looked up and is sent as its id, b7. The body is compared as
    // text, so the order of the fields is part of the check.
    EXPECT_EQ(api.Last().Body,
              R"({"include_secrets":true,"passphrase":"correct horse  ","destination":{"type":"binding","binding_id":"b7"}})");
    // No status route is registered for e9: with --no-wait the command must return after the start
    // without asking for one.
    EXPECT_EQ(start.errText(), "Export e9 started; follow it with `zelk org transfer e9`.\n");
    EXPECT_NE(start.outText().find("Destination:   binding backups (-)\n"), std::string::npos) << start.outText();
}

TEST_F(OrgExportTest, Destinations) {
    api.On("GET", "/bindings", Reply::json(200, R"({"data":[{"id":"b1","name":"kv","type":"redis"}]})"));
    auto c = t.app->Client();
    test::EnvGuard key("AWS_ACCESS_KEY_ID", "AK"), secret("AWS_SECRET_ACCESS_KEY", "SK");
    // With AWS_REGION unset the region falls back to AWS_DEFAULT_REGION, which is where "eu-2" in
    // the expected results comes from.
    test::EnvGuard region("AWS_REGION", nullptr), fallback("AWS_DEFAULT_REGION", "eu-2");
    struct Case {
        std::string to, prefix, endpoint;
        std::optional<bool> pathStyle;
        std::string want;  // the destination's JSON, or the error
    };
    const Case cases[] = {
        {" download ", "", "", std::nullopt, R"({"type":"download"})"},
        {"", "", "", std::nullopt, R"({"type":"download"})"},
        {"s3://bkt", "", "https://s3", std::nullopt,
         R"({"type":"s3","endpoint":"https://s3","bucket":"bkt","region":"eu-2","access_key_id":"AK","secret_access_key":"SK"})"},
        {"s3://bkt/a/b/", "c", "e", false,
         R"({"type":"s3","prefix":"a/b/c","endpoint":"e","bucket":"bkt","region":"eu-2","access_key_id":"AK","secret_access_key":"SK","path_style":false})"},
        {"s3://bkt/", "", "e", std::nullopt,
         R"({"type":"s3","endpoint":"e","bucket":"bkt","region":"eu-2","access_key_id":"AK","secret_access_key":"SK"})"},
        {"s3:///x", "", "e", std::nullopt, "--to s3://bucket[/prefix] needs a bucket"},
        {"s3://bkt", "", "", std::nullopt, "--to s3://… needs --s3-endpoint"},
        {"binding:", "", "", std::nullopt, "--to binding:<name> needs the name of an object binding"},
        {"binding:kv", "", "", std::nullopt, "binding kv is a redis binding; the destination must be an object binding"},
        {"binding:nope", "", "", std::nullopt, "binding \"nope\" not found"},
    };
    for (const auto& c2 : cases) {
        SCOPED_TRACE(c2.to);
        std::string got = test::errorText([&] {
            // A result is thrown as an error carrying its JSON, so errorText() returns either the
            // destination or the real error, and one comparison serves both kinds of row.
            throw Error(Json(cmd::orgDestination({}, *c, c2.to, c2.prefix, c2.endpoint, c2.pathStyle, "")).dump());
        });
        EXPECT_EQ(got, c2.want);
    }
    // Only the secret is taken away and the key id stays set: one of the two is not enough.
    secret.set(nullptr);
    EXPECT_EQ(test::errorText([&] { cmd::orgDestination({}, *c, "s3://b", "", "e", std::nullopt, ""); }),
              "--to s3://… needs AWS_ACCESS_KEY_ID and AWS_SECRET_ACCESS_KEY in the environment");
}

TEST_F(OrgExportTest, ProgressLinesChangeWithStatusPhaseOrTenPercent) {
    // The returned function remembers what it saw last, so the whole sequence has to go through
    // this one object.
    auto progress = cmd::orgProgress(*t.app, "Export");
    auto at = [](const char* status, const char* phase, int64_t pct, const char* msg = "") {
        api::OrgTransfer tr;
        tr.Status = status;
        tr.Phase = phase;
        tr.Progress = pct;
        tr.Message = msg;
        return tr;
    };
    // 37 prints as 30%, rounded down to the ten. 39 lies in the same ten, and its new message
    // alone prints nothing. 40 starts a new ten, and 41 prints because the phase changed, still as
    // 40%. The last line, for "completed", leaves the phase out.
    for (const auto& tr : {at("running", "code", 37, "packing"), at("running", "code", 39, "other"),
                           at("running", "code", 40), at("running", "images", 41), at("completed", "images", 100)})
        progress(tr);
    EXPECT_EQ(t.errText(),
              "Export: running (code) 30% — packing\nExport: running (code) 40%\nExport: running (images) 40%\n"
              "Export: completed 100%\n");
}

// A download stopped on its way keeps what arrived: the partial file is named, and that a new run
// resumes it.
TEST_F(OrgExportTest, AStoppedDownloadNamesThePartialFileItKeeps) {
    Cwd cwd(dir.path());
    const std::string part = dir.file("acme.zelkpkg.zelk-partial");
    std::stop_source stop;
    api.OnFunc("GET", "/org-transfers/e1/download", [stop, part](const test::Recorded&) {
        // The stop comes once the five bytes are in the partial file, however slow the machine.
        std::thread([stop, part]() mutable {
            // With an error_code, asking for the size of a file that does not exist yet is an
            // ordinary failed try and not an exception in a detached thread, which would end the
            // program.
            std::error_code ec;
            // At least 20 seconds of tries, a millisecond apart. After that the stop is requested
            // anyway, so a download that writes nothing fails the checks below instead of hanging
            // the test.
            for (int i = 0; i < 20000; i++) {
                auto size = std::filesystem::file_size(test::fsPath(part), ec);
                if (!ec && size >= 5) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            // Copies of a stop_source share one state, so this reaches the token given to
            // runStoppable(), while the detached thread depends on nothing that goes away with the
            // handler.
            stop.request_stop();
        }).detach();
        // Five bytes, then nothing until the client leaves.
        return Reply::pieces({{kContent.substr(0, 5)}}, "application/octet-stream").hold();
    });
    test::TestApp a;
    a.app->PollInterval = std::chrono::milliseconds(1);
    EXPECT_NE(test::runStoppable(a, {"org", "export", "-q"}, stop.get_token()), 0);
    // -q silences the progress lines but not this warning, without which the user would not learn
    // of the kept file.
    EXPECT_NE(a.errText().find("Warning: the partial download acme.zelkpkg.zelk-partial (5 B) is kept: the same `zelk "
                               "org export` run again resumes it\n"),
              std::string::npos)
        << a.errText();
    EXPECT_EQ(util::readFile(part), kContent.substr(0, 5));
}

// Under --quiet nothing else names the export the server goes on making: a stop while its status
// is asked (the answer still to come, or come) names it with the command that shows it, so that a
// rerun does not make a second unknowingly. Without --quiet its progress line named it already.
TEST_F(OrgExportTest, AStopWhileItsStatusIsAskedNamesTheExport) {
    const std::string named = "Warning: the export e1 is left on the server; `zelk org transfer e1` shows it\n";
    for (bool answered : {false, true}) {
        for (bool quiet : {true, false}) {
            SCOPED_TRACE(testing::Message() << (answered ? "answered" : "in flight") << (quiet ? ", -q" : ""));
            std::stop_source stop;
            // Stopping from inside the handler puts the stop at a known point, while the status
            // request is open. Answered, the client gets a status and has to notice the stop
            // afterwards; unanswered, it has to abandon the request.
            api.OnFunc("GET", "/org-transfers/e1", [stop, answered](const test::Recorded&) mutable {
                stop.request_stop();
                // The status is "running" and not "completed", so the answer by itself gives the
                // run no way to finish.
                if (answered) return Reply::json(200, R"({"data":{"id":"e1","kind":"export","status":"running","progress":5}})");
                return Reply::pieces({}, "application/json").hold();  // nothing until the client leaves
            });
            test::TestApp a;
            a.app->PollInterval = std::chrono::milliseconds(1);
            std::vector<std::string> args = {"org", "export", "-f", path};
            if (quiet) args.push_back("-q");
            EXPECT_NE(test::runStoppable(a, args, stop.get_token()), 0);
            // Checks both directions at once: the warning must be there with -q and must be absent
            // without it.
            EXPECT_EQ(a.errText().find(named) != std::string::npos, quiet) << a.errText();
            if (!quiet) {
                EXPECT_NE(a.errText().find("Exporting the organization (e1)"), std::string::npos) << a.errText();
            }
            // The record is not reset between the runs, so this 0 covers all of them up to here.
            EXPECT_EQ(api.Count("GET", "/org-transfers/e1/download"), 0);
        }
    }
}
