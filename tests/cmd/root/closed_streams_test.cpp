// The real program started without standard input, output or error: the null device takes
// their place, so a missing input reads as an empty one, a missing output or error is written
// to nowhere, and nothing the program opens becomes one of them.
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
                         const std::string& input = "") {
        return test::runWithClosedStreams(args, {{"ZELK_CONFIG", cfgPath}, {"ZELK_API_URL", ""}, {"ZELK_TOKEN", ""}},
                                          closed, input, 10s);
    }
};

}  // namespace

// `zelk login URL --token-stdin <&-` used to wait for good on the Ctrl+C watcher's pipe, which
// had taken descriptor 0.
TEST_F(ClosedStreamsTest, AClosedInputReadsAsAnEmptyOne) {
    const std::vector<std::string> login = {"login", api.URL(), "--token-stdin"};
    auto empty = run(login, {});
    auto closed = run(login, {0});
    ASSERT_TRUE(closed.exitCode.has_value()) << "signal " << closed.signal << ": " << closed.err;
    EXPECT_EQ(*closed.exitCode, 1);
    EXPECT_EQ(closed.err, "Error: read the token from stdin: EOF\n");
    EXPECT_EQ(closed.exitCode, empty.exitCode);
    EXPECT_EQ(closed.err, empty.err);
    EXPECT_EQ(closed.out, "");
    EXPECT_EQ(api.Requests().size(), 0u);
    EXPECT_FALSE(std::filesystem::exists(cfgPath));
}

TEST_F(ClosedStreamsTest, ClosedOutputsAreWrittenToNowhere) {
    api.On("GET", "/auth/me", Reply::json(200, R"({"id":5,"username":"alice"})"));
    api.On("GET", "/auth/permissions", Reply::json(200, R"({"permissions":["a"],"token_scoped":false})"));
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
    const Case cases[] = {
        {"no output, a login that prints", login, {1}, "tok\n", 0, "", "", true},
        {"no error, a usage error", {"login", "--token-ttl", "1h"}, {2}, "", 2, "", "", false},
        {"no error, a login that prints", login, {2}, "tok\n", 0,
         "Logged in to " + api.URL() + " as alice (context \"127.0.0.1\", saved in " + cfgPath +
             ").\nToken scopes: all permissions of the user (1).\n",
         "", true},
        {"none of the three", login, {0, 1, 2}, "", 1, "", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(cfgPath);
        auto r = run(c.args, c.closed, c.input);
        ASSERT_TRUE(r.exitCode.has_value()) << "signal " << r.signal;
        EXPECT_EQ(*r.exitCode, c.code);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        ASSERT_EQ(std::filesystem::exists(cfgPath), c.saved);
        if (c.saved) {
            // Nothing meant for the output went into the contexts file.
            auto f = config::LoadFrom(cfgPath);
            EXPECT_EQ(f.Contexts.at("127.0.0.1").Token, "tok");
        }
    }
}
