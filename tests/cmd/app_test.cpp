/*
 * Checks the application object that commands share: yes/no questions, line input, progress and
 * warning text, the claim on standard input, the API client and the search for the project. Tests
 * build a TestApp, optionally with its whole input as a string, call the app directly and compare
 * what it wrote to standard error. Failures are judged by exception, message and exit code. Tests
 * that depend on ZELK_ variables pin them first, so the caller's own settings can't change the
 * result.
 */
#include <gtest/gtest.h>

#include "cmd/root/errors.hpp"
#include "projectfile/file.hpp"
#include "support/test_app.hpp"

using namespace zelk;

TEST(Confirm, Answers) {
    struct Case {
        const char* input;
        bool ok;
        const char* error;  // empty when ok
    };
    // Answers are trimmed and compared without regard to case, so "  YES  \n" counts as yes. A
    // bare line end is an answer and gives "aborted", while input with no bytes gives "EOF".
    const Case cases[] = {
        {"y\n", true, ""},
        {"  YES  \n", true, ""},
        {"y", true, ""},            // last line without a line end
        {"yes\r\n", true, ""},
        {"\n", false, "aborted"},   // empty answer declines
        {"no\n", false, "aborted"},
        {"", false, "EOF"},         // no input at all
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        test::TestApp t(c.input);
        // Without a terminal, confirm throws the usage error of the next test instead of reading
        // the answer.
        t.terminal = true;
        try {
            t.app->confirm("Delete project x?", false);
            // Reached only when confirm returned, so a declined case that fails to throw is caught
            // here.
            EXPECT_TRUE(c.ok);
        } catch (const std::exception& e) {
            EXPECT_FALSE(c.ok);
            EXPECT_STREQ(e.what(), c.error);
        }
        EXPECT_EQ(t.errText(), "Delete project x? [y/N] ");
    }
}

TEST(Confirm, YesSkipsAndNoTerminalIsUsageError) {
    test::TestApp t;
    // The second argument is the --yes flag: with it set, confirm returns without a prompt even
    // though there is no terminal.
    t.app->confirm("Delete?", true);
    EXPECT_EQ(t.errText(), "");
    try {
        t.app->confirm("Delete project x?", false);
        FAIL();
    } catch (const cmd::usageError& e) {
        EXPECT_STREQ(e.what(), "Delete project x?: pass --yes to confirm in a non-interactive session");
        EXPECT_EQ(cmd::ExitCode(&e), 2);
    }
}

TEST(ReadLine, SharesBufferedInput) {
    // The three lines have three endings: \n, \r\n and none. A readLine that read ahead and
    // dropped its buffer would lose "second" and "third".
    test::TestApp t("first\nsecond\r\nthird");
    EXPECT_EQ(t.app->readLine("> "), "first");
    EXPECT_EQ(t.app->readLine(""), "second");
    EXPECT_EQ(t.app->readLine(""), "third");
    EXPECT_THROW(t.app->readLine(""), Error);
    // An empty prompt writes nothing, so four calls leave a single "> ".
    EXPECT_EQ(t.errText(), "> ");
}

TEST(App, ProgressWarnAndWaitOptions) {
    test::TestApp t;
    t.app->Progress("{}: {}", "Deployment", "pending");
    t.app->Warn("{}", "careful");
    // Quiet drops progress but not warnings, which is why "hidden" is missing from the text below.
    t.app->Quiet = true;
    t.app->Progress("hidden");
    t.app->Warn("{}", "still shown");
    EXPECT_EQ(t.errText(), "Deployment: pending\nWarning: careful\nWarning: still shown\n");
    t.clear();
    t.app->Quiet = false;
    auto w = t.app->waitOptions(std::chrono::minutes(5), "Building v2");
    EXPECT_EQ(w.Timeout, std::chrono::minutes(5));
    EXPECT_EQ(w.Interval, std::chrono::seconds(2));
    // The callback puts the label given to waitOptions before each message.
    w.Progress("building");
    EXPECT_EQ(t.errText(), "Building v2: building\n");
}

TEST(App, OneStdinReaderPerCommand) {
    test::TestApp t;
    t.app->claimStdin("--token-stdin");
    try {
        t.app->claimStdin("--data -");
        FAIL();
    } catch (const cmd::usageError& e) {
        EXPECT_STREQ(e.what(), "--token-stdin and --data - both read standard input; only one of them can");
    }
}

#include "api/client.hpp"

TEST(App, ClientNeedsALogin) {
    test::TempDir d;
    test::EnvGuard cfg("ZELK_CONFIG", d.file("config.yaml").c_str());
    test::EnvGuard url("ZELK_API_URL", nullptr);
    test::EnvGuard tok("ZELK_TOKEN", nullptr);
    test::EnvGuard ctx("ZELK_CONTEXT", nullptr);
    {
        // The first app lives in its own block because an app keeps the client it built; the
        // settings below need a new one.
        test::TestApp t;
        try {
            t.app->Client();
            FAIL();
        } catch (const std::exception& e) {
            EXPECT_TRUE(is(e, cmd::errNotLoggedIn));
            EXPECT_EQ(cmd::ExitCode(&e), 3);
        }
    }
    test::EnvGuard url2("ZELK_API_URL", "zelk.example.test/base/");
    test::EnvGuard tok2("ZELK_TOKEN", "secret");
    test::TestApp t;
    auto c = t.app->Client();
    EXPECT_EQ(c->BaseURL(), "https://zelk.example.test/base/api");
    EXPECT_EQ(c->Token(), "secret");
    EXPECT_EQ(c->UserAgent(), cmd::userAgent());
    EXPECT_EQ(t.app->Client().get(), c.get());  // built once
    EXPECT_EQ(cmd::userAgent().rfind("zelk-cli/", 0), 0u);
#ifdef _WIN32
    EXPECT_NE(cmd::userAgent().find(" (windows/amd64)"), std::string::npos);
#else
    EXPECT_NE(cmd::userAgent().find(" (linux/amd64)"), std::string::npos);
#endif
}

#include <filesystem>

TEST(App, ProjectDir) {
    test::TestApp t;
    auto cwd = std::filesystem::current_path().string();
    EXPECT_EQ(t.app->projectDir(nullptr), cwd);
    // The path is reduced to /tmp/y, and the test creates none of its folders.
    t.app->Dir = "/tmp/x/../y/";
#ifdef _WIN32
    EXPECT_EQ(t.app->projectDir(nullptr), std::filesystem::absolute(test::fsPath("\\tmp\\y")).string());
#else
    EXPECT_EQ(t.app->projectDir(nullptr), "/tmp/y");
#endif
}

// An environment value and a project folder named with letters outside ASCII and outside any one
// ANSI code page reach the program whole.
TEST(App, ProjectFromEnvironmentAndFolderOutsideASCII) {
    test::EnvGuard project("ZELK_PROJECT", "shöp-日本");
    test::TestApp t;
    EXPECT_EQ(t.app->ProjectName(), "shöp-日本");

    project.set(nullptr);
    test::TempDir d;
    d.write("Jürgen/shöp 日本/zelk.yaml", "name: shop\ntype: faas\nruntime: python\n");
    test::TestApp in;
    // The folder lies one level below zelk.yaml, so the file has to be found by walking up.
    in.app->Dir = d.file("Jürgen/shöp 日本/sub");
    std::filesystem::create_directories(test::fsPath(in.app->Dir));
    EXPECT_EQ(in.app->ProjectName(), "shop");
    ASSERT_TRUE(in.app->ProjectFile());
    EXPECT_EQ(in.app->ProjectFile()->Path(), d.file("Jürgen/shöp 日本/zelk.yaml"));
}
