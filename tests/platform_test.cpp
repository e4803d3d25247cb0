#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <map>
#include <thread>

#ifndef _WIN32
#include <signal.h>
#include <sys/stat.h>
#endif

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

// A folder given in the system's device form (\\?\, \\.\, //?/) is the folder it names, in the
// plain form the rest of the program reads; a volume or a device stays as given.
TEST(GivenPath, DeviceFormsAreTheFolderTheyName) {
    struct Case {
        const char* given;
        const char* windows;  // elsewhere every path is taken as given
    } cases[] = {
        {R"(\\?\C:\work\p)", R"(C:\work\p)"},
        {R"(\\.\C:\work\p)", R"(C:\work\p)"},
        {"//?/C:/work/p", "C:/work/p"},
        {R"(\\?\c:\)", R"(c:\)"},
        {R"(\\?\UNC\server\share\p)", R"(\\server\share\p)"},
        {R"(//./unc/server/share)", R"(\\server/share)"},
        {R"(\\?\C:)", R"(\\?\C:)"},  // the volume, not its root folder
        {R"(\\.\PhysicalDrive0)", R"(\\.\PhysicalDrive0)"},
        {R"(\\?\Volume{1b3b1146-4076-11e1-84aa-806e6f6e6963}\p)", R"(\\?\Volume{1b3b1146-4076-11e1-84aa-806e6f6e6963}\p)"},
        {R"(\\server\share\p)", R"(\\server\share\p)"},
        {R"(C:\work\p)", R"(C:\work\p)"},
        {"p", "p"},
        {"", ""},
    };
    for (const auto& c : cases) {
#ifdef _WIN32
        EXPECT_EQ(platform::givenPath(c.given), c.windows) << c.given;
#else
        EXPECT_EQ(platform::givenPath(c.given), c.given);
#endif
    }
}

// One name rule, one join and one name form for the whole program, each by this system's rules.
TEST(FileNames, OneRuleOneJoinOneForm) {
    struct NameCase {
        std::string name;
        const char* posix;    // fileNameProblem on Linux
        const char* windows;  // fileNameProblem on Windows, and windowsNameProblem everywhere
    } names[] = {
        {"main.py", "", ""},
        {"a/b", "a path separator is not allowed", "a path separator is not allowed"},
        {"a\\b", "", "a path separator is not allowed"},
        {"..", "not a file name", "not a file name"},
        {"...", "", "not a file name"},
        {"x:y", "", "a drive or stream name is not allowed"},
        {"COM\u00b9.txt", "", "a reserved device name"},
        {"lpt\u00b3", "", "a reserved device name"},
        {"Nul .log", "", "a reserved device name"},
        {"COM10", "", ""},
    };
    for (const auto& c : names) {
        SCOPED_TRACE(c.name);
#ifdef _WIN32
        EXPECT_EQ(platform::fileNameProblem(c.name), c.windows);
#else
        EXPECT_EQ(platform::fileNameProblem(c.name), c.posix);
#endif
        if (c.name.find('/') == std::string::npos && c.name.find('\\') == std::string::npos) {
            EXPECT_EQ(platform::windowsNameProblem(c.name), c.windows);
        }
    }

#ifdef _WIN32
    const std::string sep = "\\";
    EXPECT_EQ(platform::joinPath("C:", "x"), "C:x");  // the drive's working folder, not its root
    EXPECT_EQ(platform::joinPath("d/", "x"), "d/x");
#else
    const std::string sep = "/";
#endif
    EXPECT_EQ(platform::joinPath("", "x"), "x");
    EXPECT_EQ(platform::joinPath("d", "x"), "d" + sep + "x");
    EXPECT_EQ(platform::joinPath("d" + sep, "x"), "d" + sep + "x");
    EXPECT_EQ(platform::joinPath("d", "a/b"), "d" + sep + "a/b");
    EXPECT_EQ(platform::cleanPath(platform::joinPath(".", "x")), "x");
    EXPECT_EQ(platform::cleanPath("d/./x/../y"), "d" + sep + "y");
    EXPECT_EQ(platform::cleanPath("."), ".");

    // Names compare as the file system compares them: without letter case on Windows.
    const std::pair<std::string, std::string> spellings[] = {
        {".ENV", ".env"}, {"Geheim.TXT", "geheim.txt"}, {"Zelk.yaml", "zelk.yaml"}, {"\u00c4RGER", "\u00e4rger"}};
    for (const auto& [a, b] : spellings)
        EXPECT_EQ(platform::fileNameForm(a) == platform::fileNameForm(b), platform::pathsIgnoreCase()) << a;
    EXPECT_EQ(platform::fileNameForm("a\xff"), "a\xff");  // not UTF-8: as it is
}

// A file a name from outside names is read inside the folder only, through no link at any
// element from the folder down, and only when it is a regular file once open.
TEST(ReadInside, OnlyInsideAndThroughNoLink) {
    namespace fs = std::filesystem;
    test::TempDir root;
    root.write("outside/hostname", "secret");
    root.write("project/job.sh", "echo job");
    root.write("project/sub/deep/x.sh", "deep");
    const std::string dir = root.file("project");
    EXPECT_EQ(platform::readInside(dir, "job.sh", 100), "echo job");
    EXPECT_EQ(platform::readInside(dir, "sub/./deep/../deep/x.sh", 100), "deep");
    auto refusal = [&](const std::string& name) {
        try {
            platform::readInside(dir, name, 100);
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        return std::string("read");
    };
    const std::string sep = platform::joinPath("a", "b").substr(1, 1);
    EXPECT_EQ(refusal("../outside/hostname"),
              "open " + platform::joinPath(dir, "../outside/hostname") + ": a path above the directory is not allowed");
    EXPECT_EQ(refusal("missing"), "open " + root.file("project/missing") + ": no such file or directory");
    EXPECT_EQ(refusal("sub"), "read " + root.file("project/sub") + ": not a regular file (a directory)");
    EXPECT_EQ(refusal("job.sh/x"), "open " + root.file("project/job.sh/x") + ": not a directory");

#ifdef _WIN32
    // Under Wine a link of the Unix side shows no reparse point, but the system resolves it
    // elsewhere: Debian's /bin is such a link to /usr/bin.
    platform::PathInfo unixSide;
    if (platform::lookAt("Z:\\bin\\sh", unixSide) == 0 && platform::lookAt("Z:\\usr\\bin\\sh", unixSide) == 0) {
        try {
            platform::readInside("Z:\\", "bin\\sh", 1);
            ADD_FAILURE() << "read through Z:\\bin";
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), "open Z:\\bin\\sh: bin is a link, which is not followed");
        }
    }
#endif
    std::error_code linked;
    fs::create_directory_symlink(test::fsPath(root.file("outside")), test::fsPath(root.file("project/sub/evil")), linked);
    if (linked) GTEST_SKIP() << "no links here: " << linked.message();
    fs::create_symlink(test::fsPath(root.file("outside/hostname")), test::fsPath(root.file("project/name")));
    fs::create_symlink(test::fsPath(root.file("project/job.sh")), test::fsPath(root.file("project/inner.sh")));
    EXPECT_EQ(refusal("sub/evil/hostname"),
              "open " + root.file("project/sub/evil/hostname") + ": sub" + sep + "evil is a link, which is not followed");
    EXPECT_EQ(refusal("name"), "open " + root.file("project/name") + ": name is a link, which is not followed");
    // Even a link that stays inside: what is read is never decided by a link.
    EXPECT_EQ(refusal("inner.sh"), "open " + root.file("project/inner.sh") + ": inner.sh is a link, which is not followed");
    // The folder itself is the user's: a link there is followed.
    fs::create_directory_symlink(test::fsPath(dir), test::fsPath(root.file("alias")));
    EXPECT_EQ(platform::readInside(root.file("alias"), "job.sh", 100), "echo job");
#ifndef _WIN32
    ASSERT_EQ(::mkfifo(root.file("project/pipe").c_str(), 0600), 0);
    EXPECT_EQ(refusal("pipe"), "read " + root.file("project/pipe") + ": not a regular file (a named pipe)");
#endif
}

// What a path is comes from one look, by one rule: a walk's listing, a look at the path and a
// look at the open file agree on it.
TEST(LookAt, OneRuleForEveryLook) {
    namespace fs = std::filesystem;
    test::TempDir dir;
    dir.write("f", "content");
    dir.write("d/x", "x");
    std::error_code linked;
    fs::create_symlink(test::fsPath(dir.file("f")), test::fsPath(dir.file("l")), linked);
    std::map<std::string, platform::PathInfo::Kind> want = {
        {"f", platform::PathInfo::Kind::File}, {"d", platform::PathInfo::Kind::Dir}};
    if (!linked) want["l"] = platform::PathInfo::Kind::Link;
    for (const auto& entry : platform::listDir(dir.path())) {
        SCOPED_TRACE(entry.name);
        ASSERT_TRUE(want.count(entry.name));
        platform::PathInfo looked;
        ASSERT_EQ(platform::lookAt(dir.file(entry.name), looked), 0);
        EXPECT_EQ(entry.info.kind, want[entry.name]);
        EXPECT_EQ(looked.kind, want[entry.name]);
        EXPECT_EQ(platform::isLink(dir.file(entry.name)), want[entry.name] == platform::PathInfo::Kind::Link);
        if (looked.kind == platform::PathInfo::Kind::File) {
            EXPECT_EQ(looked.size, 7);
        }
    }
    platform::PathInfo missing;
    EXPECT_EQ(platform::lookAt(dir.file("missing"), missing), ENOENT);
    EXPECT_FALSE(platform::isLink(dir.file("missing")));
#ifdef _WIN32
    platform::PathInfo device;
    ASSERT_EQ(platform::lookAt("NUL", device), 0);
    EXPECT_EQ(device.kind, platform::PathInfo::Kind::Other);
#endif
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

#ifndef _WIN32
// The run ignores the pipe signal (a closed output is seen by the write that fails); the opener,
// started detached, takes it at its default as any program expects.
TEST(OpenBrowser, TheOpenerStartsWithThePipeSignalAtItsDefault) {
    if (!std::filesystem::exists("/proc/self/status")) GTEST_SKIP() << "no /proc here";
    test::TempDir dir;
    const std::string log = dir.file("ignored");
    dir.write("bin/xdg-open", "#!/bin/sh\ngrep SigIgn /proc/$$/status > " + log + ".tmp && mv " + log + ".tmp " + log + "\n");
    std::filesystem::permissions(test::fsPath(dir.file("bin/xdg-open")), std::filesystem::perms::owner_all);
    std::string path = dir.file("bin") + ":" + std::getenv("PATH");
    test::EnvGuard g("PATH", path.c_str());
    struct sigaction ign {}, old {};
    ign.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ign, &old);
    platform::openBrowser("https://example.test/");
    ::sigaction(SIGPIPE, &old, nullptr);
    const std::string line = waitForFile(log);  // "SigIgn:\t0000000000001000\n"
    ASSERT_NE(line.find('\t'), std::string::npos) << line;
    const unsigned long long ignored = std::stoull(line.substr(line.find('\t') + 1), nullptr, 16);
    EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << line;
}
#endif

// The first Ctrl+C stops the command, the second ends what it still awaits after the first;
// neither ends the process.
TEST(InterruptWatcher, FirstInterruptStopsTheSecondEndsTheWaitLaterOnesAreAbsorbed) {
    std::stop_source src, again;
    {
        platform::InterruptWatcher w(src, again);
        if (!platform::interruptSelf()) GTEST_SKIP() << "no console to send Ctrl+C to";
        for (int i = 0; i < 200 && !src.stop_requested(); i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_TRUE(src.stop_requested());
        EXPECT_FALSE(again.stop_requested());
        platform::interruptSelf();  // must not end the process
        // A minute only guards against a hang.
        for (int i = 0; i < 12000 && !again.stop_requested(); i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_TRUE(again.stop_requested());
        platform::interruptSelf();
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

// A batch file is run by cmd.exe, which reads its command line as commands: every argument
// goes in as text (quoted where cmd.exe would read a character, a quote doubled), and one that
// no quoting keeps from cmd.exe (% is expanded inside quotes too, a line break ends the command)
// is refused.
TEST(WindowsCommandLine, BatchFilesGetEveryArgumentAsText) {
    struct Case {
        std::string arg, quoted;
    } cases[] = {
        {"plain", "plain"},
        {"-C", "-C"},
        {R"(C:\dir\x.txt)", R"(C:\dir\x.txt)"},
        {"https://x/a.git#d@e", "https://x/a.git#d@e"},
        {"https://x/a?b=c", "\"https://x/a?b=c\""},  // = separates arguments too
        {"", "\"\""},
        {"a b", "\"a b\""},
        {"https://x/a&echo.>PWN1.txt", "\"https://x/a&echo.>PWN1.txt\""},
        {"https://x/a b\"&calc&\"", "\"https://x/a b\"\"&calc&\"\"\""},  // the quote cannot close the quotes
        {"a|b<c>d^e(f)", "\"a|b<c>d^e(f)\""},
        {"x=1,y;z", "\"x=1,y;z\""},
        {"!PATH!", "\"!PATH!\""},
        {R"(C:\my dir\)", R"("C:\my dir\\")"},  // backslashes before the closing quote doubled
        {R"(C:\dir\)", R"("C:\dir\\")"},
        {R"(a\"b)", R"("a\\""b")"},
        {"R&D", "\"R&D\""},
        {"日本", "日本"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::batchCommandLine(R"(C:\tools\git.cmd)", {c.arg}),
                  "cmd.exe /d /e:on /v:off /s /c \"\"C:\\tools\\git.cmd\" " + c.quoted + "\"")
            << c.arg;
    EXPECT_EQ(platform::batchCommandLine(R"(C:\R&D\w.bat)", {"remote", "add", "a b"}),
              R"(cmd.exe /d /e:on /v:off /s /c ""C:\R&D\w.bat" remote add "a b"")");
    for (const std::string& bad : std::vector<std::string>{"%PATH%", "https://x/a%20b", "a\nb", "a\rb", std::string("a\0b", 3)}) {
        std::string why = test::errorText([&] { platform::batchCommandLine(R"(C:\tools\git.cmd)", {"ok", bad}); });
        EXPECT_EQ(why, "the argument " + util::quote(bad) +
                           " cannot be passed to a batch file: cmd.exe would read its %, line break or NUL as "
                           "its own syntax; name the program the batch file starts instead");
    }
    EXPECT_NE(test::errorText([] { platform::batchCommandLine(R"(C:\100%\git.cmd)", {}); }).find("name the program"),
              std::string::npos);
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

// A stream that shows only what was flushed to it, as a file or a pipe behind a buffer does.
class FlushedOnly : public std::streambuf {
public:
    std::string shown() {
        std::lock_guard l(mu_);
        return shown_;
    }

protected:
    int overflow(int c) override {
        if (c != traits_type::eof()) held_ += static_cast<char>(c);
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        held_.append(s, static_cast<size_t>(n));
        return n;
    }
    int sync() override {
        std::lock_guard l(mu_);
        shown_ += held_;
        held_.clear();
        return 0;
    }

private:
    std::mutex mu_;
    std::string held_, shown_;
};

// What the child writes is passed on as it comes, not when it ends.
TEST(ChildProcess, OutputPassesThroughWhileTheChildRuns) {
    FlushedOnly buf;
    std::ostream out(&buf);
    platform::Process child({{test::helperProgram("zelk_echo_args"), "--say", "ready"}, "", std::nullopt, &out, nullptr});
    std::stop_source stop;
    std::thread waiter([&] { child.Wait(stop.get_token()); });
    bool seen = false;
    for (int i = 0; i < 500 && !seen; i++) {
        seen = buf.shown() == "ready";
        if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    stop.request_stop();
    waiter.join();
    EXPECT_TRUE(seen) << "shown: " << buf.shown();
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

#ifdef _WIN32
// A batch file given as the program (ZELK_GIT, ZELK_DOCKER) gets its arguments as text: what
// cmd.exe would run (&, >, a quote that ends the quotes) stays in the argument, and one it
// would expand is refused before anything runs. A bare name is the batch file found on PATH,
// never the one in the working folder, where cmd.exe would look first.
TEST(ChildProcess, BatchFileArgumentsNeverRunAsCommands) {
    test::TempDir dir;
    // cmd.exe reads a batch file in the console's code page: the helper's folder is ASCII.
    const std::string echo = platform::utf8Text(std::filesystem::canonical(test::fsPath(test::helperProgram("zelk_echo_args"))));
    std::filesystem::create_directories(test::fsPath(dir.file("bin")));
    std::filesystem::create_directories(test::fsPath(dir.file("R&D")));
    util::writeFile(dir.file("bin/zelk-wrap.cmd"), "@\"" + echo + "\" %*\r\n", 0644);
    // The same name in our working folder and in the child's, which cmd.exe would search first.
    for (const char* rogue : {"zelk-wrap.cmd", "R&D/zelk-wrap.cmd"})
        util::writeFile(dir.file(rogue), "@echo working folder>ran.txt\r\n", 0644);
    WorkingFolder cwd(dir.path());
    std::vector<std::string> args = {"plain", "https://x/a&echo.>PWN1.txt", "https://x/a b\"&echo.>PWN2.txt&\"",
                                     "a|b<c>d^e(f)", "x=1,y;z", "!PATH!", R"(C:\my dir\)", "", "R&D"};
    test::EnvGuard path("PATH", (dir.file("bin") + ";" + (std::getenv("PATH") ? std::getenv("PATH") : "")).c_str());
    for (const std::string& program : {dir.file("bin/zelk-wrap.cmd"), std::string("zelk-wrap.cmd")}) {
        SCOPED_TRACE(program);
        std::vector<std::string> argv = {program};
        argv.insert(argv.end(), args.begin(), args.end());
        auto res = platform::RunProcess({argv, dir.file("R&D")});
        EXPECT_EQ(res.ExitCode, 0) << res.Err;
        EXPECT_EQ(splitArgs(res.Out), args);
    }
    for (const char* made : {"PWN1.txt", "PWN2.txt", "R&D/PWN1.txt", "R&D/PWN2.txt", "ran.txt", "R&D/ran.txt"})
        EXPECT_FALSE(std::filesystem::exists(test::fsPath(dir.file(made)))) << made;
    const std::string why =
        test::errorText([&] { platform::RunProcess({{"zelk-wrap.cmd", "remote", "https://x/%PATH%"}}); });
    EXPECT_EQ(why, "exec: \"zelk-wrap.cmd\": the argument \"https://x/%PATH%\" cannot be passed to a batch file: "
                   "cmd.exe would read its %, line break or NUL as its own syntax; name the program the batch "
                   "file starts instead");
}
#endif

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
        std::stop_source src, again;
        {
            platform::InterruptWatcher w(src, again);
            ::raise(sig);
            // The watcher's thread acts on it; a minute only guards against a hang.
            for (int i = 0; i < 12000 && !src.stop_requested(); i++)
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
        std::stop_source ignored, ignoredAgain;
        {
            platform::InterruptWatcher w(ignored, ignoredAgain);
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
// Every look of this layer sees a link (on Windows any reparse point) as itself and never
// follows it: the walks and the unpacker rely on it.
TEST(OwnFiles, LinksAreSeenAsLinks) {
    test::TempDir dir;
    dir.write("d/f", "x");
    dir.write("plain", "x");
    test::makeDirLink(dir.file("d"), dir.file("dl"));
    test::makeFileLink(dir.file("plain"), dir.file("fl"));
    std::map<std::string, platform::PathInfo::Kind> kinds;
    for (const auto& e : util::sortedDir(dir.path())) {
        EXPECT_EQ(e.err, 0) << e.name;
        kinds[e.name] = e.info.kind;
    }
    using K = platform::PathInfo::Kind;
    EXPECT_EQ(kinds, (std::map<std::string, K>{{"d", K::Dir}, {"dl", K::Link}, {"fl", K::Link}, {"plain", K::File}}));
    for (std::string name : {"dl", "fl"}) {
        SCOPED_TRACE(name);
        platform::PathInfo info;
        ASSERT_EQ(platform::lookAt(dir.file(name), info), 0);
        EXPECT_EQ(info.kind, K::Link);
        EXPECT_TRUE(platform::isLink(dir.file(name)));
    }
    EXPECT_FALSE(platform::isLink(dir.file("d")));
}

// A device takes what is written as it comes: a writer that would move on it, cut it or flush it
// to a disk (a download that starts again) is refused, never let loose on the device.
TEST(OwnFiles, AStreamRefusesToMoveOrBeCut) {
#ifdef _WIN32
    const std::string device = "NUL";
#else
    const std::string device = "/dev/null";
#endif
    std::stop_source stop;
    util::FileWriter w(device, stop.get_token());
    w << "x";
    const std::pair<const char*, std::function<void()>> ops[] = {
        {"seek", [&] { w.seek(1); }}, {"truncate", [&] { w.restart(); }}, {"sync", [&] { w.sync(); }}};
    for (const auto& [op, run] : ops) {
        SCOPED_TRACE(op);
        try {
            run();
            ADD_FAILURE() << "not refused";
        } catch (const util::PathError& e) {
            EXPECT_EQ(e.op, op);
            EXPECT_EQ(e.err, ESPIPE);
        }
    }
    EXPECT_EQ(w.identity().kind, platform::PathInfo::Kind::Other);
    w << "y";
    w.close();
}

TEST(OwnFiles, OpenedWithoutFollowingAndKnownByWhatIsOpen) {
    namespace fs = std::filesystem;
    test::TempDir dir;
    dir.write("f", "content");
    dir.write("other", "x");
    platform::PathInfo byPath, other;
    ASSERT_EQ(platform::lookAt(dir.file("f"), byPath), 0);
    ASSERT_EQ(platform::lookAt(dir.file("other"), other), 0);
    EXPECT_FALSE(other.sameFile(byPath));
    {
        util::FileWriter w(dir.file("f"), 0600, platform::OpenFor::ExistingNoFollow);
        platform::PathInfo opened = w.identity();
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
    test::makeFileLink(dir.file("other"), dir.file("link"));
    cases.push_back({"a link", dir.file("link"), platform::OpenFor::ExistingNoFollow, ELOOP});
    cases.push_back({"a new file's name taken by a link", dir.file("link"), platform::OpenFor::CreateNew, EEXIST});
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
