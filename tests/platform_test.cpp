#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/platform.hpp"
#include "support/test_app.hpp"
#include "util/errors.hpp"

using namespace zelk;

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
    dir.write("bin/xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > " + log + ".tmp && mv " + log + ".tmp " + log + "\n");
    ::chmod(dir.file("bin/xdg-open").c_str(), 0755);
    std::string path = dir.file("bin") + ":" + std::getenv("PATH");
    test::EnvGuard g("PATH", path.c_str());
    platform::openBrowser("HTTPS://example.test/a?b=c&d");
    std::string got;
    for (int i = 0; i < 200 && got.empty(); i++) {
        std::ifstream f(log);
        std::getline(f, got);
        if (got.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(got, "HTTPS://example.test/a?b=c&d");
}

TEST(InterruptWatcher, FirstInterruptStopsLaterOnesAreAbsorbed) {
    std::stop_source src;
    {
        platform::InterruptWatcher w(src);
        ::raise(SIGINT);
        for (int i = 0; i < 200 && !src.stop_requested(); i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_TRUE(src.stop_requested());
        ::raise(SIGINT);  // must not end the process
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    SUCCEED();
}

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

// `zelk login` at its "API token: " prompt in a pseudo-terminal.
struct PromptInPty {
    int master = -1;
    int slave = -1;  // our own handle on the terminal, to read its settings at any time
    pid_t pid = -1;
    std::string output;

    explicit PromptInPty(const std::string& config) {
        pid = ::forkpty(&master, nullptr, nullptr, nullptr);
        if (pid == 0) {
            ::setenv("ZELK_CONFIG", config.c_str(), 1);
            ::unsetenv("ZELK_TOKEN");
            ::execl(ZELK_BINARY, "zelk", "login", "http://127.0.0.1:1", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        if (pid > 0) slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    }
    ~PromptInPty() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (slave >= 0) ::close(slave);
        if (master >= 0) ::close(master);
    }
    // Reads what the program writes until `text` shows or the time is up.
    bool waitFor(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        auto end = std::chrono::steady_clock::now() + limit;
        while (output.find(text) == std::string::npos && std::chrono::steady_clock::now() < end) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 100) > 0) {
                char buf[256];
                ssize_t n = ::read(master, buf, sizeof buf);
                if (n <= 0) break;
                output.append(buf, static_cast<size_t>(n));
            }
        }
        return output.find(text) != std::string::npos;
    }
    bool echo() const {
        termios t{};
        return ::tcgetattr(slave, &t) == 0 && (t.c_lflag & ECHO);
    }
    // The wait status, or -1 when the program did not end within the time.
    int exitStatus() {
        for (int i = 0; i < 100; i++) {
            int st = 0;
            if (::waitpid(pid, &st, WNOHANG) == pid) {
                pid = -1;
                return st;
            }
            waitFor("\x01", std::chrono::milliseconds(100));  // keep draining the terminal meanwhile
        }
        return -1;
    }
};

}  // namespace

TEST(SecretPrompt, CtrlCEndsThePromptAndRestoresEcho) {
    test::TempDir dir;
    PromptInPty t(dir.file("config.yaml"));
    ASSERT_TRUE(t.waitFor("API token: ")) << t.output;
    for (int i = 0; i < 50 && t.echo(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(t.echo());
    char ctrlC = 0x03;  // the terminal turns it into SIGINT
    ASSERT_EQ(::write(t.master, &ctrlC, 1), 1);
    int st = t.exitStatus();
    ASSERT_TRUE(WIFEXITED(st)) << st << t.output;
    EXPECT_EQ(WEXITSTATUS(st), 1);
    t.waitFor("canceled", std::chrono::milliseconds(500));
    EXPECT_NE(t.output.find("Error: context canceled"), std::string::npos) << t.output;
    EXPECT_TRUE(t.echo());
    EXPECT_FALSE(std::filesystem::exists(dir.file("config.yaml")));
}

TEST(SecretPrompt, TermAndHangupRestoreEchoBeforeTheEnd) {
    for (int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        test::TempDir dir;
        PromptInPty t(dir.file("config.yaml"));
        ASSERT_TRUE(t.waitFor("API token: ")) << t.output;
        for (int i = 0; i < 50 && t.echo(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(t.echo());
        ASSERT_EQ(::kill(t.pid, sig), 0);
        int st = t.exitStatus();
        ASSERT_TRUE(WIFSIGNALED(st)) << st;
        EXPECT_EQ(WTERMSIG(st), sig);
        EXPECT_TRUE(t.echo());
    }
}
#endif
