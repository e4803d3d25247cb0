#include "dev/run.hpp"

#include <atomic>
#include <filesystem>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "dev_fixture.hpp"
#include "platform/files.hpp"
#include "util/fileio.hpp"
#include "util/json.hpp"
#include "util/sha256.hpp"

namespace zelk::test {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

const char* kRunPython = "name: shop\ntype: faas\nruntime: python\nhandler: main.handler\n";

// One `Run` on its own thread, as `zelk dev` runs it; Ctrl+C is stop().
class Session {
public:
    explicit Session(dev::RunOptions o) {
        o.Out = &out_;
        o.Err = &err_;
        o.Interval = std::chrono::milliseconds(5);
        thread_ = std::thread([this, o] {
            try {
                dev::Run(stop_.get_token(), o);
            } catch (...) {
                error_ = std::current_exception();
            }
            done_ = true;
        });
    }
    ~Session() {
        stop_.request_stop();
        if (thread_.joinable()) thread_.join();
    }
    // Ends the run as Ctrl+C does and returns its error text ("" for success).
    std::string stop() {
        stop_.request_stop();
        return join();
    }
    // Asks for the stop as a signal does, without waiting for the end.
    void requestStop() { stop_.request_stop(); }
    std::string join() {
        thread_.join();
        return error_ ? message_of(error_) : "";
    }
    bool done() const { return done_; }
    std::string err() const { return err_.str(); }  // only after join

private:
    std::ostringstream out_, err_;
    std::stop_source stop_;
    std::exception_ptr error_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// Gives a file a modification time of its own, so that a change never hides in the clock's
// resolution.
void touch(const std::string& path, int seconds) {
    fs::last_write_time(fsPath(path), fs::file_time_type::clock::now() + std::chrono::seconds(seconds));
}

class RunTest : public ::testing::Test, public DevFixture {
protected:
    RunTest() { project.write("main.py", "def handler(e): pass\n"); }
    std::string statePath() { return dev::SessionDir(cache.path(), project.path()) + "/state.json"; }
    size_t started() const { return docker->Started().size(); }
    bool waitStarted(size_t n) {
        return docker->WaitFor([n](const FakeDocker& d) { return d.Started().size() >= n && d.Running().size() == 1; });
    }
};

TEST_F(RunTest, StartsRestartsOnChangeAndStopsOnCtrlC) {
    dev::RunOptions o = options(kRunPython);
    o.Watch = true;
    Session s(o);
    ASSERT_TRUE(waitStarted(1));
    std::string container = docker->Started()[0][3];
    // The leftover of an earlier session goes first.
    EXPECT_EQ(docker->Calls()[0], (Args{"rm", "-f", container}));
    Json st = Json::parse(util::readFile(statePath()));
    std::vector<std::string> keys;
    for (const auto& [k, v] : st.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"url", "port", "container", "trigger", "dir", "started_at"}));
    EXPECT_EQ(st["url"], "http://localhost:8080");
    EXPECT_EQ(st["container"], container);
    EXPECT_EQ(st["dir"], project.path());
    EXPECT_EQ(util::readFile(statePath()).back(), '}');

    // A new file restarts the container, after the old one has been removed. Files appear in
    // one step (written under a name the watch ignores, then renamed): a watch that saw one
    // half-written would restart once more, and the count of starts would run ahead.
    auto replace = [&](const std::string& name, const std::string& content, int ahead) {
        project.write(name + "~", content);
        touch(project.file(name + "~"), ahead);
        fs::rename(fsPath(project.file(name + "~")), fsPath(project.file(name)));
    };
    replace("helper.py", "x = 1\n", 0);
    ASSERT_TRUE(waitStarted(2));
    auto calls = docker->Calls();
    EXPECT_EQ(calls[calls.size() - 2], (Args{"rm", "-f", container}));

    // Files the watch ignores do not.
    fs::create_directories(fsPath(project.file("node_modules/x")));
    project.write("node_modules/x/a.js", "");
    project.write("app.pyc", "");
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(started(), 2u);

    // A project file with another port moves the session; the state follows it.
    replace("zelk.yaml", std::string(kRunPython) + "dev:\n  port: 9000\n", 5);
    ASSERT_TRUE(waitStarted(3));
    EXPECT_EQ(docker->Started()[2][5], "127.0.0.1:9000:8080");
    st = Json::parse(util::readFile(statePath()));
    EXPECT_EQ(st["port"], 9000);
    EXPECT_EQ(st["url"], "http://localhost:9000");

    EXPECT_EQ(s.stop(), "");
    EXPECT_EQ(docker->Calls().back(), (Args{"rm", "-f", container}));
    EXPECT_TRUE(docker->Running().empty());
    EXPECT_FALSE(fs::exists(fsPath(statePath())));
    std::string err = s.err();
    EXPECT_NE(err.find("Starting shop on http://localhost:8080 (reg/exec-python:3.12)\n"), std::string::npos) << err;
    EXPECT_NE(err.find("Change detected, restarting\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("Trigger"), std::string::npos) << err;
}

TEST_F(RunTest, ContainerExitWithoutWatching) {
    for (int code : {0, 3}) {
        SCOPED_TRACE(code);
        Session s(options(kRunPython));
        ASSERT_TRUE(waitStarted(code == 0 ? 1 : 2));
        docker->Exit(code);
        EXPECT_EQ(s.join(), code == 0 ? "" : "the container stopped: exit status 3");
        EXPECT_FALSE(fs::exists(fsPath(statePath())));
    }
}

TEST_F(RunTest, ContainerExitWithWatchingWaitsForAChange) {
    dev::RunOptions o = options(std::string(kRunPython) + "triggers:\n  - type: queue\n    stream: orders\n");
    o.Watch = true;
    Session s(o);
    ASSERT_TRUE(waitStarted(1));
    EXPECT_EQ(Json::parse(util::readFile(statePath()))["queue"], "orders");
    docker->Exit(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    EXPECT_EQ(started(), 1u);
    project.write("more.py", "");
    ASSERT_TRUE(waitStarted(2));
    EXPECT_EQ(docker->Started()[1], docker->Started()[0]);
    EXPECT_EQ(s.stop(), "");
    std::string err = s.err();
    EXPECT_NE(err.find("Trigger queue: invoke it with `zelk dev invoke --event '{...}'`\n"), std::string::npos) << err;
    EXPECT_NE(err.find("The container stopped (exit 0); waiting for a file change to restart\n"), std::string::npos)
        << err;
}

TEST_F(RunTest, AFailedInstallDoesNotBlockTheStart) {
    project.write("requirements.txt", "flask\n");
    docker->Script = [](const Args& a) { return a.size() > 3 && a[3].ends_with("-deps") ? 1 : 0; };
    Session s(options(kRunPython));
    ASSERT_TRUE(waitStarted(1));
    docker->Exit(0);
    EXPECT_EQ(s.join(), "");
    EXPECT_NE(s.err().find("dependency install failed: exit status 1\nStarting shop"), std::string::npos) << s.err();
}

// A stop while the dependencies install kills the docker client, which leaves the install's
// container running: the session removes it too, and starts nothing.
TEST_F(RunTest, AStopDuringTheInstallRemovesItsContainer) {
    project.write("requirements.txt", "flask\n");
    docker->HoldNamedRuns = true;
    Session s(options(kRunPython));
    ASSERT_TRUE(docker->WaitFor([](const FakeDocker& d) {
        auto r = d.Running();
        return r.size() == 1 && r.begin()->ends_with("-deps");
    }));
    const std::string install = *docker->Running().begin();
    EXPECT_EQ(s.stop(), "");
    EXPECT_TRUE(docker->Running().empty());
    EXPECT_EQ(docker->Calls().back(), (Args{"rm", "-f", install}));
    EXPECT_TRUE(docker->Started().empty());
    EXPECT_FALSE(fs::exists(fsPath(statePath())));
}

// A docker client killed by a signal (the terminal's hangup reaches it before the stop reaches
// the session) is no failed install to go on from: its container goes, nothing starts, and
// without a stop the session ends with the error.
TEST_F(RunTest, AKilledInstallClientStartsNothing) {
    project.write("requirements.txt", "flask\n");
    docker->Script = [](const Args& a) { return a.size() > 3 && a[3].ends_with("-deps") ? -1 : 0; };
    auto removedDeps = [](const FakeDocker& d) {
        for (const auto& c : d.CallsOf("rm"))
            if (c.size() == 3 && c[2].ends_with("-deps")) return true;
        return false;
    };
    {
        Session s(options(kRunPython));
        ASSERT_TRUE(docker->WaitFor(removedDeps));
        EXPECT_EQ(s.stop(), "");
        EXPECT_TRUE(docker->Started().empty());
        EXPECT_EQ(s.err().find("Starting"), std::string::npos) << s.err();
    }
    Session s(options(kRunPython));
    EXPECT_EQ(s.join(), "dependency install failed: signal: killed");
    EXPECT_TRUE(docker->Started().empty());
    EXPECT_EQ(s.err().find("Starting"), std::string::npos) << s.err();
}

// A stop that lands while a restart removes the old container starts no new one.
TEST_F(RunTest, AStopDuringARestartStartsNothing) {
    dev::RunOptions o = options(kRunPython);
    o.Watch = true;
    std::atomic<Session*> session{nullptr};
    std::atomic<bool> armed{false};
    docker->Script = [&](const Args& a) {
        if (armed && !a.empty() && a[0] == "rm")
            if (Session* at = session.load()) at->requestStop();
        return 0;
    };
    Session s(o);
    session = &s;
    ASSERT_TRUE(waitStarted(1));
    armed = true;
    project.write("helper.py", "x = 1\n");
    EXPECT_EQ(s.join(), "");
    EXPECT_EQ(started(), 1u);
    EXPECT_TRUE(docker->Running().empty());
    const std::string err = s.err();
    EXPECT_EQ(err.find("Starting"), err.rfind("Starting")) << err;
}

TEST_F(RunTest, PlanErrorsEndTheRunBeforeAnythingIsWritten) {
    fs::remove(fsPath(project.file("main.py")));
    Session s(options(kRunPython));
    EXPECT_EQ(s.join(), "the handler file main.py does not exist in " + project.path());
    EXPECT_TRUE(docker->Calls().empty());
    EXPECT_FALSE(fs::exists(fsPath(dev::SessionDir(cache.path(), project.path()))));
}

TEST_F(RunTest, SnapshotHashesNamesSizesAndTimes) {
    project.write("sub/a.txt", "abc");
    fs::create_directories(fsPath(project.file(".git")));
    project.write(".git/HEAD", "ref");
    // The time as the platform layer reads it (on Windows in 100 ns steps, which the standard
    // library's file clock need not keep).
    auto line = [&](const std::string& rel) {
        zelk::platform::PathInfo info;
        EXPECT_EQ(zelk::platform::lookAt(project.file(rel), info), 0) << rel;
        return fmt::format("{}|{}|{}", rel, fs::file_size(fsPath(project.file(rel))),
                           std::chrono::duration_cast<std::chrono::nanoseconds>(info.mtime.time_since_epoch()).count());
    };
    auto patterns = dev::watchPatterns({"sub/ignored"});
    project.write("zelk.yaml", "x");
    // main.py at a whole second, which every system keeps when a time is set (Windows' C
    // runtime sets no finer).
    const auto t = std::chrono::floor<std::chrono::seconds>(fs::last_write_time(fsPath(project.file("main.py"))));
    fs::last_write_time(fsPath(project.file("main.py")), t);
    std::string want = util::sha256Hex(line("main.py") + "\n" + line("sub/a.txt") + "\n" + line("zelk.yaml"));
    EXPECT_EQ(dev::Snapshot(project.path(), patterns), want);

    // Same size and time with new content goes unseen; ignored paths never count.
    project.write("main.py", std::string(21, 'x'));
    fs::last_write_time(fsPath(project.file("main.py")), t);
    project.write("sub/ignored", "1");
    project.write("x.swp", "1");
    EXPECT_EQ(dev::Snapshot(project.path(), patterns), want);
    touch(project.file("main.py"), 3);
    EXPECT_NE(dev::Snapshot(project.path(), patterns), want);
}

TEST(StopTest, AHungDockerCannotHoldTheRemoval) {
    // Docker never ends on its own: only the removal's limit can end the call.
    struct Hung : dev::Docker {
        std::vector<std::string> args;
        void Run(std::stop_token ctx, const std::vector<std::string>& a, std::ostream*, std::ostream*) override {
            args = a;
            while (!ctx.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            throw dev::ExitError(-1);
        }
        std::unique_ptr<dev::Process> Start(std::stop_token, const std::vector<std::string>&, std::ostream*,
                                            std::ostream*) override {
            return nullptr;
        }
    } hung;
    dev::stop(hung, "c", std::chrono::milliseconds(30));
    EXPECT_EQ(hung.args, (std::vector<std::string>{"rm", "-f", "c"}));
}

TEST(ReadStateTest, MissingSessionAndStoredState) {
    TempDir cache, project;
    try {
        dev::ReadState(cache.path(), project.path());
        FAIL() << "no error";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), "no `zelk dev` session runs for this project (start one, or pass --url)");
    }
    std::string session = dev::SessionDir(cache.path(), project.path());
    fs::create_directories(fsPath(session));
    dev::State st;
    st.URL = "http://localhost:1";
    st.Port = 1;
    st.Container = "c";
    st.Trigger = "schedule";
    st.Dir = project.path();
    st.StartedAt = "2026-01-01T00:00:00Z";
    st.Runtime = "lua";
    st.ScheduleExec = true;
    dev::writeState(session, st);
    EXPECT_EQ(util::readFile(session + "/state.json"),
              "{\n  \"url\": \"http://localhost:1\",\n  \"port\": 1,\n  \"container\": \"c\",\n  \"trigger\": "
              "\"schedule\",\n  \"dir\": " +
                  Json(project.path()).dump() +
                  ",\n  \"started_at\": \"2026-01-01T00:00:00Z\",\n  \"runtime\": \"lua\",\n  \"schedule_exec\": true\n}");
    dev::State back = dev::ReadState(cache.path(), project.path());
    EXPECT_EQ(back.Container, "c");
    EXPECT_TRUE(back.ScheduleExec);
    EXPECT_FALSE(back.CloudEventSchedule);
}

}  // namespace
}  // namespace zelk::test
