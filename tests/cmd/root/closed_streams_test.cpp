// The real program started without standard input, output or error: the null device, open for
// reading only, takes their place, so a missing input reads as an empty one, a write to a
// missing output or error fails as on the closed stream, and nothing the program opens becomes
// one of them.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "config/config.hpp"
#include "support/command_test.hpp"
#include "support/fake_api.hpp"
#include "support/pty.hpp"

using namespace zelk;
using namespace std::chrono_literals;
using test::Reply;

namespace {

class ClosedStreamsTest : public test::CommandTest {
protected:
    test::ProgramRun run(const std::vector<std::string>& args, const std::vector<int>& closed,
                         const std::string& input = "", bool withoutNullDevice = false) {
        return test::runWithClosedStreams(args, {{"ZELK_CONFIG", cfgPath}, {"ZELK_API_URL", ""}, {"ZELK_TOKEN", ""}},
                                          closed, input, 10s, withoutNullDevice);
    }
};

}  // namespace

TEST_F(ClosedStreamsTest, InputReadsAsEmptyAndOutputsFailAsClosed) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<int> closed;
        std::string input;
        int code;
        std::string out, err;  // of the streams left open
        bool saved;
    };
    const std::vector<std::string> login = {"login", api.URL(), "--token-stdin"};
    const std::string noToken = "Error: read the token from stdin: EOF\n";
    const std::string printed = "Logged in to " + api.URL() + " as alice (context \"127.0.0.1\", saved in " + cfgPath +
                                ").\nToken scopes: all permissions of the user (1).\n";
    const Case cases[] = {
        // The same as an input that holds nothing; the read does not wait on a descriptor of ours.
        {"an empty input", login, {}, "", 1, "", noToken, false},
        {"no input", login, {0}, "", 1, "", noToken, false},
        // The context is saved before the result is printed, and the error says so.
        {"no output, a login that prints", login, {1}, "tok\n", 1, "",
         "Error: logged in to " + api.URL() + " as alice and saved the context \"127.0.0.1\" in " + cfgPath +
             ", but printing it failed: write output: closed\n",
         true},
        {"no error, a usage error", {"login", "--token-ttl", "1h"}, {2}, "", 2, "", "", false},
        {"no error, a login that prints", login, {2}, "tok\n", 0, printed, "", true},
        {"none of the three", login, {0, 1, 2}, "", 1, "", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(test::fsPath(cfgPath));
        api.Reset();
        api.On("GET", "/auth/me", Reply::json(200, R"({"id":5,"username":"alice"})"));
        api.On("GET", "/auth/permissions", Reply::json(200, R"({"permissions":["a"],"token_scoped":false})"));
        auto r = run(c.args, c.closed, c.input);
        ASSERT_TRUE(r.exitCode.has_value()) << "signal " << r.signal;
        EXPECT_EQ(*r.exitCode, c.code);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        ASSERT_EQ(std::filesystem::exists(test::fsPath(cfgPath)), c.saved);
        if (c.saved) {
            // Nothing meant for the output went into the contexts file.
            auto f = config::LoadFrom(cfgPath);
            EXPECT_EQ(f.Contexts.at("127.0.0.1").Token, "tok");
        } else {
            EXPECT_EQ(api.Requests().size(), 0u);
        }
    }
}

// Output that fits the buffer is lost only when the buffer is written out at the end: the
// command still fails, naming the cause.
TEST_F(ClosedStreamsTest, OutputLostAtTheEndFailsTheCommand) {
    api.On("GET", "/sandboxes/sb1/files", Reply::json(200, R"({"data":{"path":"/workspace/f.txt"}})"));
    api.On("GET", "/sandboxes/sb1/files/content", Reply::text(200, std::string(100, 'x'), "application/octet-stream"));
    api.On("POST", "/sandboxes", Reply::json(201, R"({"data":{"id":"sb-7","status":"running"}})"));
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"sandbox", "cp", "sb1:/workspace/f.txt", "-"}, "Error: write output: closed\n"},
        {{"sandbox", "create", "-q"}, "Error: sandbox sb-7 was created, but printing it failed: write output: closed\n"},
    };
    for (const auto& [args, err] : cases) {
        SCOPED_TRACE(args[1]);
        auto r = test::runWithClosedStreams(args, {{"ZELK_CONFIG", cfgPath}, {"ZELK_API_URL", api.URL()}, {"ZELK_TOKEN", "tok"}},
                                            {1}, "", 10s);
        ASSERT_TRUE(r.exitCode.has_value()) << "signal " << r.signal;
        EXPECT_EQ(*r.exitCode, 1);
        EXPECT_EQ(r.err, err);
    }
}

// Without the null device a missing stream's slot would go to the first file or socket the
// command opens: the program says so and runs nothing.
TEST_F(ClosedStreamsTest, AMissingNullDeviceEndsTheRunBeforeAnything) {
    if (!test::canHideNullDevice()) GTEST_SKIP() << "no mount namespace can be made here to hide /dev/null";
    auto r = run({"login", api.URL(), "--token-stdin"}, {0, 1}, "", true);
    ASSERT_TRUE(r.exitCode.has_value()) << "signal " << r.signal;
    EXPECT_EQ(*r.exitCode, 1);
    EXPECT_EQ(r.err, "Error: open /dev/null: no such file or directory\n");
    EXPECT_EQ(api.Requests().size(), 0u);
    EXPECT_FALSE(std::filesystem::exists(test::fsPath(cfgPath)));
}
