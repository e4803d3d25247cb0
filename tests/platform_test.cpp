#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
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
