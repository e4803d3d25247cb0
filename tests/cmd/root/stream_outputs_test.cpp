// An output file that is a named pipe or a device takes the document as a stream: its mode
// stays, nothing is emptied or rewound, and a pipe nobody reads holds the command only until it
// is stopped.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stop_token>
#include <thread>

#include "platform/files.hpp"
#include "support/command_test.hpp"
#include "support/fake_api.hpp"
#include "support/pty.hpp"
#include "support/run_stoppable.hpp"
#include "support/test_app.hpp"
#include "util/fileio.hpp"

using namespace zelk;
using namespace std::chrono_literals;
using test::Reply;

namespace {

class StreamOutputsTest : public test::LoggedInTest {
protected:
    // The package, the kubeconfig and the sandbox file: larger than a pipe holds, where asked.
    void serve(size_t bytes) {
        document = std::string(bytes, 'd');
        api.On("POST", "/org-transfers/export", Reply::json(202, R"({"data":{"id":"e1","kind":"export","status":"running"}})"));
        api.On("GET", "/org-transfers/e1",
               Reply::json(200, R"({"data":{"id":"e1","kind":"export","status":"completed","package":{"filename":)"
                                R"("p.zelkpkg","size_bytes":)" +
                                    std::to_string(bytes) + R"(,"downloadable":true}}})"));
        api.On("GET", "/org-transfers/e1/download", Reply::text(200, document, "application/octet-stream"));
        api.On("GET", "/knative-regions", Reply::json(200, R"({"data":[{"id":"r1","name":"eu-1","is_active":true}]})"));
        api.On("GET", "/knative-regions/r1/kubeconfig", Reply::text(200, document, "application/x-yaml"));
        api.On("GET", "/sandboxes/sb1/files", Reply::json(200, R"({"data":{"path":"/workspace/f.txt"}})"));
        api.On("GET", "/sandboxes/sb1/files/content", Reply::text(200, document, "application/octet-stream"));
    }
    std::string document;

    static std::vector<std::pair<const char*, std::vector<std::string>>> commands(const std::string& out) {
        return {
            {"org export", {"org", "export", "-q", "-f", out}},
            // Without --force a pipe at the name is refused, as any file there is.
            {"regions kubeconfig", {"regions", "kubeconfig", "eu-1", "--force", "-f", out}},
            {"sandbox cp", {"sandbox", "cp", "sb1:f.txt", out}},
        };
    }
};

}  // namespace

// The whole document reaches the reader, and the pipe keeps its mode: a package or a kubeconfig
// gives its owner-only mode to a file it makes, never to a pipe or a device.
TEST_F(StreamOutputsTest, APipeTakesTheWholeDocumentAndKeepsItsMode) {
    serve(300 << 10);
    for (const auto& [name, args] : commands("PIPE")) {
        SCOPED_TRACE(name);
        test::OutputPipe pipe(dir.path(), test::OutputPipe::Reader::All);
        std::vector<std::string> a = args;
        std::replace(a.begin(), a.end(), std::string("PIPE"), pipe.path());
        test::TestApp r;
        EXPECT_EQ(r.run(a), 0) << r.errText();
        EXPECT_TRUE(pipe.taken() == document) << pipe.taken().size() << " bytes";
#ifndef _WIN32
        EXPECT_EQ(platform::posixMode(pipe.path()), 0644u);
#endif
        EXPECT_EQ(r.errText().find("mode 0600"), std::string::npos) << r.errText();
    }
}

// A pipe without a reader, or with one that never reads, holds the command until it is
// stopped, which ends it at once.
TEST_F(StreamOutputsTest, APipeNobodyReadsEndsWithTheCommand) {
    serve(1 << 20);
    for (auto reader : {test::OutputPipe::Reader::None, test::OutputPipe::Reader::Silent}) {
#ifdef _WIN32
        if (reader == test::OutputPipe::Reader::None) continue;  // a pipe under \\.\pipe\ has its serving side
#endif
        for (const auto& [name, args] : commands("PIPE")) {
            SCOPED_TRACE(std::string(name) + (reader == test::OutputPipe::Reader::None ? " without a reader" : " with a silent reader"));
            // A kubeconfig this size fits the pipe: only the missing reader holds it.
            if (reader == test::OutputPipe::Reader::Silent && std::string(name) == "regions kubeconfig") continue;
            test::OutputPipe pipe(dir.path(), reader);
            std::vector<std::string> a = args;
            std::replace(a.begin(), a.end(), std::string("PIPE"), pipe.path());
            std::stop_source stop;
            test::TestApp r;
            std::atomic<bool> ended{false}, stoppedFirst{false};
            int code = 0;
            std::thread command([&] {
                code = test::runStoppable(r, a, stop.get_token());
                stoppedFirst = stop.stop_requested();
                ended = true;
            });
            std::this_thread::sleep_for(300ms);
            stop.request_stop();
            // A minute only bounds a command that the stop does not end: it fails here instead
            // of holding the suite, and a reader that takes everything lets it go.
            for (int i = 0; i < 1200 && !ended.load(); i++) std::this_thread::sleep_for(50ms);
            if (!ended.load()) {
                ADD_FAILURE() << "the command did not end when it was stopped";
                pipe.drain();
            }
            command.join();
            EXPECT_TRUE(stoppedFirst.load()) << "the command ended before it was stopped: " << r.errText();
            EXPECT_NE(code, 0);
            EXPECT_TRUE(r.errText().ends_with("context canceled\n")) << r.errText();
        }
    }
}
