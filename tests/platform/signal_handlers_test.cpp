// The signal handlers of the console session and the interrupt watcher (Linux): what they leave
// behind in the thread they interrupt, and the pipe they write to, which must outlive every
// handler that may still write to it.
#ifndef _WIN32
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "platform/console_modes.hpp"
#include "platform/platform.hpp"

using namespace zelk;

namespace {

// A thread whose write calls each wait in the system until the test lets them go: a signal
// handler that runs on it stays in its write, holding the pipe's descriptor, meanwhile.
class HeldWrites {
public:
    HeldWrites() {
        thread_ = std::thread([this] { run(); });
        while (!ready_.load()) std::this_thread::yield();
    }
    // Without the listener, a write still held fails and the handler goes on.
    ~HeldWrites() {
        if (listener_ >= 0) ::close(listener_);
        done_.store(true);
        thread_.join();
    }
    bool available() const { return listener_ >= 0; }
    pthread_t thread() { return thread_.native_handle(); }
    // Waits until a write is held; its id, none when none came in time.
    std::optional<uint64_t> held(std::chrono::milliseconds limit) {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0) return std::nullopt;
        seccomp_notif req{};
        if (::ioctl(listener_, SECCOMP_IOCTL_NOTIF_RECV, &req) != 0) return std::nullopt;
        return req.id;
    }
    void letGo(uint64_t id) {
        seccomp_notif_resp resp{};
        resp.id = id;
        resp.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
        ::ioctl(listener_, SECCOMP_IOCTL_NOTIF_SEND, &resp);
    }

private:
    void run() {
        // The filter holds this thread's writes only; the process keeps its privileges.
        sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_write, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        sock_fprog prog{static_cast<unsigned short>(std::size(filter)), filter};
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0)
            listener_ = static_cast<int>(
                ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &prog));
        ready_.store(true);
        while (!done_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    std::thread thread_;
    std::atomic<bool> ready_{false}, done_{false};
    int listener_ = -1;
};

}  // namespace

// The thread a handler interrupts may be between a failed call and its look at errno. The
// handler's own write fails once nobody has read the pipe for a while.
TEST(SignalHandlers, TheConsoleHandlerKeepsErrno) {
    platform::ConsoleModes modes;
    platform::SignalCatch signals(modes);
    for (int i = 0; i < 100000; i++) ::raise(SIGTERM);  // more than the pipe holds
    errno = EDOM;
    ::raise(SIGTERM);
    EXPECT_EQ(errno, EDOM);
    EXPECT_TRUE(signals.wait(std::chrono::milliseconds(0)));
}

// An end signal during a console session ends the session and reaches the command's interrupt
// watcher too; one the program was started to ignore (nohup) stays ignored.
TEST(SignalHandlers, TheConsoleSessionPassesAnEndSignalOnAndKeepsAnIgnoredOneIgnored) {
    platform::ConsoleModes modes;
    for (int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        std::stop_source interrupted, again;
        {
            platform::InterruptWatcher watcher(interrupted, again);
            platform::SignalCatch signals(modes);
            ::raise(sig);
            EXPECT_TRUE(signals.wait(std::chrono::milliseconds(0)));
            // The watcher's thread acts on it; a minute only guards against a hang.
            for (int i = 0; i < 12000 && !interrupted.stop_requested(); i++)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(interrupted.stop_requested());

        struct sigaction ignore {}, before {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ASSERT_EQ(::sigaction(sig, &ignore, &before), 0);
        {
            platform::SignalCatch signals(modes);
            ::raise(sig);
            EXPECT_FALSE(signals.wait(std::chrono::milliseconds(0)));
        }
        ::sigaction(sig, &before, nullptr);
    }
}

// Taking the handlers away must wait for one still writing to the pipe: a pipe closed under it
// would let its byte land in whatever file takes the descriptor next.
TEST(SignalHandlers, ThePipeOutlivesAHandlerStillWritingToIt) {
    platform::ConsoleModes modes;
    std::stop_source interrupted, again;
    struct Case {
        const char* name;
        int sig;
        std::function<std::shared_ptr<void>()> install;
    } cases[] = {
        {"console session", SIGTERM, [&] { return std::make_shared<platform::SignalCatch>(modes); }},
        {"interrupt watcher", SIGINT, [&] { return std::make_shared<platform::InterruptWatcher>(interrupted, again); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<void> handlers;  // taken away after the writes are let go, on any way out
        HeldWrites writes;
        if (!writes.available()) GTEST_SKIP() << "no seccomp user notifications here";
        handlers = c.install();
        ::pthread_kill(writes.thread(), c.sig);
        auto id = writes.held(std::chrono::seconds(60));
        ASSERT_TRUE(id) << "the handler wrote nothing";
        std::atomic<bool> gone{false};
        std::thread remover([&] {
            handlers.reset();
            gone.store(true);
        });
        for (int i = 0; i < 50 && !gone.load(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const bool goneWhileWriting = gone.load();
        writes.letGo(*id);
        remover.join();
        EXPECT_FALSE(goneWhileWriting) << "the pipe was closed under a handler still writing to it";
    }
}
#endif
