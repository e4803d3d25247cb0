// An output whose writes fail (closed, or a full device) fails the command with the system's
// reason, also when only its last buffer fails; where the work was done already, the error says
// what was done.
#include <gtest/gtest.h>

#include <functional>

#ifndef _WIN32
#include <signal.h>
#endif

#include "platform/files.hpp"
#include "support/command_test.hpp"
#include "support/fake_api.hpp"
#include "support/pty.hpp"
#include "util/fileio.hpp"

using namespace zelk;
using test::Reply;

namespace {

// The program's own kind of output over a descriptor that the test opens and closes.
struct FailingOutput {
    int fd = -1;
    std::unique_ptr<util::FileWriter> w;
    FailingOutput(const std::string& path, platform::OpenFor how) {
        int err = 0;
        fd = path.empty() ? brokenPipe() : platform::openFile(path, how, 0644, err);
        if (fd >= 0) w = std::make_unique<util::FileWriter>(fd, "output");
    }
    static int brokenPipe() {
#ifndef _WIN32
        return test::brokenPipeWriter();
#else
        return -1;
#endif
    }
    ~FailingOutput() {
        w.reset();
        if (fd >= 0) platform::closeFile(fd);
    }
};

class OutputFaultTest : public test::LoggedInTest {
protected:
    OutputFaultTest() { dir.write("readonly", ""); }

    struct Output {
        const char* name;
        std::string path;
        platform::OpenFor how;
        std::string fault;
    };
    std::vector<Output> outputs(bool brokenPipe) const {
        std::vector<Output> o = {
            // Where a standard output the program was started without stands: open for reading.
            {"closed", dir.file("readonly"), platform::OpenFor::Read, "closed"},
        };
#ifndef _WIN32
        o.push_back({"full", "/dev/full", platform::OpenFor::Write, "no space left on device"});
        // A pipe whose reader has gone, with SIGPIPE at its default (as a shell leaves it).
        if (brokenPipe) o.push_back({"broken pipe", "", platform::OpenFor::Write, "broken pipe"});
#else
        (void)brokenPipe;
#endif
        return o;
    }

    // Runs the command with each failing output: exit code 1 and exactly this error. A pipe
    // whose reader has gone is among them only for `brokenPipe`: other commands end by SIGPIPE
    // there, as programs do.
    void expectFailure(const std::vector<std::string>& args, const std::function<std::string(const std::string&)>& error,
                       const std::function<void()>& script, bool brokenPipe = false) {
#ifndef _WIN32
        struct DefaultPipeSignal {
            struct sigaction old {};
            DefaultPipeSignal() {
                struct sigaction dfl {};
                dfl.sa_handler = SIG_DFL;
                ::sigaction(SIGPIPE, &dfl, &old);
            }
            ~DefaultPipeSignal() { ::sigaction(SIGPIPE, &old, nullptr); }
        } pipeSignal;
#endif
        for (const auto& o : outputs(brokenPipe)) {
            SCOPED_TRACE(o.name);
            settle();
            api.Reset();
            script();
            FailingOutput out(o.path, o.how);
            ASSERT_TRUE(out.w) << o.path;
            t.app->Out = out.w.get();
            t.clear();
            EXPECT_EQ(t.run(args), 1);
            EXPECT_EQ(t.errText(), error(o.fault));
            t.app->Out = &t.out;
        }
    }
};

TEST_F(OutputFaultTest, ACopyToStdoutFailsWithItsOutput) {
    struct Case {
        const char* name;
        size_t bytes;
        std::string error;  // before the fault
    };
    // A small file fits the output's buffer and fails only when that is written out; a large one
    // fails while it is copied.
    const Case cases[] = {
        {"a small file", 100, "Error: write output: "},
        {"a large file", 200 << 10, "Error: read GET /sandboxes/sb1/files/content: cannot write the download: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectFailure(
            {"sandbox", "cp", "sb1:/workspace/f.txt", "-"}, [&](const std::string& fault) { return c.error + fault + "\n"; },
            [&] {
                api.On("GET", "/sandboxes/sb1/files", Reply::json(200, R"({"data":{"path":"/workspace/f.txt"}})"));
                api.On("GET", "/sandboxes/sb1/files/content",
                       Reply::text(200, std::string(c.bytes, 'x'), "application/octet-stream"));
            });
    }
}

// Under --quiet the export the package came from is named too: nothing else names it.
const char* const kExportNamed = "Warning: the export e1 is left on the server; `zelk org transfer e1` shows it\n";

TEST_F(OutputFaultTest, APackageToStdoutFailsWithItsOutput) {
    expectFailure(
        {"org", "export", "-q", "-f", "-"},
        [](const std::string& fault) { return kExportNamed + ("Error: write output: " + fault + "\n"); },
        [&] {
            api.On("POST", "/org-transfers/export",
                   Reply::json(202, R"({"data":{"id":"e1","kind":"export","status":"running"}})"));
            api.On("GET", "/org-transfers/e1",
                   Reply::json(200, R"({"data":{"id":"e1","kind":"export","status":"completed","package":)"
                                    R"({"filename":"p.zelkpkg","size_bytes":50,"downloadable":true}}})"));
            api.On("GET", "/org-transfers/e1/download", Reply::text(200, std::string(50, 'p'), "application/octet-stream"));
        });
}

// The sandbox runs and the login is saved whatever becomes of the output, a pipe whose reader
// has gone included: the error says so.
TEST_F(OutputFaultTest, WorkDoneBeforeTheOutputIsNamedInTheError) {
    expectFailure(
        {"sandbox", "create", "-q"},
        [](const std::string& fault) {
            return "Error: sandbox sb-7 was created, but printing it failed: write output: " + fault + "\n";
        },
        [&] { api.On("POST", "/sandboxes", Reply::json(201, R"({"data":{"id":"sb-7","status":"running"}})")); }, true);
    EXPECT_EQ(api.Count("POST", "/sandboxes"), 1);

    // A token's value is shown once: the error names the token, so it can be revoked.
    expectFailure(
        {"tokens", "create", "ci", "--expires", "1d", "--ability", "projects.view"},
        [](const std::string& fault) {
            return "Error: token \"ci\" was created (id 11), but printing it failed: write output: " + fault + "\n";
        },
        [&] {
            api.On("POST", "/tokens", Reply::json(201, R"({"plain_token":"zk_secret","token":{"id":11,"name":"ci"}})"));
        },
        true);

    // So is a gateway key's, made or rotated, and an agent's token.
    const std::string key =
        R"({"data":{"id":"key9","name":"prod","prefix":"zk_","rotated_from_id":"key1","key":"zk_SECRET"}})";
    expectFailure(
        {"gateway", "keys", "create", "con1", "--name", "prod"},
        [](const std::string& fault) {
            return "Error: key \"prod\" was created (id key9), but printing it failed: write output: " + fault + "\n";
        },
        [&] { api.On("POST", "/api-consumers/con1/keys", Reply::json(201, key)); }, true);
    expectFailure(
        {"gateway", "keys", "rotate", "key1"},
        [](const std::string& fault) {
            return "Error: key \"prod\" was created (id key9) to replace key1, but printing it failed: write output: " +
                   fault + "\n";
        },
        [&] { api.On("POST", "/api-keys/key1/rotate", Reply::json(200, key)); }, true);
    expectFailure(
        {"mcp", "token", "create", "--preset", "full"},
        [](const std::string& fault) {
            return "Error: token \"mcp-agent\" was created (id 5), but printing it failed: write output: " + fault +
                   "\n";
        },
        [&] {
            api.On("GET", "/mcp", Reply::json(200, R"({"endpoint":"https://c.example/mcp"})"));
            api.On("POST", "/tokens", Reply::json(201, R"({"plain_token":"zk_new","token":{"id":5,"name":"mcp-agent"}})"));
        },
        true);

    // A runtime's test project stays on purpose: the error names it and what removes it.
    expectFailure(
        {"runtimes", "test-deploy", "lua", "--region", "eu-1"},
        [](const std::string& fault) {
            return "Error: test project rt-lua-x1 was created (`zelk projects delete rt-lua-x1` removes it), but "
                   "printing it failed: write output: " +
                   fault + "\n";
        },
        [&] {
            api.On("GET", "/knative-regions", Reply::json(200, R"({"data":[{"id":"r1","name":"eu-1","is_active":true}]})"));
            api.On("POST", "/runtimes/lua/test-deploy", Reply::json(201, R"({"data":{"id":"p1","name":"rt-lua-x1"}})"));
        },
        true);

    url.set(nullptr);
    tok.set(nullptr);
    expectFailure(
        {"login", api.URL(), "--token-stdin"},
        [&](const std::string& fault) {
            return "Error: logged in to " + api.URL() + " as alice and saved the context \"127.0.0.1\" in " + cfgPath +
                   ", but printing it failed: write output: " + fault + "\n";
        },
        [&] {
            t.setInput("tok\n");
            api.On("GET", "/auth/me", Reply::json(200, R"({"id":5,"username":"alice"})"));
            api.On("GET", "/auth/permissions", Reply::json(200, R"({"permissions":["a"],"token_scoped":false})"));
        },
        true);
    EXPECT_EQ(config::LoadFrom(cfgPath).Contexts.at("127.0.0.1").Token, "tok");
}

// A package written to a full device fails with the device's fault, as standard output does,
// whatever cap the download is held to.
TEST_F(OutputFaultTest, APackageToAFullFileNamesItsFault) {
#ifdef _WIN32
    GTEST_SKIP() << "no full device on Windows";
#else
    const std::string package(300 << 10, 'p');
    api.On("POST", "/org-transfers/export", Reply::json(202, R"({"data":{"id":"e1","kind":"export","status":"running"}})"));
    api.On("GET", "/org-transfers/e1",
           Reply::json(200, R"({"data":{"id":"e1","kind":"export","status":"completed","package":)"
                            R"({"filename":"p.zelkpkg","size_bytes":307200,"downloadable":true}}})"));
    api.On("GET", "/org-transfers/e1/download", Reply::text(200, package, "application/octet-stream"));
    EXPECT_EQ(t.run({"org", "export", "-q", "-f", "/dev/full"}), 1);
    EXPECT_EQ(t.errText(), std::string(kExportNamed) +
                               "Error: read GET /org-transfers/e1/download: cannot write the download: no space left on device\n");
#endif
}

// A command that failed keeps its own error and exit code: the output's fault does not hide it.
TEST_F(OutputFaultTest, ACommandErrorComesFirst) {
    FailingOutput out(dir.file("readonly"), platform::OpenFor::Read);
    ASSERT_TRUE(out.w);
    t.app->Out = out.w.get();
    out.w->write("lost", 4);
    api.On("GET", "/sandboxes/sb1/files", Reply::json(404, R"({"message":"no such sandbox"})"));
    EXPECT_EQ(t.run({"sandbox", "cp", "sb1:/workspace/f.txt", "-"}), 4);
    EXPECT_EQ(t.errText().rfind("Error: ", 0), 0u);
    EXPECT_EQ(t.errText().find("write output"), std::string::npos) << t.errText();
    t.app->Out = &t.out;
}

}  // namespace
