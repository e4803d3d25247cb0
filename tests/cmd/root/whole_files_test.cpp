// Every file written under a name the user gave goes through the one writer: it appears whole
// or not at all, so a full disk leaves the file that was there; a name that exists is refused
// before any request where it must be; and a pipe nobody reads holds the command only until it
// is stopped. The roads are listed here by their source files: the WholeFileWriters check
// (cmake/whole_file_writers.cmake) fails on a writer in src/ that this file does not name.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>

#include "api/sandbox/sandbox_types.hpp"
#include "cmd/app/app.hpp"
#include "cmd/deploy_steps/deploy_result.hpp"
#include "cmd/sandbox/sandbox.hpp"
#include "platform/files.hpp"
#include "platform/platform.hpp"
#include "support/command_test.hpp"
#include "support/fake_api.hpp"
#include "support/pty.hpp"
#include "support/run_stoppable.hpp"
#include "support/test_app.hpp"
#include "util/base64.hpp"
#include "util/fileio.hpp"

using namespace zelk;
using namespace std::chrono_literals;
using test::Reply;
namespace fs = std::filesystem;

namespace {

const std::string kOld = "the file that was there\n";

class WholeFilesTest : public test::LoggedInTest {
protected:
    // Larger than the room a full disk leaves.
    const std::string doc = "-----BEGIN CERTIFICATE-----\n" + std::string(4096, 'A') + "\n-----END CERTIFICATE-----\n";

    void SetUp() override { serve(); }
    void TearDown() override { platform::fillDiskForTests(-1); }

    void serve() {
        api.On("GET", "/projects", Reply::json(200, R"({"data":[{"id":"p1","name":"shop"}]})"));
        api.On("GET", "/knative-regions", Reply::json(200, R"({"data":[{"id":"r1","name":"eu-1","is_active":true}]})"));
        api.On("GET", "/knative-regions/r1/kubeconfig", Reply::text(200, doc, "application/x-yaml"));
        api.On("GET", "/projects/p1/domains/ca-certificate", Reply::text(200, doc, "application/x-pem-file"));
        api.On("GET", "/knative-regions/r1/cert-manager/ca-certificate", Reply::text(200, doc, "application/x-pem-file"));
        api.On("GET", "/runtimes/lua/template",
               Reply::json(200, R"({"files":{"main.lua":")" + std::string(4096, '-') + R"(\n"}})"));
        api.On("GET", "/sandboxes/sb1/files", Reply::json(200, R"({"data":{"path":"/workspace/f.txt"}})"));
        api.On("GET", "/sandboxes/sb1/files/content", Reply::text(200, doc, "application/octet-stream"));
        api.On("GET", "/audit-events/export", Reply::text(200, doc, "text/csv"));
        api.On("GET", "/knative-regions/r1/supply-chain/public-key", Reply::text(200, doc, "application/x-pem-file"));
    }

    // A command that writes a file the user names: its source, its arguments (FILE and DIR
    // stand for the file and its folder) and the file's name in DIR.
    struct Road {
        const char* source;
        std::vector<std::string> args;
        std::string name = "out.txt";
    };
    static std::vector<Road> commandRoads() {
        return {
            {"src/cmd/regions/kubeconfig.cpp", {"regions", "kubeconfig", "eu-1", "--force", "-f", "FILE"}},
            {"src/cmd/domains/ca.cpp", {"domains", "ca", "-p", "shop", "-f", "FILE"}},
            {"src/cmd/regions/cert_manager.cpp", {"regions", "cert-manager", "ca", "eu-1", "-f", "FILE"}},
            {"src/cmd/init.cpp", {"init", "DIR", "--force"}, "zelk.yaml"},
            {"src/cmd/runtimes/template.cpp", {"runtimes", "template", "lua", "--out", "DIR", "--force"}, "main.lua"},
            {"src/cmd/sandbox/cp.cpp", {"sandbox", "cp", "sb1:f.txt", "FILE"}},
            {"src/cmd/audit/export.cpp", {"audit", "export", "--file", "FILE"}},
            {"src/cmd/regions/supply_chain/public_key.cpp", {"regions", "supply-chain", "public-key", "eu-1", "--file", "FILE"}},
        };
    }
    // The other roads, shown through the function the command calls: the command's source and
    // the function's.
    static std::vector<std::pair<const char*, const char*>> functionRoads() {
        return {{"src/cmd/deploy.cpp", "src/cmd/deploy_steps/deploy_result.cpp"},
                {"src/cmd/sandbox/run.cpp", "src/cmd/sandbox/run.cpp"}};
    }

    static std::vector<std::string> argsFor(const Road& r, const std::string& folder) {
        std::vector<std::string> a = r.args;
        std::replace(a.begin(), a.end(), std::string("FILE"), platform::joinPath(folder, r.name));
        std::replace(a.begin(), a.end(), std::string("DIR"), folder);
        return a;
    }

    // The names in the folder, so a temporary file left behind is seen.
    static std::vector<std::string> namesIn(const std::string& folder) {
        std::vector<std::string> names;
        for (const auto& e : util::sortedDir(folder)) names.push_back(e.name);
        return names;
    }
};

}  // namespace

TEST_F(WholeFilesTest, AFullDiskLeavesTheFileThatWasThere) {
    int n = 0;
    for (const auto& road : commandRoads()) {
        SCOPED_TRACE(road.source);
        const std::string folder = dir.file("c" + std::to_string(n++));
        util::makeDirs(folder, 0755);
        const std::string file = platform::joinPath(folder, road.name);
        util::writeFile(file, kOld, 0644);
        const auto before = namesIn(folder);
        test::TestApp r;
        platform::fillDiskForTests(16);
        EXPECT_EQ(r.run(argsFor(road, folder)), road.source == std::string("src/cmd/init.cpp") ? 2 : 1);
        platform::fillDiskForTests(-1);
        EXPECT_NE(r.errText().find("no space left on device"), std::string::npos) << r.errText();
        EXPECT_EQ(util::readFile(file), kOld);
        EXPECT_EQ(namesIn(folder), before);
    }

    // deploy --output-env appends: the lines go in whole or not at all.
    {
        SCOPED_TRACE(functionRoads()[0].second);
        const std::string file = dir.file("github_output");
        util::writeFile(file, kOld, 0644);
        cmd::DeployResult res;
        res.Environment = "staging";
        res.URL = "https://shop.example.test/" + std::string(200, 'u');
        platform::fillDiskForTests(16);
        EXPECT_THROW(cmd::writeOutputEnv({}, file, res), util::PathError);
        platform::fillDiskForTests(-1);
        EXPECT_EQ(util::readFile(file), kOld);
        cmd::writeOutputEnv({}, file, res);
        EXPECT_EQ(util::readFile(file), kOld + cmd::outputEnvLines(res));
    }

    // sandbox run --outputs: a new image is whole or missing, and one the run wrote before stays.
    {
        SCOPED_TRACE(functionRoads()[1].second);
        const std::string folder = dir.file("outputs");
        const std::string big(4096, 'i');
        std::vector<api::SandboxOutput> outs = {{"/output/a.png", "image/png", 5, util::base64Encode("first")},
                                                {"/output/a.png", "image/png", 4096, util::base64Encode(big)}};
        test::TestApp r;
        r.app->Quiet = true;
        platform::fillDiskForTests(5 + 16);
        EXPECT_THROW(cmd::saveSandboxOutputs(*r.app, folder, outs), util::PathError);
        platform::fillDiskForTests(-1);
        EXPECT_EQ(util::readFile(platform::joinPath(folder, "a.png")), "first");
        EXPECT_EQ(namesIn(folder), std::vector<std::string>{"a.png"});
        outs.erase(outs.begin());
        platform::fillDiskForTests(16);
        EXPECT_THROW(cmd::saveSandboxOutputs(*r.app, dir.file("new"), outs), util::PathError);
        platform::fillDiskForTests(-1);
        EXPECT_EQ(namesIn(dir.file("new")), std::vector<std::string>{});
    }
}

// Every road that writes a file the user names gives a named pipe there what it gives a file,
// whole, and leaves the pipe as it was (on Windows no look before the write may connect to it).
TEST_F(WholeFilesTest, APipeAtTheNameTakesWhatAFileWould) {
    int n = 0;
    for (const auto& road : commandRoads()) {
        if (std::find(road.args.begin(), road.args.end(), "FILE") == road.args.end()) continue;  // a folder's file
        SCOPED_TRACE(road.source);
        const std::string folder = dir.file("p" + std::to_string(n++));
        util::makeDirs(folder, 0755);
        test::TestApp f;
        ASSERT_EQ(f.run(argsFor(road, folder)), 0) << f.errText();
        const std::string written = util::readFile(platform::joinPath(folder, road.name));
        test::OutputPipe pipe(folder, test::OutputPipe::Reader::All, "out.fifo");
        std::vector<std::string> args = road.args;
        std::replace(args.begin(), args.end(), std::string("FILE"), pipe.path());
        // A write that waits for the pipe is stopped after a while, so that it fails here
        // rather than holding the suite.
        test::TestApp r;
        std::stop_source stop;
        std::atomic<bool> ended{false};
        int code = -1;
        std::thread command([&] {
            code = test::runStoppable(r, args, stop.get_token());
            ended = true;
        });
        for (int i = 0; i < 600 && !ended.load(); i++) std::this_thread::sleep_for(50ms);
        if (!ended.load()) {
            ADD_FAILURE() << "the write to the pipe did not end";
            stop.request_stop();
        }
        command.join();
        EXPECT_EQ(code, 0) << r.errText();
        EXPECT_TRUE(pipe.taken() == written) << pipe.taken().size() << " bytes of " << written.size();
    }
}

// Without --force, whatever stands at the name is refused before anything is downloaded: a
// named pipe would take the secret (on Windows a look that opened it would connect to it), and
// a link to nothing would make a file where it points.
TEST_F(WholeFilesTest, AKubeconfigIsNotWrittenIntoAnythingThatWasThere) {
    std::vector<std::string> taken;
    {
        test::OutputPipe pipe(dir.path(), test::OutputPipe::Reader::All);
        taken.push_back(pipe.path());
#ifndef _WIN32
        const std::string dangling = dir.file("dangling.yaml");
        fs::create_symlink(test::fsPath(dir.file("nowhere.yaml")), test::fsPath(dangling));
        taken.push_back(dangling);
#endif
        for (const std::string& path : taken) {
            SCOPED_TRACE(path);
            test::TestApp r;
            EXPECT_EQ(r.run({"regions", "kubeconfig", "eu-1", "-f", path}), 2);
            EXPECT_EQ(r.errText(), "Error: " + path + " exists: --force overwrites it\n");
            EXPECT_EQ(api.Count("GET", "/knative-regions/r1/kubeconfig"), 0);
        }
        EXPECT_EQ(pipe.taken(), "");
        EXPECT_FALSE(fs::exists(test::fsPath(dir.file("nowhere.yaml"))));
    }
    // With --force a file is replaced, readable by its owner alone.
    const std::string file = dir.file("k.yaml");
    util::writeFile(file, kOld, 0644);
    test::TestApp f;
    ASSERT_EQ(f.run({"regions", "kubeconfig", "eu-1", "--force", "-f", file}), 0) << f.errText();
    EXPECT_EQ(util::readFile(file), doc);
    if (test::keepsPrivateAccess()) {  // wine keeps no access list
        EXPECT_TRUE(platform::ownerOnly(file));
    }
}

// A template file's name comes from the server: a link standing at it in the folder is
// replaced by the file, and what it named stays as it was, by `runtimes template --out` and by
// `init` alike.
TEST_F(WholeFilesTest, ATemplateReplacesALinkAtItsNameNotWhatItNames) {
    api.On("GET", "/runtimes", Reply::json(200, R"({"data":[{"id":"lua","versions":[]}]})"));
    const std::string outside = dir.file("outside.txt");
    const std::string folder = dir.file("tpl");
    const std::vector<std::string> roads[] = {
        {"runtimes", "template", "lua", "--out", folder, "--force"},
        {"init", folder, "--runtime", "lua", "--force"},
    };
    for (const auto& args : roads) {
        SCOPED_TRACE(args[0]);
        test::removeTree(folder);
        util::writeFile(outside, kOld, 0644);
        util::makeDirs(folder, 0755);
        test::makeFileLink(outside, platform::joinPath(folder, "main.lua"));
        test::TestApp r;
        ASSERT_EQ(r.run(args), 0) << r.errText();
        EXPECT_EQ(util::readFile(outside), kOld);
#ifndef _WIN32
        EXPECT_FALSE(platform::isLink(platform::joinPath(folder, "main.lua")));  // wine marks the name itself
#endif
        EXPECT_EQ(util::readFile(platform::joinPath(folder, "main.lua")), std::string(4096, '-') + "\n");
    }
}

#ifndef _WIN32
// A named pipe nobody reads, where --output-env, init --force or a template --force writes,
// holds the command only until it is stopped (Ctrl+C, SIGTERM, SIGHUP stop a command).
TEST_F(WholeFilesTest, APipeNobodyReadsEndsWithTheCommand) {
    struct Case {
        const char* name;
        std::string fifo;  // in dir
        std::function<int(std::stop_token, test::TestApp&)> run;
    };
    const std::string project = dir.file("proj");
    const std::string tpl = dir.file("tpl");
    util::makeDirs(project, 0755);
    util::makeDirs(tpl, 0755);
    const std::vector<Case> cases = {
        {"deploy --output-env", "output.fifo",
         [&](std::stop_token stop, test::TestApp&) {
             cmd::DeployResult res;
             res.URL = "https://shop.example.test";
             try {
                 cmd::writeOutputEnv(stop, dir.file("output.fifo"), res);
             } catch (const CanceledError&) {
                 return 1;
             }
             return 0;
         }},
        {"init --force", "proj/zelk.yaml",
         [&](std::stop_token stop, test::TestApp& r) { return test::runStoppable(r, {"init", project, "--force"}, stop); }},
        {"runtimes template --force", "tpl/main.lua",
         [&](std::stop_token stop, test::TestApp& r) {
             return test::runStoppable(r, {"runtimes", "template", "lua", "--out", tpl, "--force"}, stop);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::OutputPipe pipe(dir.path(), test::OutputPipe::Reader::None, c.fifo);
        std::stop_source stop;
        std::thread ctrlC([&] {
            std::this_thread::sleep_for(300ms);
            stop.request_stop();
        });
        test::TestApp r;
        const int code = c.run(stop.get_token(), r);
        const bool stoppedFirst = stop.stop_requested();
        ctrlC.join();
        EXPECT_TRUE(stoppedFirst) << "it ended before it was stopped: " << r.errText();
        EXPECT_NE(code, 0);
        EXPECT_EQ(r.errText().find("exists"), std::string::npos) << r.errText();
    }
}
#endif
