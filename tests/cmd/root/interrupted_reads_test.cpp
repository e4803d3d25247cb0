// Ctrl+C ends every read of the terminal, standard input and the files a user names: the
// command ends at once with exit 1, sends nothing after the prompt and writes no file.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <stop_token>
#include <thread>

#include "support/command_test.hpp"
#include "support/fake_api.hpp"
#include "support/pty.hpp"
#include "support/run_stoppable.hpp"
#include "support/test_app.hpp"

using namespace zelk;
using namespace std::chrono_literals;
using test::Reply;

namespace {

class InterruptedReadsTest : public test::LoggedInTest {};

struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string err;
};

}  // namespace

// An answer that is there already is not taken once the command is stopped: an interrupted
// confirmation is never a yes, and a token or a document read from stdin is never used.
TEST_F(InterruptedReadsTest, AStoppedCommandTakesNoAnswer) {
    std::stop_source stop;
    stop.request_stop();
    const Case cases[] = {
        {"a confirmation", {"sandbox", "rm", "sb1"}, "Error: context canceled\n"},
        {"a token line", {"login", api.URL(), "--token-stdin"}, "Error: read the token from stdin: context canceled\n"},
        {"a document from stdin", {"workflows", "declare", "--file", "-"}, "Error: context canceled\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestApp a("y\n");
        a.terminal = true;
        EXPECT_EQ(test::runStoppable(a, c.args, stop.get_token()), 1);
        EXPECT_EQ(a.errText(), c.err);
    }
    EXPECT_EQ(api.Requests().size(), 0u);
    EXPECT_FALSE(std::filesystem::exists(test::fsPath(cfgPath)));
}

// A named pipe with no writer, or with one that never writes, holds the read (and on Linux the
// open) until the command is stopped, which ends it.
TEST_F(InterruptedReadsTest, ANamedPipeThatIsNeverWrittenEndsWithTheCommand) {
    for (bool silentWriter : {false, true}) {
        for (const char* which : {"declare", "run", "env"}) {
            SCOPED_TRACE(std::string(which) + (silentWriter ? " with a silent writer" : " without a writer"));
            test::SilentPipe pipe(dir.path(), silentWriter);
            const std::map<std::string, std::vector<std::string>> args = {
                {"declare", {"workflows", "declare", "--file", pipe.path()}},
                {"run", {"workflows", "run", "wf1", "--event", "@" + pipe.path()}},
                {"env", {"env", "set", "--from-file", pipe.path()}},
            };
            std::stop_source stop;
            std::thread ctrlC([&] {
                std::this_thread::sleep_for(300ms);
                stop.request_stop();
            });
            test::TestApp a;
            int code = test::runStoppable(a, args.at(which), stop.get_token());
            // Nothing but the stop ends a read that no writer serves: a read it does not end
            // hangs the test.
            const bool stoppedFirst = stop.stop_requested();
            ctrlC.join();
            EXPECT_TRUE(stoppedFirst) << "the read ended before the command was stopped";
            EXPECT_EQ(code, 1);
            EXPECT_EQ(a.errText(), "Error: context canceled\n");
        }
#ifdef _WIN32
        break;  // a pipe under \\.\pipe\ always has its serving side: one kind only
#endif
    }
    EXPECT_EQ(api.Requests().size(), 0u);
}

// The package and the image are read by offset: anything but a regular file is refused where
// the file is first looked at, before a pipe could hold the command.
TEST_F(InterruptedReadsTest, OffsetReadFilesMustBeRegular) {
#ifdef _WIN32
    GTEST_SKIP() << "named pipes in the file system are made with POSIX calls";
#else
    test::SilentPipe pipe(dir.path(), false);
    EXPECT_EQ(t.run({"org", "import", pipe.path()}), 2);
    EXPECT_EQ(t.errText(), "Error: " + pipe.path() + " is not a regular file (a named pipe)\n");
    EXPECT_EQ(api.Requests().size(), 0u);

    t.clear();
    api.On("GET", "/knative-regions", Reply::json(200, R"({"data":[{"id":"r1","name":"eu-1","is_active":true}]})"));
    EXPECT_EQ(t.run({"images", "push", pipe.path()}), 1);
    EXPECT_EQ(t.errText(), "Error: read " + pipe.path() + ": not a regular file (a named pipe)\n");
    EXPECT_EQ(api.Count("GET", "/images/uploads"), 0);
    EXPECT_EQ(api.Count("POST", "/images/uploads"), 0);

    // A directory is refused there too, as a file that is not regular.
    t.clear();
    EXPECT_EQ(t.run({"images", "push", dir.path()}), 1);
    EXPECT_EQ(t.errText(), "Error: read " + dir.path() + ": not a regular file (a directory)\n");
#endif
}

// The real program on a terminal: Ctrl+C at a confirmation, at --token-stdin or a "-" or "@-"
// read of the terminal, and at those reads of a pipe whose writer never writes (`sleep 100 |
// zelk login URL --token-stdin`) ends it with exit 1, having sent nothing. The
// error starts a line of its own, after the prompt or the "^C" the terminal shows, and with no
// blank line before it.
TEST_F(InterruptedReadsTest, CtrlCOnATerminalEndsTheRead) {
    if (!test::havePseudoTerminals()) GTEST_SKIP() << "no pseudo terminals (/dev/pts) here";
    struct TerminalCase {
        const char* name;
        std::vector<std::string> args;
        bool silentStdin;
        std::string prompt;
        std::string err;
    };
    const TerminalCase cases[] = {
        {"a confirmation", {"sandbox", "rm", "sb1"}, false, "Remove 1 sandbox [y/N] ", "Error: context canceled"},
        {"--token-stdin on the terminal", {"login", api.URL(), "--token-stdin"}, false, "",
         "Error: read the token from stdin: context canceled"},
        {"--token-stdin from a silent pipe", {"login", api.URL(), "--token-stdin"}, true, "",
         "Error: read the token from stdin: context canceled"},
        {"--file - on the terminal", {"workflows", "declare", "--file", "-"}, false, "", "Error: context canceled"},
        {"--event @- from a silent pipe", {"workflows", "run", "wf1", "--event", "@-"}, true, "",
         "Error: context canceled"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool login = c.args[0] == "login";
        test::TerminalProgram p(c.args,
                                {{"ZELK_CONFIG", cfgPath},
                                 {"ZELK_API_URL", login ? "" : api.URL()},
                                 {"ZELK_TOKEN", login ? "" : "tok"}},
                                c.silentStdin);
        ASSERT_TRUE(p.waitForInterruptHandler()) << p.output();
        if (!c.prompt.empty()) {
            ASSERT_TRUE(p.waitFor(c.prompt)) << p.output();
        }
        std::this_thread::sleep_for(200ms);  // well inside the read
        p.pressCtrlC();
        // The read ends only through Ctrl+C; a program still running a minute later hangs.
        auto code = p.exitCode(60s);
        ASSERT_TRUE(code.has_value()) << p.output();
        EXPECT_EQ(*code, 1) << p.output();
        EXPECT_NE(p.output().find("\n" + c.err), std::string::npos) << p.output();
        EXPECT_EQ(p.output().find("\n\r\n" + c.err), std::string::npos) << p.output();
    }
    EXPECT_EQ(api.Requests().size(), 0u);
    EXPECT_FALSE(std::filesystem::exists(test::fsPath(cfgPath)));
}
