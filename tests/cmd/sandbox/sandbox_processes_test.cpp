// Working in a running sandbox through Execute against the fake API: files, logs, background
// processes and the lifecycle actions.
#include <csignal>
#include <thread>

#include <gtest/gtest.h>

#include "cmd/sandbox/sandbox.hpp"
#include "platform/platform.hpp"
#include "support/command_test.hpp"
#include "util/json.hpp"

namespace zelk {
namespace {

using test::Reply;

std::string workEvent(const std::string& name, const std::string& data) {
    return "event: " + name + "\ndata: " + data + "\n\n";
}

class SandboxWorkTest : public test::LoggedInTest {
protected:
    std::vector<std::string> paths(const std::string& method, const std::string& route) {
        std::vector<std::string> out;
        for (const auto& r : api.Requests(method, route)) {
            auto p = r.Params("path");
            out.push_back(p.empty() ? "<none>" : p[0]);
        }
        return out;
    }
};

TEST(SandboxPathRules, TypedPathsBecomeSandboxPaths) {
    struct Case {
        std::string arg;
        bool ok;
        std::string id, path;
    } cases[] = {
        {"C:\\x", false, "", ""},           {"C:/x", false, "", ""},
        {"ab:", true, "ab", "/workspace/"}, {"ab:/tmp/x", true, "ab", "/tmp/x"},
        {"ab:x/y", true, "ab", "/workspace/x/y"}, {"a.b:x", false, "", ""},
        {"a/b:x", false, "", ""},           {"ab:./x", true, "ab", "/workspace/./x"},
        {"./a:b", false, "", ""},           {"local.txt", false, "", ""},
        {"sb1:a:b", true, "sb1", "/workspace/a:b"},
    };
    for (const auto& c : cases) {
        auto got = cmd::sandboxPath(c.arg);
        EXPECT_EQ(got.ok, c.ok) << c.arg;
        EXPECT_EQ(got.id, c.id) << c.arg;
        EXPECT_EQ(got.path, c.path) << c.arg;
    }
    std::pair<std::string, std::string> abs[] = {
        {"", "/workspace/"},       {"./", "/workspace/"}, {"data/raw", "/workspace/data/raw"},
        {"./data/raw", "/workspace/data/raw"}, {"/tmp", "/tmp"}, {"../x", "/workspace/../x"},
    };
    for (const auto& [in, want] : abs) EXPECT_EQ(cmd::sandboxAbs(in), want) << in;
}

TEST_F(SandboxWorkTest, FilesListsWithTheTableRules) {
    api.On("GET", "/sandboxes/sb1/files", Reply::json(200, R"({"data":{"path":"/workspace","is_dir":true,
        "truncated":true,"entries":[{"name":"src","type":"dir","size":4096,"mode":"drwxr-xr-x","modified_at":"2026-01-02T03:04:05Z"},
        {"name":"a.txt","type":"file","size":12}]}})"));
    EXPECT_EQ(t.run({"sandbox", "files", "sb1"}), 0);
    EXPECT_EQ(t.outText(),
              "NAME    TYPE   SIZE   MODE         MODIFIED\n"
              "src/    dir    4096   drwxr-xr-x   2026-01-02T03:04:05Z\n"
              "a.txt   file   12     -            -\n"
              "The listing was cut at the API's entry limit.\n");
    for (auto p : {"", "sub", "/tmp"}) EXPECT_EQ(t.run({"sandbox", "ls-files", "sb1", p}), 0);
    EXPECT_EQ(paths("GET", "/sandboxes/sb1/files"),
              (std::vector<std::string>{"/workspace", "/workspace/", "/workspace/sub", "/tmp"}));

    api.On("GET", "/sandboxes/sb2/files", Reply::json(200, R"({"data":{"path":"/e","is_dir":true,"entries":null}})"));
    t.clear();
    EXPECT_EQ(t.run({"sandbox", "files", "sb2", "-o", "json"}), 0);
    EXPECT_EQ(Json::parse(t.outText())["entries"], Json::array());
}

TEST_F(SandboxWorkTest, MkdirMakesEachPathInOrder) {
    api.OnFunc("POST", "/sandboxes/sb1/files/mkdir", [](const test::Recorded& r) {
        return Reply::json(200, R"({"data":{"path":")" + Json::parse(r.Body)["path"].get<std::string>() + "\"}}");
    });
    EXPECT_EQ(t.run({"sandbox", "files", "mkdir", "sb1", "./a", "/b", "c", "-o", "json"}), 0);
    std::vector<std::string> sent;
    for (const auto& r : api.Requests("POST", "/sandboxes/sb1/files/mkdir")) sent.push_back(Json::parse(r.Body)["path"]);
    EXPECT_EQ(sent, (std::vector<std::string>{"/workspace/a", "/b", "/workspace/c"}));
    EXPECT_EQ(t.errText(), "Created sb1:/workspace/a.\nCreated sb1:/b.\nCreated sb1:/workspace/c.\n");
    EXPECT_EQ(Json::parse(t.outText()).size(), 3u);
}

TEST_F(SandboxWorkTest, RmForceAndFailures) {
    api.On("DELETE", "/sandboxes/sb1/files", Reply::json(404, R"({"message":"no such file"})"));
    api.On("GET", "/sandboxes/sb1", Reply::json(200, R"({"data":{"id":"sb1","status":"running"}})"));
    EXPECT_EQ(t.run({"sandbox", "files", "rm", "-f", "sb1", "gone.txt", "-o", "json"}), 0);
    EXPECT_EQ(t.errText(), "sb1:/workspace/gone.txt does not exist.\n");
    EXPECT_EQ(Json::parse(t.outText()), Json::array());

    // Without -f the first failure stops the command before the second path.
    t.clear();
    EXPECT_EQ(t.run({"sandbox", "files", "rm", "sb1", "a", "b"}), 4);
    EXPECT_EQ(paths("DELETE", "/sandboxes/sb1/files").size(), 2u);  // one from above, one here

    // A sandbox that does not exist is an error under -f as well.
    api.On("DELETE", "/sandboxes/nope/files", Reply::json(404, R"({"message":"sandbox not found"})"));
    t.clear();
    EXPECT_EQ(t.run({"sandbox", "files", "rm", "-f", "nope", "x"}), 4);
    EXPECT_NE(t.errText().find("sandbox not found"), std::string::npos);

    api.On("DELETE", "/sandboxes/sb3/files", Reply::json(200, R"({"data":{"path":"/workspace/d","deleted":true}})"));
    t.clear();
    EXPECT_EQ(t.run({"sandbox", "files", "remove", "-r", "sb3", "d"}), 0);
    EXPECT_EQ(api.Last().Params("recursive"), std::vector<std::string>{"1"});
    EXPECT_EQ(t.errText(), "Removed sb3:/workspace/d.\n");
    EXPECT_EQ(t.outText(), "");
}

TEST_F(SandboxWorkTest, ActivityLogLastFirst) {
    std::string longMsg(120, 'm');
    api.On("GET", "/sandboxes/sb1/logs", Reply::json(200, R"({"data":{"events":[
        {"id":1,"type":"a","message":"first\nline","created_at":"t1"},{"id":2,"type":"b"},
        {"id":3,"type":"c","message":")" + longMsg + R"(","created_at":"t3"}]}})"));
    EXPECT_EQ(t.run({"sandbox", "logs", "sb1"}), 0);
    EXPECT_EQ(t.outText(), "TIME   TYPE   MESSAGE\n"
                           "t3     c      " + std::string(99, 'm') + "\u2026\n"
                           "-      b      -\n"
                           "t1     a      first line\n");
    EXPECT_FALSE(api.Last().Query.count("pod"));
    t.clear();
    EXPECT_EQ(t.run({"sandbox", "logs", "sb1", "-o", "json"}), 0);
    EXPECT_EQ(Json::parse(t.outText())[0]["type"], "a");
}

TEST_F(SandboxWorkTest, LogsUsageErrorsComeBeforeAnyRequest) {
    struct Case {
        std::vector<std::string> args;
        std::string msg;
    } cases[] = {
        {{"sandbox", "logs", "sb1", "--tail", "0"}, "-f and --tail need a process id"},
        {{"sandbox", "logs", "sb1", "-f", "--pod"}, "-f and --tail need a process id"},
        {{"sandbox", "logs", "sb1", "p1", "--pod"}, "--pod shows the sandbox's pod; leave out the process id"},
    };
    for (const auto& c : cases) {
        t.clear();
        EXPECT_EQ(t.run(c.args), 2);
        EXPECT_NE(t.errText().find(c.msg), std::string::npos) << t.errText();
    }
    EXPECT_TRUE(api.Requests().empty());
}

TEST_F(SandboxWorkTest, PodView) {
    api.On("GET", "/sandboxes/sb1/logs", Reply::json(200, R"({"data":{"events":[{"id":1,"type":"created","created_at":"t1"}],
        "pod":{"name":"p","namespace":"ns","phase":"Pending",
          "conditions":[{"type":"Ready","status":"False","reason":"ContainersNotReady","message":"hidden"},{"type":"Scheduled","status":"True"}],
          "events":[{"type":"Warning","reason":"BackOff","message":"restarting","at":"t2"},{"type":"Normal","message":"m"},{"type":"Normal","reason":"R"}],
          "log":"line 1\nline 2\n\n\n"}}})"));
    EXPECT_EQ(t.run({"sandbox", "logs", "sb1", "--pod"}), 0);
    EXPECT_EQ(api.Last().Params("pod"), std::vector<std::string>{"1"});
    EXPECT_EQ(t.outText(),
              "Pod:          ns/p\n"
              "Node:         -\n"
              "Phase:        Pending\n"
              "Conditions:   Ready=False (ContainersNotReady), Scheduled=True\n"
              "Pod event:    t2 Warning BackOff: restarting\n"
              "Pod event:    - Normal : m\n"
              "Pod event:    - Normal R:\n"
              "\n"
              "TIME   TYPE      MESSAGE\n"
              "t1     created   -\n"
              "\n"
              "Log of the pod (last lines):\n"
              "line 1\n"
              "line 2\n");

    api.On("GET", "/sandboxes/sb2/logs", Reply::json(200, R"({"data":{"events":[],"pod":null}})"));
    t.clear();
    EXPECT_EQ(t.run({"sandbox", "logs", "sb2", "--pod"}), 0);
    EXPECT_EQ(t.outText(), "Pod:   - (the sandbox has ended, or its region did not answer)\n");
    t.clear();
    EXPECT_EQ(t.run({"sandbox", "logs", "sb2", "--pod", "-o", "json"}), 0);
    EXPECT_EQ(Json::parse(t.outText()), Json::parse(R"({"events":[],"pod":null})"));
}

TEST_F(SandboxWorkTest, PsListsProcesses) {
    api.On("GET", "/sandboxes/sb1/processes", Reply::json(200, R"({"data":[
        {"id":"p1","sandbox_id":"sb1","pid":42,"command":"python3 -m http.server","status":"running","started_at":"bad"},
        {"id":"p2","sandbox_id":"sb1","command":"x","status":"exited","exit_code":3}]})"));
    EXPECT_EQ(t.run({"sandbox", "ps", "sb1"}), 0);
    EXPECT_EQ(t.outText(), "ID   PID   STATUS    EXIT   STARTED   COMMAND\n"
                           "p1   42    running   -      -         python3 -m http.server\n"
                           "p2   -     exited    3      -         x\n");
    api.On("GET", "/sandboxes/sb2/processes", Reply::json(200, R"({"data":[]})"));
    t.clear();
    EXPECT_EQ(t.run({"sandbox", "processes", "sb2", "-o", "json"}), 0);
    EXPECT_EQ(Json::parse(t.outText()), Json::array());
}

TEST_F(SandboxWorkTest, StartSendsTheCommandAsTextOrArgv) {
    api.On("POST", "/sandboxes/sb1/processes",
           Reply::json(201, R"({"data":{"id":"p1","sandbox_id":"sb1","pid":7,"command":"x","status":"running"}})"));
    EXPECT_EQ(t.run({"sandbox", "start", "-e", "A=", "-e", "B=x=y", "-e", "B=z", "sb1", "--", "python3", "-m",
                     "http.server", "8000"}),
              0);
    EXPECT_EQ(Json::parse(api.Last().Body), Json::parse(R"({"cmd":["python3","-m","http.server","8000"],
        "env":{"A":"","B":"z"}})"));
    EXPECT_EQ(t.outText(), "p1\n");
    EXPECT_EQ(t.errText(), "Started process p1 (pid 7) in sb1.\n");

    t.clear();
    EXPECT_EQ(t.run({"sandbox", "start", "--cwd", "/tmp", "sb1", "npm run build", "-q"}), 0);
    EXPECT_EQ(Json::parse(api.Last().Body), Json::parse(R"({"cmd":["npm run build","-q"],"cwd":"/tmp"})"));
    t.clear();
    EXPECT_EQ(t.run({"sandbox", "start", "sb1", "npm run build"}), 0);
    EXPECT_EQ(Json::parse(api.Last().Body), Json::parse(R"({"cmd":"npm run build"})"));

    int before = api.Count("POST", "/sandboxes/sb1/processes");
    for (auto args : {std::vector<std::string>{"sandbox", "start", "sb1"},
                      std::vector<std::string>{"sandbox", "start", "sb1", "--"},
                      std::vector<std::string>{"sandbox", "start", "-e", "=x", "sb1", "ls"},
                      std::vector<std::string>{"sandbox", "start", "-e", "NOEQ", "sb1", "ls"}}) {
        t.clear();
        EXPECT_EQ(t.run(args), 2) << args.back();
    }
    EXPECT_NE(t.errText().find("--env \"NOEQ\" is not KEY=VALUE"), std::string::npos) << t.errText();
    EXPECT_EQ(api.Count("POST", "/sandboxes/sb1/processes"), before);
}

TEST_F(SandboxWorkTest, KillNormalisesTheSignal) {
    api.On("DELETE", "/sandboxes/sb1/processes/p1",
           Reply::json(200, R"({"data":{"id":"p1","sandbox_id":"sb1","command":"x","status":"killed"}})"));
    for (auto s : {"sigkill", "SIGKILL", "kill"}) {
        t.clear();
        EXPECT_EQ(t.run({"sandbox", "kill", "-s", s, "sb1", "p1"}), 0);
        EXPECT_EQ(api.Last().Params("signal"), std::vector<std::string>{"KILL"});
    }
    EXPECT_EQ(t.errText(), "Sent KILL to p1; it is killed.\n");
    EXPECT_EQ(t.outText(), "");
    t.clear();
    EXPECT_EQ(t.run({"sandbox", "kill", "sb1", "p1"}), 0);
    EXPECT_EQ(api.Last().Params("signal"), std::vector<std::string>{"TERM"});
    int before = api.Count("DELETE", "/sandboxes/sb1/processes/p1");
    for (auto s : {"9", ""}) {
        t.clear();
        EXPECT_EQ(t.run({"sandbox", "kill", "--signal", s, "sb1", "p1"}), 2);
        EXPECT_NE(t.errText().find("--signal must be one of TERM, KILL, INT, HUP, QUIT, USR1, USR2, STOP, CONT"),
                  std::string::npos);
    }
    EXPECT_EQ(api.Count("DELETE", "/sandboxes/sb1/processes/p1"), before);
}

TEST_F(SandboxWorkTest, FollowPassesTheExitStatusOn) {
    struct Case {
        std::string exit;
        int code;
        std::string err;
    } cases[] = {
        {R"({"exit_code":0,"status":"exited"})", 0, ""},
        {R"({"exit_code":3,"status":"exited"})", 3, ""},
        {R"({"status":"killed"})", 137, "Warning: process p1 was killed\n"},
        {R"({"status":"lost"})", 0, ""},
    };
    for (const auto& c : cases) {
        api.On("GET", "/sandboxes/sb1/processes/p1/logs",
               Reply::pieces({{workEvent("stdout", R"({"data":"out\n"})")},
                              {workEvent("stderr", R"({"data":"x","data_base64":"ZXJy"})")},
                              {workEvent("stdout", R"({"data":"text","data_base64":"!!"})")},
                              {workEvent("exit", c.exit)}}));
        t.clear();
        EXPECT_EQ(t.run({"sandbox", "logs", "sb1", "p1", "-f", "-q"}), c.code) << c.exit;
        EXPECT_EQ(api.Last().Params("follow"), std::vector<std::string>{"1"});
        EXPECT_EQ(t.outText(), "out\ntext");
        EXPECT_EQ(t.errText(), "err" + c.err);
    }
}

TEST_F(SandboxWorkTest, FollowFailures) {
    // Cut before `exit`: all output is written, then the error.
    api.On("GET", "/sandboxes/sb1/processes/p1/logs", Reply::pieces({{workEvent("stdout", R"({"data":"a"})")}}));
    EXPECT_EQ(t.run({"sandbox", "logs", "sb1", "p1", "-f"}), 1);
    EXPECT_EQ(t.outText(), "a");
    EXPECT_NE(t.errText().find("GET /sandboxes/sb1/processes/p1/logs: the event stream ended before the process exited"),
              std::string::npos)
        << t.errText();

    api.On("GET", "/sandboxes/sb1/processes/p2/logs",
           Reply::pieces({{workEvent("error", R"({"message":"gone","reason":"evicted"})")}}));
    t.clear();
    EXPECT_EQ(t.run({"sandbox", "logs", "sb1", "p2", "-f"}), 8);
    EXPECT_NE(t.errText().find("gone (evicted)"), std::string::npos) << t.errText();
}

TEST_F(SandboxWorkTest, FollowUnderJsonKeepsBytesThatAreNotText) {
    api.On("POST", "/sandboxes/sb1/processes",
           Reply::json(201, R"({"data":{"id":"p1","sandbox_id":"sb1","command":"x","status":"running"}})"));
    api.On("GET", "/sandboxes/sb1/processes/p1/logs",
           Reply::pieces({{workEvent("stdout", R"({"data_base64":"/w=="})")}, {workEvent("stderr", R"({"data":"warn"})")},
                          {workEvent("exit", R"({"exit_code":2,"status":"exited"})")}}));
    EXPECT_EQ(t.run({"sandbox", "start", "-f", "-o", "json", "sb1", "x"}), 2);
    EXPECT_EQ(Json::parse(t.outText()), Json::parse(R"({"process_id":"p1","status":"exited","exit_code":2,
        "stdout":"","stdout_base64":"/w==","stderr":"warn"})"));
}

TEST_F(SandboxWorkTest, InterruptedFollowLeavesTheProcessRunning) {
    ZELK_NEEDS_INTERRUPT();
    auto old = std::signal(SIGINT, SIG_IGN);
    api.OnFunc("GET", "/sandboxes/sb1/processes/p1/logs", [](const test::Recorded&) {
        std::thread([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            platform::interruptSelf();
        }).detach();
        return Reply::pieces({{workEvent("stdout", R"({"data":"tick\n"})")}}).hold();
    });
    EXPECT_EQ(t.run({"sandbox", "logs", "sb1", "p1", "-f", "-q"}), 130);
    std::signal(SIGINT, old);
    EXPECT_EQ(t.outText(), "tick\n");
    EXPECT_EQ(t.errText(), "Stopped following; the process keeps running.\n");
    EXPECT_EQ(api.Count("DELETE", "/sandboxes/sb1/processes/p1"), 0);
}

TEST_F(SandboxWorkTest, StoredOutput) {
    api.On("GET", "/sandboxes/sb1/processes/p1/logs",
           Reply::json(200, R"({"data":{"stdout":"x","stdout_base64":"aGk=","stderr":"e","truncated":true}})"));
    EXPECT_EQ(t.run({"sandbox", "logs", "sb1", "p1", "-q"}), 0);
    EXPECT_FALSE(api.Last().Query.count("tail_bytes"));
    EXPECT_EQ(t.outText(), "hi");
    EXPECT_EQ(t.errText(), "eWarning: only the last 65536 bytes are shown; --tail shows more\n");
    t.clear();
    EXPECT_EQ(t.run({"sandbox", "logs", "sb1", "p1", "--tail", "100"}), 0);
    EXPECT_EQ(api.Last().Params("tail_bytes"), std::vector<std::string>{"100"});
    EXPECT_EQ(t.errText(), "eWarning: only the last 100 bytes are shown; --tail shows more\n");
}

TEST_F(SandboxWorkTest, PauseResumeKeepalive) {
    for (auto [word, done] : {std::pair{"pause", "paused"}, {"resume", "resumed"}, {"keepalive", "kept alive"}}) {
        api.On("POST", std::string("/sandboxes/sb1/") + word, Reply::json(200, R"({"data":{"id":"sb1","status":"s"}})"));
        t.clear();
        EXPECT_EQ(t.run({"sandbox", word, "sb1"}), 0);
        EXPECT_EQ(t.errText(), fmt::format("Sandbox sb1 {} (status s).\n", done));
        EXPECT_EQ(t.outText(), "");
        EXPECT_EQ(api.Last().Body, "");
        t.clear();
        EXPECT_EQ(t.run({"sandbox", word, "sb1", "-q", "-o", "json"}), 0);
        EXPECT_EQ(t.errText(), "");
        EXPECT_EQ(Json::parse(t.outText())["status"], "s");
    }
    api.On("POST", "/sandboxes/bad/pause", Reply::json(409, R"({"message":"not running"})"));
    t.clear();
    EXPECT_EQ(t.run({"sandbox", "pause", "bad"}), 5);
    EXPECT_EQ(t.outText(), "");
}

TEST_F(SandboxWorkTest, ExtendRoundsTheTTLUp) {
    api.On("POST", "/sandboxes/sb1/timeout",
           Reply::json(200, R"({"data":{"id":"sb1","status":"running","expires_at":"2026-01-01T00:00:00Z"}})"));
    struct Case {
        std::string ttl;
        int code;
        int64_t seconds;
    } cases[] = {{"9s", 2, 0}, {"9500ms", 0, 10}, {"90s", 0, 90}, {"1h", 0, 3600}, {"-5s", 2, 0}};
    for (const auto& c : cases) {
        t.clear();
        int before = api.Count("POST", "/sandboxes/sb1/timeout");
        EXPECT_EQ(t.run({"sandbox", "timeout", "sb1", "--ttl", c.ttl}), c.code) << c.ttl;
        if (c.code == 0) {
            EXPECT_EQ(Json::parse(api.Last().Body), Json({{"ttl_seconds", c.seconds}}));
            EXPECT_EQ(t.errText(), "Sandbox sb1 ends at 2026-01-01T00:00:00Z.\n");
        } else {
            EXPECT_EQ(api.Count("POST", "/sandboxes/sb1/timeout"), before);
            EXPECT_NE(t.errText().find("--ttl must be at least 10s"), std::string::npos);
        }
    }
    t.clear();
    EXPECT_EQ(t.run({"sandbox", "extend", "sb1"}), 2);
    EXPECT_NE(t.errText().find("ttl"), std::string::npos);
    api.On("POST", "/sandboxes/sb2/timeout", Reply::json(200, R"({"data":{"id":"sb2","status":"running"}})"));
    t.clear();
    EXPECT_EQ(t.run({"sandbox", "extend", "sb2", "--ttl", "1m"}), 0);
    EXPECT_EQ(t.errText(), "Sandbox sb2 ends at -.\n");
}

}  // namespace
}  // namespace zelk
