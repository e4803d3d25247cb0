#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/files.hpp"
#include "platform/platform.hpp"
#include "platform/process.hpp"
#include "support/error_text.hpp"
#include "support/test_app.hpp"
#include "util/errors.hpp"
#include "util/text.hpp"
#include "util/fileio.hpp"

using namespace zelk;

namespace {

// The NUL-separated argument list the echo helper writes.
std::vector<std::string> splitArgs(const std::string& out) {
    std::vector<std::string> args;
    size_t start = 0;
    for (size_t i = 0; i < out.size(); i++)
        if (out[i] == '\0') {
            args.push_back(out.substr(start, i - start));
            start = i + 1;
        }
    return args;
}

// What separates the folders of PATH.
const char* pathsSeparator() {
#ifdef _WIN32
    return ";";
#else
    return ":";
#endif
}

std::string waitForFile(const std::string& path) {
    for (int i = 0; i < 500; i++) {
        if (std::filesystem::exists(test::fsPath(path))) return util::readFile(path);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "";
}

}  // namespace

// What a relative name from outside names under a directory, by each system's rules: the
// joined path (written here with "/"), or "leaves", or the name refused with its reason.
TEST(PathInside, EachSystemsRules) {
    struct Case {
        const char* name;
        const char* posix;
        const char* windows;
    } cases[] = {
        {"main.sh", "main.sh", "main.sh"},
        {"./src/./job.sh", "src/job.sh", "src/job.sh"},
        {"a/../b.sh", "b.sh", "b.sh"},
        {"a/..", "", ""},
        {"", "", ""},
        {"../secret.txt", "leaves", "leaves"},
        {"a/../../secret.txt", "leaves", "leaves"},
        {"/tmp/secret.txt", "leaves", "leaves"},
        {"\\tmp\\secret.txt", "\\tmp\\secret.txt", "leaves"},
        {"C:secret.txt", "C:secret.txt", "leaves"},
        {"Z:..\\secret.txt", "Z:..\\secret.txt", "leaves"},
        {"c:/tmp/secret.txt", "c:/tmp/secret.txt", "leaves"},
        {"\\\\server\\share\\x", "\\\\server\\share\\x", "leaves"},
        {"\\\\?\\C:\\x", "\\\\?\\C:\\x", "leaves"},
        {"a\\..\\..\\x", "a\\..\\..\\x", "leaves"},
        {"sub\\job.sh", "sub\\job.sh", "sub/job.sh"},
        {"x.txt:stream", "x.txt:stream", "refused: a drive or stream name is not allowed"},
        {"sub/x:y", "sub/x:y", "refused: a drive or stream name is not allowed"},
        {"CON", "CON", "refused: a reserved device name"},
        {"sub/aux.txt", "sub/aux.txt", "refused: a reserved device name"},
        {"Com1 .log", "Com1 .log", "refused: a reserved device name"},
        {"con/x", "con/x", "refused: a reserved device name"},
        {"lpt\u00b2.txt", "lpt\u00b2.txt", "refused: a reserved device name"},
        {"COM10", "COM10", "COM10"},
        {"console.txt", "console.txt", "console.txt"},
        {"...", "...", "refused: not a file name"},
        {"sub/.. /x", "sub/.. /x", "refused: not a file name"},
    };
#ifdef _WIN32
    const std::string dir = "C:\\proj";
#else
    const std::string dir = "/proj";
#endif
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
#ifdef _WIN32
        const std::string want = c.windows;
#else
        const std::string want = c.posix;
#endif
        platform::InsidePath got = platform::pathInside(dir, c.name);
        if (want == "leaves") {
            EXPECT_TRUE(got.leaves);
            EXPECT_EQ(got.path, "");
        } else if (want.rfind("refused: ", 0) == 0) {
            EXPECT_FALSE(got.leaves);
            EXPECT_EQ(got.problem, want.substr(9));
            EXPECT_EQ(got.path, "");
        } else {
            EXPECT_FALSE(got.leaves);
            EXPECT_EQ(got.problem, "");
            std::string path = want.empty() ? dir : dir + "/" + want;
#ifdef _WIN32
            std::replace(path.begin(), path.end(), '/', '\\');
#endif
            EXPECT_EQ(got.path, path);
        }
    }
}

TEST(OpenBrowser, RefusesAnythingButHttp) {
    const char* bad[] = {"file:///etc/passwd", "javascript:alert(1)", "/usr/bin/xterm", "ftp://h/x",
                         "", "https://h/\n-x"};
    for (const char* url : bad) {
        SCOPED_TRACE(url);
        try {
            platform::openBrowser(url);
            FAIL();
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(util::quote(url)), std::string::npos) << e.what();
        }
    }
}

TEST(OpenBrowser, StartsOpenerWithTheAddress) {
    test::TempDir dir;
    std::string log = dir.file("opened");
    const std::string url = "HTTPS://example.test/a?b=c&d \"q\"";
#ifdef _WIN32
    // The system's rundll32, from the system folder; its start is tried with the echo helper in
    // its place.
    platform::ProcessSpec opener = platform::browserStart(url);
    const char* root = std::getenv("SystemRoot");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(util::asciiLower(opener.Program), util::asciiLower(std::string(root) + "\\system32\\rundll32.exe"));
    EXPECT_EQ(opener.Args, (std::vector<std::string>{"rundll32", "url.dll,FileProtocolHandler", url}));
    opener.Program = test::helperProgram("zelk_echo_args");
    test::EnvGuard g("ZELK_ECHO_LOG", log.c_str());
    platform::startDetached(opener);
    EXPECT_EQ(splitArgs(waitForFile(log)), (std::vector<std::string>{"url.dll,FileProtocolHandler", url}));
#else
    dir.write("bin/xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > " + log + ".tmp && mv " + log + ".tmp " + log + "\n");
    std::filesystem::permissions(test::fsPath(dir.file("bin/xdg-open")), std::filesystem::perms::owner_all);
    std::string path = dir.file("bin") + ":" + std::getenv("PATH");
    test::EnvGuard g("PATH", path.c_str());
    platform::openBrowser(url);
    EXPECT_EQ(waitForFile(log), url);
#endif
}

TEST(InterruptWatcher, FirstInterruptStopsLaterOnesAreAbsorbed) {
    std::stop_source src;
    {
        platform::InterruptWatcher w(src);
        if (!platform::interruptSelf()) GTEST_SKIP() << "no console to send Ctrl+C to";
        for (int i = 0; i < 200 && !src.stop_requested(); i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_TRUE(src.stop_requested());
        platform::interruptSelf();  // must not end the process
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    SUCCEED();
}

TEST(WindowsCommandLine, QuotesByTheCRuntimeRules) {
    struct Case {
        std::string arg, quoted;
    } cases[] = {
        {"plain", "plain"},
        {"", "\"\""},
        {"a b", "\"a b\""},
        {"tab\there", "\"tab\there\""},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"\"", R"("\"")"},
        {R"(C:\dir\)", R"(C:\dir\)"},                  // no blank: backslashes stay as they are
        {R"(C:\my dir\)", R"("C:\my dir\\")"},         // doubled before the closing quote
        {R"(a\\"b)", R"("a\\\\\"b")"},                 // backslashes before a quote doubled, +1
        {R"(a\b c)", R"("a\b c")"},                    // not before a quote: literal
        {"x=1,y", "x=1,y"},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::quoteWindowsArg(c.arg), c.quoted) << c.arg;
    EXPECT_EQ(platform::windowsCommandLine({"prog", "", "a b"}), "prog \"\" \"a b\"");
}

TEST(ChildProcess, ArgumentsArriveUnchanged) {
    std::vector<std::string> args = {"plain", "", "a b", "  lead and trail  ", "tab\there",
                                     "say \"hi\"", "\"", "\"\"", R"(C:\dir\)", R"(C:\my dir\)",
                                     R"(a\\"b)", R"(\\server\share\)", "x=1,y", "%PATH%", "a&b|c<d>e^f",
                                     "'single'", "*", ""};
    std::vector<std::string> argv = {test::helperProgram("zelk_echo_args")};
    argv.insert(argv.end(), args.begin(), args.end());
    auto res = platform::RunProcess({argv});
    EXPECT_EQ(res.ExitCode, 0);
    EXPECT_EQ(splitArgs(res.Out), args);
}

// Values outside ASCII and outside any one ANSI code page are read and set whole (a child gets
// them too: the browser test's stand-in writes its log where ZELK_ECHO_LOG says, in a test folder
// named so).
TEST(Environment, ValuesOutsideASCII) {
    test::EnvGuard g("ZELK_TEST_VALUE", "shöp Ζωή 日本");
    EXPECT_EQ(platform::getEnv("ZELK_TEST_VALUE"), "shöp Ζωή 日本");
    g.set(nullptr);
    EXPECT_EQ(platform::getEnv("ZELK_TEST_VALUE"), "");
}

TEST(ChildProcess, InputOutputDirectoryAndStatus) {
    std::string echo = test::helperProgram("zelk_echo_args");
    // Given input reaches the child; its output is captured.
    std::string big(300000, 'x');
    auto res = platform::RunProcess({{echo, "--cat"}, "", big + "end"});
    EXPECT_EQ(res.Out, big + "end");
    // Without input, standard input is closed: the child reads its end at once.
    EXPECT_EQ(platform::RunProcess({{echo, "--cat"}}).Out, "");
    // Output to given writers; the exit status comes back.
    std::ostringstream out, err;
    res = platform::RunProcess({{echo, "--err", "failed here"}, "", std::nullopt, &out, &err});
    EXPECT_EQ(res.ExitCode, 3);
    EXPECT_EQ(err.str(), "failed here");
    EXPECT_EQ(res.Err, "");
    // The working directory.
    test::TempDir dir;
    res = platform::RunProcess({{echo, "--pwd"}, dir.path()});
    EXPECT_EQ(std::filesystem::canonical(test::fsPath(res.Out)), std::filesystem::canonical(test::fsPath(dir.path())));
}

TEST(ChildProcess, StopKillsTheChild) {
    std::stop_source stop;
    auto start = std::chrono::steady_clock::now();
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop.request_stop();
    });
    auto res = platform::RunProcess({{test::helperProgram("zelk_echo_args"), "--sleep"}}, stop.get_token());
    stopper.join();
    EXPECT_TRUE(res.Killed);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST(ChildProcess, MissingProgramFailsToStart) {
    try {
        platform::RunProcess({{"zelk-no-such-program-here"}});
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("exec: \"zelk-no-such-program-here\": ", 0), 0u) << e.what();
    }
    EXPECT_EQ(platform::findProgram("zelk-no-such-program-here"), "");
}

namespace {

struct WorkingFolder {
    std::filesystem::path before = std::filesystem::current_path();
    explicit WorkingFolder(const std::string& to) { std::filesystem::current_path(test::fsPath(to)); }
    ~WorkingFolder() { std::filesystem::current_path(before); }
};

}  // namespace

// A program is found in the folders of PATH named in full and nowhere else: a cloned repository
// that holds a program of the name (git.exe) is the working folder, which an empty, "." or other
// relative element of PATH would stand for and which Windows' own search looks in first, as it
// does in our own folder. A path given is taken as given, from our working folder.
TEST(ChildProcess, FoundInTheFoldersOfPathOnly) {
    test::TempDir dir;
    const std::string helper = test::helperProgram("zelk_echo_args");
    const std::string exe = std::filesystem::path(helper).extension().string();  // ".exe" on Windows
    for (const char* where : {"zelk-probe", "bin/zelk-probe"}) {
        std::filesystem::create_directories(test::fsPath(dir.file(where)).parent_path());
        std::filesystem::copy_file(test::fsPath(helper), test::fsPath(dir.file(where) + exe));
        std::filesystem::permissions(test::fsPath(dir.file(where) + exe), std::filesystem::perms::owner_all);
    }
    std::filesystem::create_directories(test::fsPath(dir.file("empty")));
    WorkingFolder cwd(dir.path());
    const char* sep = pathsSeparator();
    const std::string system = std::getenv("PATH") ? std::getenv("PATH") : "";
    struct Case {
        std::string name, path;
        bool found;
    } cases[] = {
        {"the working folder", system, false},
        {"an empty element", std::string(sep) + system, false},
        {"a dot", std::string(".") + sep + system, false},
        {"a relative element", std::string("bin") + sep + system, false},
        {"a folder in full", dir.file("bin") + sep + system, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::EnvGuard path("PATH", c.path.c_str());
        std::string found = platform::findProgram("zelk-probe");
        if (c.found) {
            EXPECT_TRUE(!found.empty() && std::filesystem::equivalent(test::fsPath(found), test::fsPath(dir.file("bin/zelk-probe") + exe))) << found;
            EXPECT_EQ(splitArgs(platform::RunProcess({{"zelk-probe", "a b"}}).Out), std::vector<std::string>{"a b"});
        } else {
            EXPECT_EQ(found, "");
            EXPECT_EQ(test::errorText([] { platform::RunProcess({{"zelk-probe", "a b"}}); }).rfind("exec: \"zelk-probe\": ", 0),
                      0u);
        }
    }
    // Our own folder holds the echo helper.
    EXPECT_EQ(platform::findProgram("zelk_echo_args"), "");
    auto res = platform::RunProcess({{"./zelk-probe", "given"}, dir.file("empty")});
    EXPECT_EQ(splitArgs(res.Out), std::vector<std::string>{"given"});
}

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include "support/pty.hpp"

namespace {

// `zelk login` at its "API token: " prompt on a terminal.
struct PromptOnTerminal : test::TerminalProgram {
    explicit PromptOnTerminal(const std::string& config)
        : TerminalProgram({"login", "http://127.0.0.1:1"}, {{"ZELK_CONFIG", config}, {"ZELK_TOKEN", ""}}) {}
    // Waits for the prompt and for echo to go off.
    void reachPrompt() {
        ASSERT_TRUE(waitFor("API token: ")) << output();
        for (int i = 0; i < 50 && echo(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(echo());
    }
};

}  // namespace

TEST(SecretPrompt, CtrlCEndsThePromptAndRestoresEcho) {
    if (!test::havePseudoTerminals()) GTEST_SKIP() << "no pseudo terminals (/dev/pts) here";
    test::TempDir dir;
    PromptOnTerminal t(dir.file("config.yaml"));
    t.reachPrompt();
    t.pressCtrlC();
    EXPECT_EQ(t.exitCode(std::chrono::seconds(10)), 1) << t.output();
    t.waitFor("canceled", std::chrono::milliseconds(500));
    EXPECT_NE(t.output().find("Error: context canceled"), std::string::npos) << t.output();
    EXPECT_TRUE(t.echo());
    EXPECT_FALSE(std::filesystem::exists(test::fsPath(dir.file("config.yaml"))));
}

// The command's interrupt watcher takes the terminate and hang-up signals as Ctrl+C: the prompt
// ends with the terminal given back, the command is cancelled, and nothing is saved.
TEST(SecretPrompt, TermAndHangupEndThePromptAsCtrlCDoes) {
    if (!test::havePseudoTerminals()) GTEST_SKIP() << "no pseudo terminals (/dev/pts) here";
    for (int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        test::TempDir dir;
        PromptOnTerminal t(dir.file("config.yaml"));
        t.reachPrompt();
        t.signal(sig);
        EXPECT_EQ(t.exitCode(std::chrono::seconds(10)), 1) << t.output();
        t.waitFor("canceled", std::chrono::milliseconds(500));
        EXPECT_NE(t.output().find("Error: context canceled"), std::string::npos) << t.output();
        EXPECT_TRUE(t.echo());
        EXPECT_FALSE(std::filesystem::exists(test::fsPath(dir.file("config.yaml"))));
    }
}

// Ctrl+\ ends the process by its own action, with the terminal given back first.
TEST(SecretPrompt, QuitRestoresEchoBeforeTheEnd) {
    if (!test::havePseudoTerminals()) GTEST_SKIP() << "no pseudo terminals (/dev/pts) here";
    // No core file from the program that quits.
    rlimit saved{};
    ::getrlimit(RLIMIT_CORE, &saved);
    rlimit none = saved;
    none.rlim_cur = 0;
    ::setrlimit(RLIMIT_CORE, &none);
    test::TempDir dir;
    {
        PromptOnTerminal t(dir.file("config.yaml"));
        t.reachPrompt();
        t.signal(SIGQUIT);
        auto st = t.waitStatus(std::chrono::seconds(10));
        ASSERT_TRUE(st && WIFSIGNALED(*st)) << (st ? *st : -1);
        EXPECT_EQ(WTERMSIG(*st), SIGQUIT);
        EXPECT_TRUE(t.echo());
    }
    ::setrlimit(RLIMIT_CORE, &saved);
}

// Stopped as a job of an interactive shell (Ctrl+Z), the prompt gives the terminal back; when
// it continues, what is typed is hidden again.
TEST(SecretPrompt, AStopGivesEchoBackAndContinuingHidesInputAgain) {
    if (!test::havePseudoTerminals()) GTEST_SKIP() << "no pseudo terminals (/dev/pts) here";
    test::TempDir dir;
    test::TerminalProgram t({"login", "http://127.0.0.1:1"}, {{"ZELK_CONFIG", dir.file("config.yaml")}, {"ZELK_TOKEN", ""}},
                            false, true);
    ASSERT_TRUE(t.waitFor("API token: ")) << t.output();
    for (int i = 0; i < 500 && t.echo(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_FALSE(t.echo());
    t.signal(SIGTSTP);
    ASSERT_TRUE(t.waitStopped(std::chrono::seconds(60))) << t.output();
    EXPECT_TRUE(t.echo());
    t.signal(SIGCONT);
    for (int i = 0; i < 500 && t.echo(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(t.echo());
    t.pressCtrlC();
    EXPECT_EQ(t.exitCode(std::chrono::seconds(60)), 1) << t.output();
    EXPECT_TRUE(t.echo());
}

// The terminate and hang-up signals end a command as Ctrl+C does; one the program was started
// to ignore stays ignored.
TEST(InterruptWatcher, TerminateAndHangUpStopTheCommandAsCtrlCDoes) {
    for (int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        std::stop_source src;
        {
            platform::InterruptWatcher w(src);
            ::raise(sig);
            for (int i = 0; i < 200 && !src.stop_requested(); i++)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            EXPECT_TRUE(src.stop_requested());
            ::raise(sig);  // must not end the process
            ::raise(SIGINT);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        struct sigaction ignore {}, old {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(sig, &ignore, &old);
        std::stop_source ignored;
        {
            platform::InterruptWatcher w(ignored);
            ::raise(sig);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            EXPECT_FALSE(ignored.stop_requested());
        }
        struct sigaction after {};
        ::sigaction(sig, &old, &after);
        EXPECT_EQ(after.sa_handler, SIG_IGN);
    }
}
#endif

#ifndef _WIN32
#include "platform/library_loader.hpp"

TEST(LibraryLoader, FindsSymbolsAndNamesWhatIsMissing) {
    platform::SharedLibrary libc{"the C library", "libc.so.6"};
    EXPECT_NE(platform::librarySymbol(libc, "strlen"), nullptr);
    EXPECT_EQ(test::errorText([&] { platform::librarySymbol(libc, "zelk_no_such_function"); }),
              "libc.so.6 lacks zelk_no_such_function");
    platform::SharedLibrary none{"the test library", "libzelk-none.so.1"};
    EXPECT_EQ(test::errorText([&] { platform::librarySymbol(none, "f"); })
                  .rfind("the test library libzelk-none.so.1 could not be loaded (", 0),
              0u);
}

// The libraries opened on first use stay out of the program's start.
TEST(LibraryLoader, StartLoadsNeitherTLSNorArchives) {
    if (platform::findProgram("ldd").empty()) GTEST_SKIP() << "no ldd";
    auto res = platform::RunProcess({{"ldd", ZELK_BINARY}});
    ASSERT_EQ(res.ExitCode, 0) << res.Err;
    for (const char* lib : {"libcurl", "libssl", "libcrypto", "libarchive"})
        EXPECT_EQ(res.Out.find(lib), std::string::npos) << lib << " in\n" << res.Out;
}
#endif

// A file the program writes as its own is opened as it is, never through a link, and known by
// what the open file is rather than by its name.
TEST(OwnFiles, OpenedWithoutFollowingAndKnownByWhatIsOpen) {
    namespace fs = std::filesystem;
    test::TempDir dir;
    dir.write("f", "content");
    dir.write("other", "x");
    platform::FileIdentity byPath, other;
    ASSERT_EQ(platform::identifyPath(dir.file("f"), byPath), 0);
    ASSERT_EQ(platform::identifyPath(dir.file("other"), other), 0);
    EXPECT_FALSE(other.sameFile(byPath));
    {
        util::FileWriter w(dir.file("f"), 0600, platform::OpenFor::ExistingNoFollow);
        platform::FileIdentity opened = w.identity();
        EXPECT_TRUE(opened.sameFile(byPath));
        EXPECT_EQ(opened.kind, platform::PathInfo::Kind::File);
        EXPECT_EQ(opened.size, 7);
        EXPECT_EQ(opened.links, 1u);
        fs::create_hard_link(test::fsPath(dir.file("f")), test::fsPath(dir.file("second")));
        EXPECT_EQ(w.identity().links, 2u);
        w << "C";
        w.close();
    }
    EXPECT_EQ(util::readFile(dir.file("f")), "Content");

    struct Case {
        const char* name;
        std::string path;
        platform::OpenFor how;
        int err;
    };
    std::vector<Case> cases = {
        {"missing", dir.file("missing"), platform::OpenFor::ExistingNoFollow, ENOENT},
        {"a new file's name taken", dir.file("f"), platform::OpenFor::CreateNew, EEXIST},
    };
#ifndef _WIN32
    fs::create_symlink(test::fsPath(dir.file("other")), test::fsPath(dir.file("link")));
    cases.push_back({"a link", dir.file("link"), platform::OpenFor::ExistingNoFollow, ELOOP});
    cases.push_back({"a new file's name taken by a link", dir.file("link"), platform::OpenFor::CreateNew, EEXIST});
#endif
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int err = 0;
        const int fd = platform::openFile(c.path, c.how, 0600, err);
        if (fd >= 0) platform::closeFile(fd);
        EXPECT_EQ(fd, -1);
        EXPECT_EQ(err, c.err);
    }
    EXPECT_EQ(util::readFile(dir.file("other")), "x");
}
