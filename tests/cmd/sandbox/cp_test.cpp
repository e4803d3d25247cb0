// `zelk sandbox cp` against the fake API, with real tar programs reading the archives we write
// and writing the archives we unpack.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <thread>

#ifndef _WIN32
#include <signal.h>
#endif

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>         // open
#include <sys/resource.h>  // setrlimit
#include <sys/stat.h>      // mkfifo
#include <unistd.h>        // close
#endif

#include "cmd/sandbox/sandbox_tar.hpp"
#include "platform/files.hpp"
#include "platform/platform.hpp"
#include "platform/process.hpp"
#include "platform/utf8_paths.hpp"
#include "support/error_text.hpp"
#include "support/command_test.hpp"
#include "util/gotext.hpp"
#include "util/json.hpp"

namespace zelk {
namespace {

namespace fs = std::filesystem;
using test::Reply;

std::string readAllFile(const fs::path& p) {
    std::ifstream f(test::fsPath(p), std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

std::string tool(const std::vector<std::string>& args, std::optional<std::string> input = std::nullopt) {
    platform::ProcessSpec spec{.Args = args, .Input = std::move(input)};
    auto r = platform::RunProcess(spec);
    EXPECT_EQ(r.ExitCode, 0) << args[0] << ": " << r.Err;
    return r.Out;
}

// The type flag and the ustar name field of every header, in archive order.
std::vector<std::pair<char, std::string>> headers(const std::string& a) {
    std::vector<std::pair<char, std::string>> out;
    size_t off = 0;
    while (off + 512 <= a.size() && a[off] != '\0') {
        std::string name(a.data() + off, strnlen(a.data() + off, 100));
        int64_t size = std::stoll(std::string(a.data() + off + 124, 11), nullptr, 8);
        out.emplace_back(a[off + 156], name);
        off += 512 + static_cast<size_t>((size + 511) / 512 * 512);
    }
    return out;
}

// An entry of a tar archive as tar programs read it: its type flag, its name (a PAX path record
// over the ustar prefix and name) and the records of the extended header before it.
struct TarEntry {
    char type;
    std::string name;
    std::map<std::string, std::string> pax;
};

std::vector<TarEntry> tarEntries(const std::string& a) {
    std::vector<TarEntry> out;
    std::map<std::string, std::string> pax;
    size_t off = 0;
    while (off + 512 <= a.size() && a[off] != '\0') {
        const char* h = a.data() + off;
        const auto size = static_cast<size_t>(std::stoll(std::string(h + 124, 11), nullptr, 8));
        const std::string data = a.substr(off + 512, size);
        off += 512 + (size + 511) / 512 * 512;
        if (h[156] == 'x') {
            for (size_t at = 0; at < data.size();) {
                const size_t sp = data.find(' ', at);
                const size_t len = std::stoul(data.substr(at, sp - at));
                const std::string record = data.substr(sp + 1, at + len - sp - 2);
                pax[record.substr(0, record.find('='))] = record.substr(record.find('=') + 1);
                at += len;
            }
            continue;
        }
        std::string name(h, strnlen(h, 100));
        if (h[345] != '\0') name = std::string(h + 345, strnlen(h + 345, 155)) + "/" + name;
        if (pax.count("path")) name = pax["path"];
        out.push_back({h[156], name, std::move(pax)});
        pax.clear();
    }
    return out;
}

class SandboxCpTest : public test::LoggedInTest {
protected:
    test::TempDir files;
    std::string sandboxFile(const std::string& path) {
        return R"({"data":{"path":")" + path + R"(","is_dir":false}})";
    }
};

TEST_F(SandboxCpTest, UsageErrorsBeforeAnyRequest) {
    for (auto args : {std::vector<std::string>{"a", "b"}, {"sb1:a", "sb2:b"}, {"-", "sb1:"}, {"-", "sb1:/tmp/"}}) {
        t.clear();
        EXPECT_EQ(t.run({"sandbox", "cp", args[0], args[1]}), 2) << args[0] << " " << args[1];
    }
    EXPECT_NE(t.errText().find("stdin needs a file path in the sandbox, not a directory"), std::string::npos);
    t.clear();
    t.run({"sandbox", "cp", "C:\\x", "./a:b"});
    EXPECT_NE(t.errText().find("exactly one of SRC and DST must be a sandbox path (ID:/path)"), std::string::npos);
    EXPECT_TRUE(api.Requests().empty());
}

TEST_F(SandboxCpTest, FileUploadsLandWhereTheProbeSays) {
    files.write("data.csv", "1,2\n");
    std::string src = files.file("data.csv");
    api.OnFunc("PUT", "/sandboxes/sb1/files/content", [](const test::Recorded& r) {
        return Reply::json(200, R"({"data":{"path":")" + r.Params("path")[0] + R"(","size":4}})");
    });
    api.On("GET", "/sandboxes/sb1/files", Reply::json(404, R"({"message":"missing"})"));
    struct Case {
        std::string dst, sent;
        int probes;
    } cases[] = {{"sb1:", "/workspace/data.csv", 0}, {"sb1:new.csv", "/workspace/new.csv", 1}};
    for (const auto& c : cases) {
        int before = api.Count("GET", "/sandboxes/sb1/files");
        t.clear();
        // The request read below exists only when the copy went through.
        ASSERT_EQ(t.run({"sandbox", "cp", src, c.dst}), 0) << t.errText();
        EXPECT_EQ(api.Count("GET", "/sandboxes/sb1/files") - before, c.probes);
        auto put = api.Requests("PUT", "/sandboxes/sb1/files/content").back();
        EXPECT_EQ(put.Params("path"), std::vector<std::string>{c.sent});
        EXPECT_EQ(put.Body, "1,2\n");
        EXPECT_FALSE(put.Query.count("mode"));
        EXPECT_EQ(t.errText(), fmt::format("Copied {} (4 bytes) to sb1:{}.\n", src, c.sent));
    }
    // An existing directory without the trailing slash, found by the probe.
    api.On("GET", "/sandboxes/sb2/files", Reply::json(200, R"({"data":{"path":"/workspace","is_dir":true}})"));
    api.OnFunc("PUT", "/sandboxes/sb2/files/content", [](const test::Recorded& r) {
        return Reply::json(200, R"({"data":{"path":")" + r.Params("path")[0] + R"("}})");
    });
#ifndef _WIN32
    fs::permissions(test::fsPath(src), fs::perms::owner_exec, fs::perm_options::add);
#endif
    t.clear();
    ASSERT_EQ(t.run({"sandbox", "cp", src, "sb2:/workspace", "-o", "json"}), 0);
    auto put = api.Last();
    EXPECT_EQ(put.Params("path"), std::vector<std::string>{"/workspace/data.csv"});
#ifndef _WIN32
    EXPECT_EQ(put.Params("mode"), std::vector<std::string>{"0755"});
#endif
    EXPECT_EQ(t.outText(), "{\n  \"bytes\": 4,\n  \"files\": 1,\n  \"path\": \"/workspace/data.csv\",\n  \"sandbox_id\": \"sb2\"\n}\n");
}

TEST_F(SandboxCpTest, EmptyStdinWritesAnEmptyFile) {
    api.On("PUT", "/sandboxes/sb1/files/content", Reply::json(200, R"({"data":{"path":"/workspace/e.txt"}})"));
    EXPECT_EQ(t.run({"sandbox", "cp", "-", "sb1:e.txt"}), 0);
    EXPECT_EQ(api.Last().Body, "");
    EXPECT_EQ(api.Last().Header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(t.errText(), "Copied 0 bytes to sb1:/workspace/e.txt.\n");
}

// The answer says what the sandbox holds: a count other than what was sent (a body lost on the
// way, a file cut short) fails the copy by the sandbox path and both counts, and nothing is
// reported as copied. A file's count is its size; an archive's its bytes, or a size.
TEST_F(SandboxCpTest, AnAnswerThatHoldsOtherThanWasSentFailsTheCopy) {
    files.write("f10.txt", "0123456789");
    files.write("d/a.txt", "A");
    api.On("GET", "/sandboxes/sb1/files", Reply::json(404, R"({"message":"missing"})"));
    struct Case {
        const char* what;
        std::string src, dst, route, answer, input;
        std::string error;  // "{}" stands for the archive's size
    } cases[] = {
        {"an empty file", files.file("f10.txt"), "sb1:/data/f.txt", "/sandboxes/sb1/files/content",
         R"({"data":{"path":"/data/f.txt","size":0}})", "",
         "copy to sb1:/data/f.txt: the sandbox holds 0 bytes of the file, not the 10 bytes sent"},
        {"a file past what was sent", files.file("f10.txt"), "sb1:/data/f.txt", "/sandboxes/sb1/files/content",
         R"({"data":{"path":"/data/f.txt","size":11}})", "",
         "copy to sb1:/data/f.txt: the sandbox holds 11 bytes of the file, not the 10 bytes sent"},
        {"standard input", "-", "sb1:/data/in.txt", "/sandboxes/sb1/files/content",
         R"({"data":{"path":"/data/in.txt","size":3}})", "0123456789",
         "copy to sb1:/data/in.txt: the sandbox holds 3 bytes of the file, not the 10 bytes sent"},
        {"an archive's bytes", files.file("d"), "sb1:/data/d/", "/sandboxes/sb1/files/archive",
         R"({"data":{"path":"/data/d","bytes":0}})", "",
         "copy to sb1:/data/d: the sandbox took 0 bytes of the archive, not the {} bytes sent"},
        {"an archive's size", files.file("d"), "sb1:/data/d", "/sandboxes/sb1/files/archive",
         R"({"data":{"path":"/data/d","size":0}})", "",
         "copy to sb1:/data/d: the sandbox took 0 bytes of the archive, not the {} bytes sent"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        api.On("PUT", c.route, Reply::json(200, c.answer));
        test::TestApp app(c.input);
        EXPECT_EQ(app.run({"sandbox", "cp", c.src, c.dst, "-o", "json"}), 1);
        const std::string sent = std::to_string(api.Last().Body.size());
        EXPECT_EQ(app.errText(), "Error: " + fmt::format(fmt::runtime(c.error), sent) + "\n");
        EXPECT_EQ(app.outText(), "");
    }
}

TEST_F(SandboxCpTest, DirectoryGoesUpAsAPlainTar) {
    ZELK_NEEDS_TOOL("tar");
    const std::string longName(110, 'n');
    files.write("up/a.txt", "A");
    files.write("up/run.sh", "#!/bin/sh\n");
    files.write("up/sub/b.txt", "B");
    files.write("up/" + longName, "L");
    fs::create_directories(test::fsPath(files.file("up/sub/empty")));
    fs::permissions(test::fsPath(files.file("up/run.sh")), fs::perms::owner_exec, fs::perm_options::add);
    fs::create_symlink("a.txt", test::fsPath(files.file("up/link")));
    api.OnFunc("PUT", "/sandboxes/sb1/files/archive", [](const test::Recorded& r) {
        return Reply::json(200, R"({"data":{"path":"/workspace/src","bytes":)" + std::to_string(r.Body.size()) + "}}");
    });
    std::string dir = files.file("up");
    EXPECT_EQ(t.run({"sandbox", "cp", dir, "sb1:src/"}), 0) << t.errText();
    auto put = api.Last();
    EXPECT_EQ(put.Params("path"), std::vector<std::string>{"/workspace/src"});
    EXPECT_EQ(put.Header("Content-Type"), "application/x-tar");
    const std::string& archive = put.Body;
    EXPECT_EQ(t.errText(), fmt::format("Warning: skipped {}/link (not a regular file or directory)\n"
                                       "Copied {} (4 files, {} bytes) to sb1:/workspace/src.\n",
                                       dir, dir, archive.size()));

    // Walk order, names, types; a PAX header only before the name ustar cannot hold.
    auto hs = headers(archive);
    std::vector<std::pair<char, std::string>> want = {
        {'0', "a.txt"}, {'x', ""}, {'0', ""}, {'0', "run.sh"},
        {'5', "sub/"},  {'0', "sub/b.txt"}, {'5', "sub/empty/"}};
    ASSERT_EQ(hs.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) {
        EXPECT_EQ(hs[i].first, want[i].first) << i;
        if (!want[i].second.empty()) {
            EXPECT_EQ(hs[i].second, want[i].second) << i;
        }
    }

    // Both tar programs read it with zero owners and the two file modes.
    for (const std::string prog : {"tar", "bsdtar"}) {
        if (platform::findProgram(prog).empty()) continue;
        std::string listing = tool({prog, "--numeric-owner", "-tvf", "-"}, archive);
        const std::string zeroOwners = prog == "tar" ? " 0/0 " : "  0 0 ";
        for (auto mode : {"-rwxr-xr-x", "-rw-r--r--", "drwxr-xr-x"})
            EXPECT_NE(listing.find(mode + zeroOwners), std::string::npos) << prog << listing;
        EXPECT_NE(listing.find(longName), std::string::npos) << prog;
        EXPECT_EQ(listing.find("link"), std::string::npos) << prog;
    }
    std::string out = files.file("extracted");
    fs::create_directories(test::fsPath(out));
    tool({"tar", "-xf", "-", "-C", out}, archive);
    EXPECT_EQ(readAllFile(test::fsPath(out) / longName), "L");
    EXPECT_EQ(readAllFile(test::fsPath(out) / "sub/b.txt"), "B");
    // Modification times are the local file's, to the nearest second.
    auto local = fs::last_write_time(test::fsPath(files.file("up/a.txt")));
    EXPECT_EQ(fs::last_write_time(test::fsPath(out) / "a.txt"),
              std::chrono::round<std::chrono::seconds>(local.time_since_epoch()) + fs::file_time_type{});
}

// The archive is made while it is sent, from the walk made before: a file that grew since is
// cut at the size counted (the archive keeps the size announced), one that shrank fails.
TEST_F(SandboxCpTest, FilesThatChangeAfterTheWalk) {
    auto readAll = [](const std::shared_ptr<const cmd::TarPlan>& plan) {
        auto read = cmd::tarReader(plan);
        std::string out, piece(777, '\0');
        while (size_t n = read(piece.data(), piece.size())) out.append(piece.data(), n);
        return out;
    };
    files.write("d/grows", "0123456789");
    files.write("d/shrinks", "abcdefghij");
    auto plan = std::make_shared<const cmd::TarPlan>(cmd::planTar(files.file("d")));
    EXPECT_EQ(plan->files, 2);
    const std::string before = readAll(plan);
    EXPECT_EQ(static_cast<int64_t>(before.size()), plan->size);

    files.write("d/grows", "0123456789-and-more");
    EXPECT_EQ(readAll(plan), before);
    files.write("d/shrinks", "abcdef");
    EXPECT_EQ(test::errorText([&] { readAll(plan); }),
              fmt::format("read {}: the file is shorter than 10 bytes", files.file("d/shrinks")));

    // Larger files are read in pieces as they are sent; files are read ahead of the archive, in
    // walk order, and each failure still ends it at its own file.
    const std::string big(300 << 10, 'b');
    fs::remove_all(test::fsPath(files.file("d")));
    for (auto name : {"big1", "big2", "big3", "big4", "big5", "big6", "gone", "small"}) files.write(std::string("d/") + name, big);
    files.write("d/small", "s");
    plan = std::make_shared<const cmd::TarPlan>(cmd::planTar(files.file("d")));
    const std::string all = readAll(plan);
    EXPECT_EQ(static_cast<int64_t>(all.size()), plan->size);
    EXPECT_EQ(all.substr(512, big.size()), big);
    // A reader given up early, with more read ahead than it took, ends at once.
    auto read = cmd::tarReader(plan);
    char some[100];
    EXPECT_EQ(read(some, sizeof some), sizeof some);
    read = nullptr;
    files.write("d/big6", "b");
    EXPECT_EQ(test::errorText([&] { readAll(plan); }),
              fmt::format("read {}: the file is shorter than {} bytes", files.file("d/big6"), big.size()));
    files.write("d/big6", big);
    fs::remove(test::fsPath(files.file("d/gone")));
    EXPECT_EQ(test::errorText([&] { readAll(plan); }), fmt::format("open {}: no such file or directory", files.file("d/gone")));
}

TEST_F(SandboxCpTest, FileDownloadsIntoDirectories) {
    api.On("GET", "/sandboxes/sb1/files", Reply::json(200, sandboxFile("/workspace/out/r.txt")));
    api.On("GET", "/sandboxes/sb1/files/content", Reply::text(200, "data", "application/octet-stream"));
    std::string into = files.file("new/deeper") + "/";
    EXPECT_EQ(t.run({"sandbox", "cp", "sb1:out/r.txt", into}), 0) << t.errText();
    std::string target = (test::fsPath(files.file("new/deeper")) / "r.txt").lexically_normal().string();
    EXPECT_EQ(readAllFile(test::fsPath(target)), "data");
    EXPECT_EQ(api.Last().Params("path"), std::vector<std::string>{"/workspace/out/r.txt"});
    EXPECT_EQ(t.errText(), fmt::format("Copied sb1:/workspace/out/r.txt (4 bytes) to {}.\n", target));

    // An existing directory without a trailing separator; nothing but the file is left in it.
    t.clear();
    EXPECT_EQ(t.run({"sandbox", "cp", "sb1:out/r.txt", files.file("new"), "-o", "json"}), 0);
    EXPECT_EQ(Json::parse(t.outText())["local"], (test::fsPath(files.file("new")) / "r.txt").lexically_normal().string());
    EXPECT_EQ(std::distance(fs::directory_iterator(test::fsPath(files.file("new"))), fs::directory_iterator()), 2);

    t.clear();
    EXPECT_EQ(t.run({"sandbox", "cp", "sb1:out/r.txt", "-"}), 0);
    EXPECT_EQ(t.outText(), "data");
    EXPECT_EQ(t.errText(), "");
}

// Local and sandbox names with letters outside ASCII and outside any one ANSI code page, both ways.
TEST_F(SandboxCpTest, NamesOutsideASCII) {
    api.On("GET", "/sandboxes/sb1/files", Reply::json(200, sandboxFile("/workspace/ünï 日本.txt")));
    api.On("GET", "/sandboxes/sb1/files/content", Reply::text(200, "data", "application/octet-stream"));
    ASSERT_EQ(t.run({"sandbox", "cp", "sb1:ünï 日本.txt", files.file("dl") + "/"}), 0) << t.errText();
    EXPECT_EQ(readAllFile(test::fsPath(files.file("dl/ünï 日本.txt"))), "data");

    files.write("Ärger 日本.csv", "1,2\n");
    api.OnFunc("PUT", "/sandboxes/sb2/files/content", [](const test::Recorded& r) {
        return Reply::json(200, R"({"data":{"path":")" + r.Params("path")[0] + R"(","size":4}})");
    });
    ASSERT_EQ(t.run({"sandbox", "cp", files.file("Ärger 日本.csv"), "sb2:"}), 0) << t.errText();
    EXPECT_EQ(api.Last().Params("path"), std::vector<std::string>{"/workspace/Ärger 日本.csv"});
    EXPECT_EQ(api.Last().Body, "1,2\n");
}

TEST_F(SandboxCpTest, NamesFromTheServerThatAreNoFileNamesAreRefused) {
    for (std::string path : {"/workspace/..", "/", "/workspace/."}) {
        api.On("GET", "/sandboxes/sb1/files", Reply::json(200, sandboxFile(path)));
        api.On("GET", "/sandboxes/sb1/files/content", Reply::text(200, "x", "application/octet-stream"));
        t.clear();
        EXPECT_EQ(t.run({"sandbox", "cp", "sb1:x", files.path()}), 1) << path;
        EXPECT_NE(t.errText().find("cannot be used here"), std::string::npos) << t.errText();
    }
    EXPECT_EQ(api.Count("GET", "/sandboxes/sb1/files/content"), 0);
}

TEST_F(SandboxCpTest, AFailedDownloadLeavesTheExistingFile) {
    files.write("keep.txt", "precious");
#ifndef _WIN32
    fs::permissions(test::fsPath(files.file("keep.txt")), fs::perms::owner_read | fs::perms::owner_write);
#endif
    api.On("GET", "/sandboxes/sb1/files", Reply::json(200, sandboxFile("/workspace/r.txt")));
    api.On("GET", "/sandboxes/sb1/files/content", Reply::json(500, R"({"message":"disk on fire"})"));
    EXPECT_EQ(t.run({"sandbox", "cp", "sb1:r.txt", files.file("keep.txt")}), 8);
    EXPECT_EQ(readAllFile(test::fsPath(files.file("keep.txt"))), "precious");
    EXPECT_EQ(std::distance(fs::directory_iterator(test::fsPath(files.path())), fs::directory_iterator()), 1);

    // A successful copy replaces it and keeps its permission bits.
    api.On("GET", "/sandboxes/sb1/files/content", Reply::text(200, "fresh", "application/octet-stream"));
    t.clear();
    EXPECT_EQ(t.run({"sandbox", "cp", "sb1:r.txt", files.file("keep.txt")}), 0) << t.errText();
    EXPECT_EQ(readAllFile(test::fsPath(files.file("keep.txt"))), "fresh");
#ifndef _WIN32
    EXPECT_EQ(fs::status(test::fsPath(files.file("keep.txt"))).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
#endif
}

#ifndef _WIN32
// The terminate and hang-up signals end a download as Ctrl+C does: the hidden file it was
// writing goes, and the target is never made.
TEST_F(SandboxCpTest, ASignalThatEndsADownloadLeavesNoPartialFile) {
    // A signal that comes late finds this handler rather than ending the test program.
    struct sigaction none {}, old[3] {};
    none.sa_handler = [](int) {};
    sigemptyset(&none.sa_mask);
    const int sigs[] = {SIGINT, SIGTERM, SIGHUP};
    for (size_t i = 0; i < 3; i++) ::sigaction(sigs[i], &none, &old[i]);
    for (int sig : sigs) {
        SCOPED_TRACE(sig);
        test::TempDir into;
        api.On("GET", "/sandboxes/sb1/files", Reply::json(200, sandboxFile("/workspace/f.txt")));
        api.OnFunc("GET", "/sandboxes/sb1/files/content", [sig](const test::Recorded&) {
            std::thread([sig] {
                std::this_thread::sleep_for(std::chrono::milliseconds(150));
                ::raise(sig);
            }).detach();
            // Held open until the client leaves: only the signal can end the copy.
            return Reply::pieces({{"half of it"}}, "application/octet-stream").hold();
        });
        t.clear();
        EXPECT_NE(t.run({"sandbox", "cp", "sb1:f.txt", into.file("f.txt")}), 0);
        EXPECT_EQ(std::distance(fs::directory_iterator(test::fsPath(into.path())), fs::directory_iterator()), 0);
    }
    for (size_t i = 0; i < 3; i++) ::sigaction(sigs[i], &old[i], nullptr);
}
#endif

class SandboxCpOutTest : public SandboxCpTest {
protected:
    std::string dest = files.file("dest");
    void serve(const std::string& archive) {
        api.On("GET", "/sandboxes/sb1/files", Reply::json(200, R"({"data":{"path":"/workspace/d","is_dir":true}})"));
        api.On("GET", "/sandboxes/sb1/files/archive", Reply::text(200, archive, "application/x-tar"));
    }
};

TEST_F(SandboxCpOutTest, UnpacksWhatTarProgramsWrite) {
    ZELK_NEEDS_TOOL("tar");
    const std::string longName(120, 'q');
    files.write("src/a.txt", "A");
    files.write("src/sub/" + longName, "L");
    fs::create_symlink("a.txt", test::fsPath(files.file("src/ln")));
    struct Case {
        std::vector<std::string> args;
    } cases[] = {
        {{"tar", "--format=ustar"}}, {{"tar", "--format=pax"}}, {{"tar", "--format=gnu"}}, {{"bsdtar", "--format=pax"}},
    };
    for (const auto& c : cases) {
        if (platform::findProgram(c.args[0]).empty()) continue;
        if (c.args[1] == "--format=ustar") {
            // ustar cannot hold the long name: leave it out of that archive.
            fs::rename(test::fsPath(files.file("src/sub/" + longName)), test::fsPath(files.file("long.tmp")));
        }
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-cf", "-", "-C", files.file("src"), "."});
        std::string archive = tool(args);
        if (c.args[1] == "--format=ustar") fs::rename(test::fsPath(files.file("long.tmp")), test::fsPath(files.file("src/sub/" + longName)));
        serve(archive);
        fs::remove_all(test::fsPath(dest));
        t.clear();
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        EXPECT_EQ(t.run({"sandbox", "cp", "sb1:d", dest}), 0) << t.errText();
        EXPECT_EQ(readAllFile(test::fsPath(dest) / "a.txt"), "A");
        EXPECT_FALSE(fs::exists(fs::symlink_status(test::fsPath(dest) / "ln")));
        int64_t n = c.args[1] == "--format=ustar" ? 1 : 2;
        if (n == 2) {
            EXPECT_EQ(readAllFile(test::fsPath(dest) / "sub" / longName), "L");
        }
        EXPECT_EQ(t.errText(), fmt::format("Warning: skipped ln (links and special files are not copied)\n"
                                           "Copied sb1:/workspace/d ({}{} bytes) to {}.\n",
                                           n == 1 ? "1 file, " : "2 files, ", archive.size(), dest));
    }
}

// A header's type flag changed, its checksum made anew.
std::string retyped(std::string a, size_t header, char flag) {
    a[header + 156] = flag;
    std::fill_n(a.begin() + static_cast<std::ptrdiff_t>(header + 148), 8, ' ');
    unsigned sum = 0;
    for (size_t i = 0; i < 512; i++) sum += static_cast<unsigned char>(a[header + i]);
    std::string field = fmt::format("{:06o}", sum);
    std::copy(field.begin(), field.end(), a.begin() + static_cast<std::ptrdiff_t>(header + 148));
    a[header + 154] = '\0';
    return a;
}

// Sparse files (GNU's type S, PAX sparse maps) claim any size for their holes: each ends the
// copy naming it, never passed over as if it were no file, and no hole is built. Contiguous
// files (type 7) are no plain files and are skipped.
TEST_F(SandboxCpOutTest, SparseEntriesEndTheCopyAndContiguousOnesAreSkipped) {
    ZELK_NEEDS_TOOL("tar");
    files.write("src/a.txt", "A");
    {
        std::ofstream sp(test::fsPath(files.file("src/sp")), std::ios::binary);
        sp.seekp(1 << 20);
        sp << "x";
    }
    std::error_code ec;
    fs::resize_file(test::fsPath(files.file("src/sp")), int64_t{1} << 40, ec);  // 1 TiB, nearly all hole
    if (ec) GTEST_SKIP() << "this file system holds no sparse file of 1 TiB: " << ec.message();
    const std::vector<std::string> tarSrc = {"--sort=name", "-cf", "-", "-C", files.file("src"), "a.txt", "sp"};
    auto tarOf = [&](std::vector<std::string> format) {
        format.insert(format.begin(), "tar");
        format.insert(format.end(), tarSrc.begin(), tarSrc.end());
        return tool(format);
    };
    files.write("src/c.txt", "C");
    const std::string contiguous =
        retyped(tool({"tar", "--format=ustar", "-cf", "-", "-C", files.file("src"), "a.txt", "c.txt"}), 1024, '7');
    struct Case {
        const char* name;
        std::string archive;
        std::string entry;
        bool refused;
    } cases[] = {
        {"GNU type S", tarOf({"--sparse", "--format=gnu"}), "sp", true},
        {"PAX sparse map 1.0", tarOf({"-S", "--format=posix"}), "sp", true},
        {"PAX sparse map 0.1", tarOf({"--sparse", "--sparse-version=0.1", "--format=pax"}), "sp", true},
        {"PAX sparse map 0.0", tarOf({"--sparse", "--sparse-version=0.0", "--format=pax"}), "sp", true},
        {"type 7", contiguous, "c.txt", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        serve(c.archive);
        fs::remove_all(test::fsPath(dest));
        t.clear();
        if (c.refused) {
            EXPECT_EQ(t.run({"sandbox", "cp", "sb1:d", dest}), 1);
            EXPECT_EQ(t.errText(), fmt::format("Error: the archive entry \"{}\" cannot be unpacked here: a sparse file is "
                                               "not unpacked\n",
                                               c.entry));
        } else {
            EXPECT_EQ(t.run({"sandbox", "cp", "sb1:d", dest}), 0) << t.errText();
            EXPECT_EQ(t.errText(), fmt::format("Warning: skipped {} (links and special files are not copied)\n"
                                               "Copied sb1:/workspace/d (1 file, {} bytes) to {}.\n",
                                               c.entry, c.archive.size(), dest));
        }
        EXPECT_EQ(readAllFile(test::fsPath(dest) / "a.txt"), "A");
        EXPECT_FALSE(fs::exists(test::fsPath(dest) / c.entry));
    }
}

TEST_F(SandboxCpOutTest, NamesThatClimbStayInside) {
    ZELK_NEEDS_TOOL("tar");
    files.write("src/a.txt", "up");
    files.write("src/b.txt", "abs");
    std::string archive = tool({"tar", "-cf", "-", "-P", "--format=pax", "-C", files.file("src"),
                                "--transform", "s,^a.txt$,../up.txt,;s,^b.txt$,/etc/abs.txt,", "a.txt", "b.txt"});
    serve(archive);
    EXPECT_EQ(t.run({"sandbox", "cp", "sb1:d", dest, "-o", "json"}), 0) << t.errText();
    EXPECT_EQ(readAllFile(test::fsPath(dest) / "up.txt"), "up");
    EXPECT_EQ(readAllFile(test::fsPath(dest) / "etc" / "abs.txt"), "abs");
    EXPECT_FALSE(fs::exists(test::fsPath(files.file("up.txt"))));
    auto r = Json::parse(t.outText());
    EXPECT_EQ(r["files"], 2);
    EXPECT_EQ(r["bytes"], archive.size());
    EXPECT_EQ(r["local"], dest);
}

TEST_F(SandboxCpOutTest, ALinkInTheDestinationIsNotWrittenThrough) {
    ZELK_NEEDS_TOOL("tar");
    files.write("outside/f.txt", "mine");
    files.write("src/evil/x.txt", "bad");
    files.write("src/f.txt", "bad");
    fs::create_directories(test::fsPath(dest));
    fs::create_directory_symlink(test::fsPath(files.file("outside")), test::fsPath(dest) / "evil");
    fs::create_symlink(test::fsPath(files.file("outside/f.txt")), test::fsPath(dest) / "f.txt");
    for (std::string entry : {"evil/x.txt", "f.txt"}) {
        serve(tool({"tar", "-cf", "-", "-C", files.file("src"), entry}));
        t.clear();
        EXPECT_EQ(t.run({"sandbox", "cp", "sb1:d", dest}), 1);
        EXPECT_NE(t.errText().find(fmt::format("the archive entry \"{}\" leaves {}", entry, dest)), std::string::npos)
            << t.errText();
    }
    EXPECT_FALSE(fs::exists(test::fsPath(files.file("outside/x.txt"))));
    EXPECT_EQ(readAllFile(test::fsPath(files.file("outside/f.txt"))), "mine");
}

// A ustar header of a regular file of that size; a damaged one has a checksum one off.
std::string fileHeader(const std::string& name, int64_t size, bool damaged = false, const std::string& mode = "0000644") {
    std::string h(512, '\0');
    auto put = [&](size_t at, const std::string& v) { std::copy(v.begin(), v.end(), h.begin() + static_cast<std::ptrdiff_t>(at)); };
    put(0, name);
    put(100, mode);
    put(108, "0000000");
    put(116, "0000000");
    put(124, fmt::format("{:011o}", size));
    put(136, "00000000000");
    put(148, std::string(8, ' '));
    h[156] = '0';
    put(257, std::string("ustar\0" "00", 8));
    unsigned sum = damaged ? 1 : 0;
    for (char c : h) sum += static_cast<unsigned char>(c);
    put(148, fmt::format("{:06o}", sum));
    h[154] = '\0';
    return h;
}

std::string fileEntry(const std::string& name, const std::string& data, bool damaged = false,
                      const std::string& mode = "0000644") {
    return fileHeader(name, static_cast<int64_t>(data.size()), damaged, mode) + data +
           std::string((512 - data.size() % 512) % 512, '\0');
}

// Everything below dir, hidden files too, with their contents.
std::map<std::string, std::string> tree(const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(test::fsPath(dir)))
        if (!e.is_directory()) out[platform::utf8GenericText(e.path().lexically_relative(dir))] = readAllFile(e.path());
    return out;
}

// An archive that a tar program reports as damaged ends the copy as a failed transfer: what
// was unpacked before the damage stays, nothing of the failing entry does, and a file that was
// there under its name keeps its content.
TEST_F(SandboxCpOutTest, ADamagedArchiveIsAnErrorAndLeavesNothingHalfWritten) {
    const std::string first = fileEntry("first.txt", "first\n"), last = fileEntry("last.txt", "last\n");
    const std::string end(1024, '\0');
    const std::string inner = fileEntry("injected.txt", "injected\n");
    struct Case {
        const char* name;
        std::string archive;
        const char* existing;  // a file in the destination under the failing entry's name
    } cases[] = {
        {"a bad header checksum in the middle entry", first + fileEntry("important.txt", "important\n", true) + last + end,
         nullptr},
        {"a damaged entry whose data looks like a header", first + fileHeader("carrier.bin", 1024, true) + inner + last + end,
         nullptr},
        {"an entry cut short", first + fileHeader("cut.bin", 100000) + std::string(5000, 'c'), "cut.bin"},
        {"an entry of 8 GiB that brings 5000 bytes",
         first + fileHeader("big.bin", (int64_t{1} << 33) - 1) + std::string(5000, 'b'), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!platform::findProgram("tar").empty()) {
            // The fixture is what it says: a tar program fails on it as well.
            fs::remove_all(test::fsPath(files.file("bytar")));
            fs::create_directories(test::fsPath(files.file("bytar")));
            auto r = platform::RunProcess({.Args = {"tar", "-xf", "-", "-C", files.file("bytar")}, .Input = c.archive});
            EXPECT_NE(r.ExitCode, 0) << r.Err;
        }
        serve(c.archive);
        fs::remove_all(test::fsPath(dest));
        std::map<std::string, std::string> expected = {{"first.txt", "first\n"}};
        if (c.existing) {
            files.write("dest/" + std::string(c.existing), "mine");
            expected[c.existing] = "mine";
        }
        t.clear();
        EXPECT_EQ(t.run({"sandbox", "cp", "sb1:d", dest}), 1);
        EXPECT_EQ(t.errText().rfind("Error: read the archive: ", 0), 0u) << t.errText();
        EXPECT_EQ(t.errText().find("Copied"), std::string::npos) << t.errText();
        EXPECT_EQ(tree(test::fsPath(dest)), expected);
    }
}

// A file that an entry replaces keeps its permission bits (on Windows a private access list),
// as one emptied and written again would; a new file takes the entry's.
TEST_F(SandboxCpOutTest, AReplacedFileKeepsItsMode) {
    const fs::perms masked = ~static_cast<fs::perms>(platform::creationMask()) & fs::perms::all;
    struct Case {
        const char* name;
        const char* entryMode;
        std::optional<fs::perms> existing;  // the mode of a file there before
        fs::perms after;
    } cases[] = {
        {"a private file, a plain entry", "0000644", fs::perms(0600), fs::perms(0600)},
        {"a private program, a plain entry", "0000644", fs::perms(0700), fs::perms(0700)},
        {"a plain file, a program entry", "0000755", fs::perms(0644), fs::perms(0644)},
        {"new, a plain entry", "0000644", std::nullopt, fs::perms(0644) & masked},
        {"new, a program entry", "0000755", std::nullopt, fs::perms(0755) & masked},
    };
    std::string archive;
    fs::remove_all(test::fsPath(dest));
    for (size_t i = 0; i < std::size(cases); i++) {
        const std::string file = fmt::format("f{}", i);
        archive += fileEntry(file, "new", false, cases[i].entryMode);
        if (!cases[i].existing) continue;
        files.write("dest/" + file, "old content");
        if (*cases[i].existing == fs::perms(0600)) {
            ASSERT_EQ(platform::restrictToOwner(files.file("dest/" + file)), 0);
        }
#ifndef _WIN32
        fs::permissions(test::fsPath(dest) / file, *cases[i].existing);
#endif
    }
    serve(archive + std::string(1024, '\0'));
    EXPECT_EQ(t.run({"sandbox", "cp", "sb1:d", dest}), 0) << t.errText();
    for (size_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE(cases[i].name);
        const fs::path file = test::fsPath(dest) / fmt::format("f{}", i);
        EXPECT_EQ(readAllFile(file), "new");
#ifdef _WIN32
        // Only where the system keeps access lists (wine keeps none).
        if (test::keepsPrivateAccess()) {
            EXPECT_EQ(platform::ownerOnly(platform::utf8Text(file)), cases[i].existing == fs::perms(0600));
        }
#else
        EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, cases[i].after);
#endif
    }
}

// Entry names are held to this system's rules for names from outside: on Windows a stream, a
// device name or a climb by backslashes ends the copy before anything of it is written; on
// Linux they are plain names and unpack as such.
TEST_F(SandboxCpOutTest, EntryNamesFollowThisSystemsRules) {
    struct Case {
        const char* name;
        const char* windows;  // after "the archive entry NAME "
    } cases[] = {
        {"x.txt:stream", "cannot be unpacked here: a drive or stream name is not allowed"},
        {"CON", "cannot be unpacked here: a reserved device name"},
        {"sub/aux.txt", "cannot be unpacked here: a reserved device name"},
        {"a\\..\\..\\x.txt", "leaves"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        serve(fileEntry(c.name, "data") + std::string(1024, '\0'));
        fs::remove_all(test::fsPath(dest));
        t.clear();
#ifdef _WIN32
        EXPECT_EQ(t.run({"sandbox", "cp", "sb1:d", dest}), 1);
        std::string want = "Error: the archive entry " + util::quote(c.name) + " " + c.windows;
        if (want.ends_with("leaves")) want += " " + dest;
        EXPECT_EQ(t.errText(), want + "\n");
        EXPECT_TRUE(tree(test::fsPath(dest)).empty());
#else
        EXPECT_EQ(t.run({"sandbox", "cp", "sb1:d", dest}), 0) << t.errText();
        EXPECT_EQ(tree(dest), (std::map<std::string, std::string>{{c.name, "data"}}));
#endif
    }
}

// A header block as tar programs write it: ustar ("ustar\0" "00") or GNU ("ustar  \0") magic,
// the name's bytes as they are in the name field.
std::string tarHeader(const std::string& name, int64_t size, char type, bool gnu) {
    std::string h(512, '\0');
    auto put = [&](size_t at, const std::string& v) { std::copy(v.begin(), v.end(), h.begin() + static_cast<std::ptrdiff_t>(at)); };
    put(0, name.substr(0, 100));
    put(100, "0000644");
    put(108, "0000000");
    put(116, "0000000");
    put(124, fmt::format("{:011o}", size));
    put(136, "00000000000");
    put(148, std::string(8, ' '));
    h[156] = type;
    put(257, gnu ? std::string("ustar  \0", 8) : std::string("ustar\0" "00", 8));
    unsigned sum = 0;
    for (char c : h) sum += static_cast<unsigned char>(c);
    put(148, fmt::format("{:06o}", sum));
    h[154] = '\0';
    return h;
}

std::string padded(const std::string& data) { return data + std::string((512 - data.size() % 512) % 512, '\0'); }

// A regular file in a PAX archive: an extended header with its name as a path record, then a
// ustar header with a stand-in name.
std::string paxFile(const std::string& name, const std::string& data) {
    const std::string record = " path=" + name + "\n";
    size_t len = record.size() + 1;
    while (std::to_string(len).size() + record.size() != len) len++;
    const std::string records = std::to_string(len) + record;
    return tarHeader("PaxHeaders/stand-in", static_cast<int64_t>(records.size()), 'x', false) + padded(records) +
           tarHeader("stand-in", static_cast<int64_t>(data.size()), '0', false) + padded(data);
}

// A regular file in a GNU archive: the name's raw bytes in the header, or in a long-name
// header before it when the field cannot hold them.
std::string gnuFile(const std::string& name, const std::string& data) {
    std::string out;
    if (name.size() > 100) out = tarHeader("././@LongLink", static_cast<int64_t>(name.size() + 1), 'L', true) + padded(name + '\0');
    return out + tarHeader(name, static_cast<int64_t>(data.size()), '0', true) + padded(data);
}

const std::string kArchiveEnd(1024, '\0');

// Names outside ASCII and outside any one code page, one of them decomposed (e and a combining
// acute accent) and one too long for a header's name field: each kept byte for byte.
const std::vector<std::string> kWideNames = {
    "résumé.txt", "日本/報告.txt", "Кирилл.txt", "🚀.txt", "cafe\xcc\x81.txt", "長い/" + std::string(45, 'x') + "長長長長長長長長長長長長長長長長長長長長長長長長長長長長長長長長長.txt",
};

std::map<std::string, std::string> contentsByName() {
    std::map<std::string, std::string> out;
    for (const auto& n : kWideNames) out[n] = "content of " + n;
    return out;
}

// Packed by the program and unpacked by it again: the archive holds the names as the UTF-8
// bytes they were, and the files come back under them. A name outside ASCII stands in a PAX
// path record, an ASCII name in the ustar header alone; on Windows, where the archive library
// cannot convert such names, every header of the archive says its names are bytes unconverted.
TEST_F(SandboxCpOutTest, NamesOutsideASCIIGoThroughArchivesBothWays) {
    std::map<std::string, std::string> contents = contentsByName();
    contents["plain.txt"] = "ascii";
    for (const auto& [name, content] : contents) files.write("src/" + name, content);
    api.On("PUT", "/sandboxes/sb1/files/archive", Reply::json(200, R"({"data":{"path":"/workspace/d"}})"));
    const std::string src = files.file("src");
    ASSERT_EQ(t.run({"sandbox", "cp", src, "sb1:d"}), 0) << t.errText();
    const std::string archive = api.Last().Body;
    EXPECT_EQ(t.errText(), fmt::format("Copied {} (7 files, {} bytes) to sb1:/workspace/d.\n", src, archive.size()));

    std::vector<std::string> names = {"日本/", "長い/"}, stored;
    for (const auto& [name, content] : contents) names.push_back(name);
    for (const auto& e : tarEntries(archive)) {
        SCOPED_TRACE(e.name);
        stored.push_back(e.name);
        EXPECT_EQ(e.type, e.name.ends_with("/") ? '5' : '0');
        const bool ascii = std::all_of(e.name.begin(), e.name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        std::map<std::string, std::string> records;
        if (!ascii) records["path"] = e.name;
#ifdef _WIN32
        records["hdrcharset"] = "BINARY";
#endif
        EXPECT_EQ(e.pax, records);
    }
    std::sort(names.begin(), names.end());
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(stored, names);

    serve(archive);
    t.clear();
    ASSERT_EQ(t.run({"sandbox", "cp", "sb1:d", dest}), 0) << t.errText();
    EXPECT_EQ(tree(test::fsPath(dest)), contents);
    EXPECT_EQ(t.errText(), fmt::format("Copied sb1:/workspace/d (7 files, {} bytes) to {}.\n", archive.size(), dest));
}

#ifndef _WIN32
// A name of the folder that is no UTF-8 (Linux names are bytes) is refused by name before any
// request, never written as bytes some reader would take in another character set.
TEST_F(SandboxCpOutTest, ANameThatIsNoUTF8IsNotPacked) {
    files.write("src/bad\xff.txt", "x");
    const std::string src = files.file("src");
    EXPECT_EQ(t.run({"sandbox", "cp", src, "sb1:d"}), 1);
    EXPECT_EQ(t.errText(), "Error: write the archive: \"bad\\xff.txt\": the name is not valid UTF-8\n");
    EXPECT_EQ(api.Requests().size(), 0u);
}
#endif

// Archives as tar programs write them, built here byte by byte: names in PAX path records, and
// raw UTF-8 in GNU headers and long names. Every file is written under its own name, and the
// count said is the count written.
TEST_F(SandboxCpOutTest, NamesOutsideASCIIFromPAXAndGNUArchives) {
    for (bool gnu : {false, true}) {
        SCOPED_TRACE(gnu ? "GNU" : "PAX");
        std::string archive;
        for (const auto& [name, content] : contentsByName()) archive += gnu ? gnuFile(name, content) : paxFile(name, content);
        archive += kArchiveEnd;
        serve(archive);
        fs::remove_all(test::fsPath(dest));
        t.clear();
        ASSERT_EQ(t.run({"sandbox", "cp", "sb1:d", dest}), 0) << t.errText();
        EXPECT_EQ(tree(test::fsPath(dest)), contentsByName());
        EXPECT_EQ(t.errText(), fmt::format("Copied sb1:/workspace/d (6 files, {} bytes) to {}.\n", archive.size(), dest));
    }
}

// A name that is no UTF-8 is refused by name, not read in some code page; a file whose name
// folds to the archive's root is refused rather than dropped while the copy says it succeeded.
TEST_F(SandboxCpOutTest, NamesThatCannotBeWrittenAreErrorsThatNameThem) {
    struct Case {
        const char* what;
        std::string archive;
        std::string error;
    } cases[] = {
        {"GNU", gnuFile("bad\xff.txt", "x"), R"(the archive entry "bad\xff.txt" cannot be unpacked here: the name is not valid UTF-8)"},
        {"PAX", paxFile("d\xe9j\xe0.txt", "x"), R"(the archive entry "d\xe9j\xe0.txt" cannot be unpacked here: the name is not valid UTF-8)"},
        {"empty", gnuFile("", "x"), R"(the archive entry "" cannot be unpacked here: not a file name)"},
        {"root", paxFile("a/..", "x"), R"(the archive entry "a/.." cannot be unpacked here: not a file name)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        serve(gnuFile("first.txt", "1") + c.archive + kArchiveEnd);
        fs::remove_all(test::fsPath(dest));
        t.clear();
        EXPECT_EQ(t.run({"sandbox", "cp", "sb1:d", dest}), 1);
        EXPECT_EQ(t.errText(), "Error: " + c.error + "\n");
        EXPECT_EQ(tree(test::fsPath(dest)), (std::map<std::string, std::string>{{"first.txt", "1"}}));
    }
}

// A link in the destination (on Windows any reparse point, here told to the platform layer
// where wine makes none) is never written through nor replaced, whatever it points at.
TEST_F(SandboxCpOutTest, LinksInTheDestinationAreJudgedAsLinks) {
    files.write("outside/keep.txt", "mine");
    files.write("dest/inside/keep.txt", "mine");
    test::makeDirLink(files.file("outside"), files.file("dest/out"));
    test::makeDirLink(files.file("dest/inside"), files.file("dest/in"));
    test::makeFileLink(files.file("outside/keep.txt"), files.file("dest/f.txt"));
    for (std::string entry : {"out/pwn.txt", "in/x.txt", "out/sub/pwn.txt", "f.txt"}) {
        SCOPED_TRACE(entry);
        serve(gnuFile(entry, "bad") + kArchiveEnd);
        t.clear();
        EXPECT_EQ(t.run({"sandbox", "cp", "sb1:d", dest}), 1);
        EXPECT_EQ(t.errText(), fmt::format("Error: the archive entry \"{}\" leaves {}\n", entry, dest));
    }
    EXPECT_EQ(tree(test::fsPath(files.file("outside"))), (std::map<std::string, std::string>{{"keep.txt", "mine"}}));
    EXPECT_EQ(tree(test::fsPath(files.file("dest/inside"))), (std::map<std::string, std::string>{{"keep.txt", "mine"}}));
    EXPECT_EQ(readAllFile(test::fsPath(files.file("dest/f.txt"))), "mine");
    // The destination itself may be reached through a link: only what lies below it is judged.
    test::makeDirLink(files.file("dest/inside"), files.file("via"));
    serve(gnuFile("new.txt", "ok") + kArchiveEnd);
    t.clear();
    EXPECT_EQ(t.run({"sandbox", "cp", "sb1:d", files.file("via")}), 0) << t.errText();
}

// Every folder and file of an entry is made and opened from the destination down, each in the
// one above it, through no link: a link that takes a folder's or a file's place after the entry
// was judged, at the very moment of its opening, makes the entry leave, and nothing is written
// where it points. A file that was there is replaced beside it, never written through.
TEST_F(SandboxCpOutTest, ALinkPutInPlaceWhileUnpackingIsNotWrittenThrough) {
    files.write("outside/keep.txt", "mine");
    struct Case {
        const char* entry;
        const char* swapped;  // the element that becomes a link as it is opened
        bool dir;
        bool existing;        // a file is at the entry's name before
    } cases[] = {
        {"sub/pwn.txt", "sub", true, false},
        {"a/sub/pwn.txt", "sub", true, false},
        {"keep.txt", "keep.txt", false, false},
        {"sub/keep.txt", "keep.txt", false, false},
        {"keep.txt", ".keep.txt.zelk-", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        test::removeTree(dest);
        if (c.existing) files.write(std::string("dest/") + c.entry, "old");
        serve(gnuFile(c.entry, "bad") + kArchiveEnd);
        t.clear();
        std::string linked;
        platform::setBeforeOpenForTests([&](const std::string& path) {
            const std::string name = platform::utf8Text(platform::utf8Path(path).filename());
            if (!linked.empty() || name.rfind(c.swapped, 0) != 0) return;
            linked = path;
            if (c.dir) test::makeDirLink(files.file("outside"), path);
            else test::makeFileLink(files.file("outside/keep.txt"), path);
        });
        const int code = t.run({"sandbox", "cp", "sb1:d", dest});
        platform::setBeforeOpenForTests({});
        ASSERT_FALSE(linked.empty()) << t.errText();
        if (c.existing) {
            // The temporary file's name is taken: the copy fails, and neither file changes.
            EXPECT_EQ(code, 1);
            EXPECT_EQ(readAllFile(test::fsPath(dest) / c.entry), "old");
        } else {
            EXPECT_EQ(code, 1);
            EXPECT_EQ(t.errText(), fmt::format("Error: the archive entry \"{}\" leaves {}\n", c.entry, dest));
        }
        EXPECT_EQ(tree(test::fsPath(files.file("outside"))), (std::map<std::string, std::string>{{"keep.txt", "mine"}}));
    }
}

// `depth` folders named d, one in the other, then the name.
std::string deepName(size_t depth, const std::string& name) {
    std::string out;
    for (size_t k = 0; k < depth; k++) out += "d/";
    return out + name;
}

#ifndef _WIN32
// Lowers the limit of open descriptors to `room` more than are open now, for as long as it
// lives.
class FewDescriptors {
public:
    explicit FewDescriptors(rlim_t room) {
        ::getrlimit(RLIMIT_NOFILE, &old_);
        rlim_t open = 0;
        for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
            (void)e;
            open++;
        }
        rlimit low = old_;
        low.rlim_cur = open + room;
        ::setrlimit(RLIMIT_NOFILE, &low);
    }
    ~FewDescriptors() { ::setrlimit(RLIMIT_NOFILE, &old_); }
    FewDescriptors(const FewDescriptors&) = delete;
    FewDescriptors& operator=(const FewDescriptors&) = delete;

private:
    rlimit old_{};
};
#endif

// An archive far deeper than the folders the unpacker holds open: every file lands where its
// name says, and only a few folders are open at any time, whatever the depth, also when a later
// entry goes back up into folders that were let go (each opened again from the top, through no
// link). Under a limit of open descriptors well below the depth, the copy still goes through.
TEST_F(SandboxCpOutTest, ADeepArchiveUnpacksWithAFewFoldersOpen) {
#ifdef _WIN32
    const size_t depth = 100;
#else
    const size_t depth = 400;
#endif
    const std::map<std::string, std::string> want = {
        {deepName(depth, "deep.txt"), "deep"},
        {deepName(3, "near.txt"), "near"},
        {deepName(depth - 1, "up.txt"), "up"},
        {deepName(depth / 2, "mid.txt"), "mid"},
    };
    // In that order: down to the bottom, back up near the top, down again, halfway up.
    serve(paxFile(deepName(depth, "deep.txt"), "deep") + paxFile(deepName(3, "near.txt"), "near") +
          paxFile(deepName(depth - 1, "up.txt"), "up") + paxFile(deepName(depth / 2, "mid.txt"), "mid") + kArchiveEnd);
    platform::mostFoldersOpenForTests(true);
    int code = 0;
    {
#ifndef _WIN32
        FewDescriptors few(64);
#endif
        code = t.run({"sandbox", "cp", "sb1:d", dest});
    }
    ASSERT_EQ(code, 0) << t.errText();
    EXPECT_LE(platform::mostFoldersOpenForTests(false), platform::FolderChain::kHeld);
    EXPECT_EQ(tree(test::fsPath(dest)), want);
}

// A folder let go on the way down and put back as a link before an entry goes up into it again
// is not written through: it is opened again through no link, from the top.
TEST_F(SandboxCpOutTest, AFolderLetGoAndSwappedForALinkIsNotWrittenThrough) {
    const size_t depth = 3 * platform::FolderChain::kHeld;
    files.write("outside/keep.txt", "mine");
    serve(paxFile(deepName(depth, "deep.txt"), "deep") + paxFile(deepName(2, "pwn.txt"), "bad") + kArchiveEnd);
    const std::string swapped = platform::joinPath(platform::joinPath(dest, "d"), "d");
    int opened = 0;
    platform::setBeforeOpenForTests([&](const std::string& path) {
        // The second open is the one that takes the folder up again.
        if (path != swapped || ++opened != 2) return;
        fs::rename(test::fsPath(path), test::fsPath(files.file("moved")));
        test::makeDirLink(files.file("outside"), path);
    });
    const int code = t.run({"sandbox", "cp", "sb1:d", dest});
    platform::setBeforeOpenForTests({});
    EXPECT_EQ(opened, 2);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(t.errText(), fmt::format("Error: the archive entry \"{}\" leaves {}\n", deepName(2, "pwn.txt"), dest));
    EXPECT_EQ(tree(test::fsPath(files.file("outside"))), (std::map<std::string, std::string>{{"keep.txt", "mine"}}));
}

#ifndef _WIN32
// A named pipe at an entry's name is refused, never opened: the copy would wait there for a
// reader (here one is there, so that a copy that opens it goes on rather than hangs).
TEST_F(SandboxCpOutTest, ANamedPipeInTheDestinationIsRefused) {
    fs::create_directories(test::fsPath(dest));
    const std::string pipe = dest + "/p.txt";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    serve(gnuFile("p.txt", "data") + kArchiveEnd);
    EXPECT_EQ(t.run({"sandbox", "cp", "sb1:d", dest}), 1);
    ::close(reader);
    EXPECT_EQ(t.errText(), "Error: the archive entry \"p.txt\" cannot be unpacked here: " + pipe + " is not a regular file\n");
}
#endif

TEST_F(SandboxCpOutTest, ADirectoryToStdoutIsTheRawArchive) {
    serve(std::string("raw archive bytes\0\1", 19));
    EXPECT_EQ(t.run({"sandbox", "cp", "sb1:d", "-"}), 0);
    EXPECT_EQ(t.outText(), std::string("raw archive bytes\0\1", 19));
    EXPECT_EQ(t.errText(), "");
}

TEST_F(SandboxCpOutTest, AFailedArchiveDownloadReportsTheServer) {
    api.On("GET", "/sandboxes/sb1/files", Reply::json(200, R"({"data":{"path":"/workspace/d","is_dir":true}})"));
    api.On("GET", "/sandboxes/sb1/files/archive", Reply::json(403, R"({"message":"denied"})"));
    EXPECT_EQ(t.run({"sandbox", "cp", "sb1:d", dest}), 3);
    EXPECT_NE(t.errText().find("denied"), std::string::npos) << t.errText();
}

TEST_F(SandboxCpOutTest, TimeoutEndsTheTransfer) {
    api.On("GET", "/sandboxes/sb1/files", Reply::json(200, sandboxFile("/workspace/r.txt")));
    api.On("GET", "/sandboxes/sb1/files/content",
           // Answered only when the test ends: the run ends at all only by its time limit.
           Reply::text(200, "late", "application/octet-stream").delay(std::chrono::hours(24)));
    EXPECT_NE(t.run({"sandbox", "cp", "--timeout", "200ms", "sb1:r.txt", files.file("r.txt")}), 0);
    EXPECT_FALSE(fs::exists(test::fsPath(files.file("r.txt"))));
}

}  // namespace
}  // namespace zelk
