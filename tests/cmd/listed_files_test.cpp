// Every road that lists a folder and then sends what it listed: the files are read as they were
// listed, through no link put in their place after the listing, and a name or a content that
// cannot go into JSON text as it is ends the command naming the file, before any request.
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>  // mkfifo
#endif

#include "platform/files.hpp"
#include "platform/utf8_paths.hpp"
#include "projectfile/collect.hpp"
#include "support/command_test.hpp"
#include "util/json.hpp"

namespace zelk {
namespace {

namespace fs = std::filesystem;
using test::Reply;

// Once, just before the file named `name` is opened (after its folder was listed), runs `swap`.
class SwapAtOpen {
public:
    SwapAtOpen(std::string name, std::function<void(const std::string& path)> swap) {
        auto done = std::make_shared<std::atomic<bool>>(false);
        platform::setBeforeOpenForTests([name, swap, done](const std::string& path) {
            if (platform::utf8Text(platform::utf8Path(path).filename()) == name && !done->exchange(true)) swap(path);
        });
    }
    ~SwapAtOpen() { platform::setBeforeOpenForTests({}); }
    SwapAtOpen(const SwapAtOpen&) = delete;
    SwapAtOpen& operator=(const SwapAtOpen&) = delete;
};

// A road: the command run on the folder `code` (filled with the files the case needs), with
// what the fake API answers it, and the requests that would carry the files.
struct Road {
    const char* name;
    std::function<void(test::FakeAPI&)> script;
    std::function<std::vector<std::string>(const std::string& code)> args;
    std::vector<std::pair<std::string, std::string>> sends;  // method and path of the requests
    const char* command;  // as a refusal of the runtime's files names it
};

const char* kProject = "name: shop\ntype: faas\nruntime: python\nhandler: app.handler\n";

std::vector<Road> roads() {
    return {
        {"deploy",
         [](test::FakeAPI& api) {
             const std::string p = R"({"id":"p1","name":"shop","slug":"shop","service_type":"faas","runtime":"python",)"
                                   R"("knative_region_id":"r1","config":{"handler":"app.handler"}})";
             api.On("GET", "/projects", Reply::json(200, R"({"data":[)" + p + "]}"));
             api.On("GET", "/projects/p1", Reply::json(200, R"({"data":)" + p + "}"));
             api.On("POST", "/projects/p1/files", Reply::json(201, R"({"version":{"id":"v1","number":1}})"));
         },
         [](const std::string& code) { return std::vector<std::string>{"deploy", code, "--no-wait"}; },
         {{"POST", "/projects/p1/files"}},
         nullptr},
        {"runtimes register --files",
         [](test::FakeAPI& api) { api.On("POST", "/runtimes", Reply::json(201, R"({"data":{"id":"deno"}})")); },
         [](const std::string& code) {
             return std::vector<std::string>{"runtimes", "register", "-f", code + ".yaml", "--files", code};
         },
         {{"POST", "/runtimes"}},
         "runtimes register"},
        {"models upload",
         [](test::FakeAPI& api) {
             api.On("GET", "/knative-regions", Reply::json(200, R"({"data":[{"id":"r1","name":"eu-1","is_active":true}]})"));
             api.On("GET", "/models", Reply::json(200, R"({"data":[{"id":"m1","name":"emb","source":"upload"}]})"));
         },
         [](const std::string& code) {
             return std::vector<std::string>{"models", "upload", code, "--region", "eu-1", "--model", "emb"};
         },
         {{"POST", "/models/m1/uploads"}},
         nullptr},
        {"sandbox cp DIR SB:PATH",
         [](test::FakeAPI& api) {
             api.On("PUT", "/sandboxes/sb1/files/archive",
                    Reply::json(200, R"({"data":{"path":"/workspace/d","is_dir":true}})"));
         },
         [](const std::string& code) { return std::vector<std::string>{"sandbox", "cp", code, "sb1:d"}; },
         {{"PUT", "/sandboxes/sb1/files/archive"}},
         nullptr},
    };
}

class ListedFilesTest : public test::LoggedInTest {
protected:
    std::string code = dir.file("code");
    std::string secret = dir.file("outside/hostname");

    ListedFilesTest() {
        dir.write("code/zelk.yaml", kProject);
        dir.write("code/app.py", "def handler(event):\n    return 'ok'\n");
        dir.write("code/victim.py", "print('mine')\n");
        dir.write("code.yaml", "id: deno\n");
        dir.write("outside/hostname", "outside-secret\n");
    }
    ~ListedFilesTest() override { platform::setBeforeOpenForTests({}); }

    // A fresh run of the road: the fake API answers it alone, with nothing recorded yet.
    void start(const Road& road) {
        api.Reset();
        settle();
        t.clear();
        road.script(api);
    }

    // Whether any request of the road carried the outside file's bytes.
    bool sentSecret() const {
        for (const auto& r : api.Requests())
            if (r.Body.find("outside-secret") != std::string::npos) return true;
        return false;
    }
};

// A listed file that becomes a link to a file outside between the listing and the open is
// refused by name on every road; none sends the outside file's bytes.
TEST_F(ListedFilesTest, AFileSwappedForALinkAfterTheListingIsRefusedByName) {
    const std::string victim = platform::joinPath(code, "victim.py");
    for (const Road& road : roads()) {
        SCOPED_TRACE(road.name);
        start(road);
        dir.write("code/victim.py", "print('mine')\n");
        {
            SwapAtOpen swap("victim.py", [&](const std::string&) {
                fs::remove(test::fsPath(victim));
                test::makeFileLink(secret, victim);
            });
            EXPECT_EQ(t.run(road.args(code)), 1) << t.errText();
        }
        EXPECT_NE(t.errText().find(victim + ": victim.py is a link, which is not followed"), std::string::npos)
            << t.errText();
        EXPECT_FALSE(sentSecret());
        test::removeTree(victim);
    }
}

// A folder below the one walked that becomes a link to a folder outside between its parent's
// listing and its own is not listed through the link, nor is another folder renamed into its
// place (told apart by its device and file number, on Windows as on Linux): the walk ends naming
// it, before any request names a file of the other folder (models upload without checksums named
// them and their sizes in the request that starts the upload; sandbox cp listed them in its archive).
TEST_F(ListedFilesTest, AFolderSwappedAfterItsParentsListingIsNotListed) {
    const std::string sub = platform::joinPath(code, "sub");
    struct Case {
        const char* name;
        std::function<void()> swap;
        std::string error;
        const char* marker;  // in a file of the other folder
    };
    const Case cases[] = {
        {"a link to a folder outside", [&] { test::makeDirLink(dir.file("outside"), sub); },
         "open " + sub + ": sub is a link, which is not followed", "hostname"},
        {"another folder", [&] { fs::rename(test::fsPath(dir.file("elsewhere")), test::fsPath(sub)); },
         "open " + sub + ": the folder was replaced after its folder was listed", "planted"},
    };
    for (const Road& road : roads()) {
        if (std::string(road.name) != "models upload" && std::string(road.name) != "sandbox cp DIR SB:PATH") continue;
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(road.name) + ", " + c.name);
            start(road);
            test::removeTree(sub);
            dir.write("code/sub/inner.bin", "inside\n");
            dir.write("elsewhere/planted.bin", "planted\n");
            std::vector<std::string> args = road.args(code);
            if (std::string(road.name) == "models upload") args.push_back("--no-checksum");
            {
                SwapAtOpen swap("sub", [&](const std::string&) {
                    test::removeTree(sub);
                    c.swap();
                });
                EXPECT_EQ(t.run(args), 1) << t.errText();
            }
            EXPECT_NE(t.errText().find(c.error), std::string::npos) << t.errText();
            for (const auto& r : api.Requests()) {
                EXPECT_EQ(r.Body.find(c.marker), std::string::npos) << r.Method << " " << r.Path;
                EXPECT_NE(r.Method + " " + r.Path, "POST /models/m1/uploads");
            }
            test::removeTree(sub);
            test::removeTree(dir.file("elsewhere"));
        }
    }
}

// What the listing saw is what is read: another file renamed into its place (told apart by its
// device and file number, on Windows as on Linux), or a named pipe, is refused by name as well
// (a pipe never makes the walk wait).
TEST_F(ListedFilesTest, AFileReplacedAfterTheListingIsRefusedByName) {
    const std::string victim = platform::joinPath(code, "victim.py");
    struct Case {
        const char* name;
        std::function<void()> swap;
        std::string error;
    };
    std::vector<Case> cases = {
        {"another file",
         [&] {
             dir.write("other.py", "print('other')\n");
             fs::rename(test::fsPath(dir.file("other.py")), test::fsPath(victim));
         },
         "read " + victim + ": the file was replaced after its folder was listed"},
#ifndef _WIN32
        {"a named pipe",
         [&] {
             fs::remove(victim);
             ASSERT_EQ(::mkfifo(victim.c_str(), 0600), 0);
         },
         "read " + victim + ": not a regular file (a named pipe)"},
#endif
    };
    for (const Road& road : roads()) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(road.name) + ", " + c.name);
            start(road);
            fs::remove(test::fsPath(victim));
            dir.write("code/victim.py", "print('mine')\n");
            {
                SwapAtOpen swap("victim.py", [&](const std::string&) { c.swap(); });
                EXPECT_EQ(t.run(road.args(code)), 1) << t.errText();
            }
            EXPECT_NE(t.errText().find(c.error), std::string::npos) << t.errText();
            for (const auto& r : api.Requests())
                EXPECT_EQ(r.Body.find("print('other')"), std::string::npos) << r.Method << " " << r.Path;
        }
    }
    fs::remove(test::fsPath(victim));
}

// `zelk dev` collects a function project's files by the same walk as deploy.
TEST_F(ListedFilesTest, DevCollectsTheFilesAsListed) {
    const std::string victim = platform::joinPath(code, "victim.py");
    EXPECT_EQ(projectfile::CollectFiles(code, {}).size(), 2u);
    SwapAtOpen swap("victim.py", [&](const std::string&) {
        fs::remove(test::fsPath(victim));
        test::makeFileLink(secret, victim);
    });
    try {
        projectfile::CollectFiles(code, {});
        ADD_FAILURE() << "collected through a link";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), "open " + victim + ": victim.py is a link, which is not followed");
    }
}

// A content that is not UTF-8 text is refused, naming the file, on the roads that send files as
// text; models and sandboxes carry bytes and send it as it is.
TEST_F(ListedFilesTest, AContentThatIsNoUTF8TextIsRefusedByName) {
    std::string blob(256, '\0');
    for (size_t i = 0; i < blob.size(); i++) blob[i] = static_cast<char>(i);
    dir.write("code/blob.bin", blob);
    const std::string path = platform::joinPath(code, "blob.bin");
    for (const Road& road : roads()) {
        SCOPED_TRACE(road.name);
        start(road);
        t.run(road.args(code));
        const std::string name(road.name);
        if (name == "deploy") {
            EXPECT_NE(t.errText().find("Error: blob.bin is not UTF-8 text; Zelk stores code as text"), std::string::npos)
                << t.errText();
        } else if (road.command) {
            EXPECT_EQ(t.errText(), std::string("Error: ") + road.command + ": " + path +
                                       " is not UTF-8 text, which the runtime's files must be\n");
        } else {
            continue;
        }
        for (const auto& [method, at] : road.sends) EXPECT_EQ(api.Count(method, at), 0) << at;
    }
    // UTF-8 goes byte for byte.
    fs::remove(test::fsPath(path));
    dir.write("code/caf\xc3\xa9.sh", "echo \xe2\x82\xac\n");
    start(roads()[1]);
    ASSERT_EQ(t.run(roads()[1].args(code)), 0) << t.errText();
    EXPECT_EQ(Json::parse(api.Last().Body)["files"]["caf\xc3\xa9.sh"], "echo \xe2\x82\xac\n");
}

// UTF-16 without its mark (`cmd /u`, Windows PowerShell 5.1's >>) reads as ASCII with a NUL after
// each letter: refused on the roads that send files as text, naming the encoding.
TEST_F(ListedFilesTest, ATextFileInUTF16IsRefusedByName) {
    std::string utf16;
    for (char c : std::string("print('hi')\r\n")) utf16 += std::string{c, '\0'};
    dir.write("code/notes.py", utf16);
    const std::string path = platform::joinPath(code, "notes.py");
    const std::string note =
        " (it is UTF-16, as Windows PowerShell 5.1 writes text; save it as UTF-8, for example with Set-Content "
        "-Encoding utf8)";
    const std::map<std::string, std::string> errors = {
        {"deploy", "Error: notes.py is not UTF-8 text" + note + "; Zelk stores code as text (add it to ignore in zelk.yaml)\n"},
        {"runtimes register --files",
         "Error: runtimes register: " + path + " is not UTF-8 text, which the runtime's files must be" + note + "\n"},
    };
    for (const Road& road : roads()) {
        auto want = errors.find(road.name);
        if (want == errors.end()) continue;  // models and sandboxes carry bytes
        SCOPED_TRACE(road.name);
        start(road);
        EXPECT_EQ(t.run(road.args(code)), 1);
        EXPECT_EQ(t.errText(), want->second);
        for (const auto& [method, at] : road.sends) EXPECT_EQ(api.Count(method, at), 0) << at;
    }
}

#ifndef _WIN32
// A name that is not UTF-8 (a Latin-1 one here) is refused by name before any request on every
// road that puts names into JSON or addresses; never sent with U+FFFD in its place. The
// sandbox's archive refuses it as the archive's own rule.
TEST_F(ListedFilesTest, ANameThatIsNoUTF8IsRefusedByName) {
    dir.write("code/caf\xe9.py", "print('x')\n");
    const std::string path = code + "/caf\xe9.py";
    const std::map<std::string, std::string> errors = {
        {"deploy", "Error: \"caf\\xe9.py\" is not named in UTF-8; Zelk stores code under text names (rename it or "
                   "add it to ignore in zelk.yaml)\n"},
        {"runtimes register --files",
         "Error: runtimes register: \"" + code + "/caf\\xe9.py\" is not named in UTF-8, which the runtime's files must be\n"},
        {"models upload", "Error: \"caf\\xe9.py\" is not named in UTF-8, which a model's files must be\n"},
        {"sandbox cp DIR SB:PATH", "Error: write the archive: \"caf\\xe9.py\": the name is not valid UTF-8\n"},
    };
    for (const Road& road : roads()) {
        SCOPED_TRACE(road.name);
        start(road);
        EXPECT_EQ(t.run(road.args(code)), 1);
        EXPECT_EQ(t.errText(), errors.at(road.name));
        for (const auto& [method, at] : road.sends) EXPECT_EQ(api.Count(method, at), 0) << at;
        for (const auto& r : api.Requests()) EXPECT_EQ(r.Body.find("\xef\xbf\xbd"), std::string::npos) << r.Path;
    }
}
#endif

}  // namespace
}  // namespace zelk
