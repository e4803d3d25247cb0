// `zelk dev` and `zelk dev invoke` through the command line.
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <stop_token>
#include <thread>

#ifndef _WIN32
#include <signal.h>
#endif

#include <gtest/gtest.h>

#include "api/client.hpp"
#include "dev/plan.hpp"
#include "dev/run.hpp"
#include "platform/process.hpp"
#include "support/command_test.hpp"
#include "support/fake_docker.hpp"
#include "support/full_output.hpp"
#include "support/pty.hpp"
#include "support/run_stoppable.hpp"
#include "util/fileio.hpp"
#include "util/json.hpp"

namespace zelk::test {
namespace {

namespace fs = std::filesystem;

const char* kPython = "name: shop\ntype: faas\nruntime: python\nhandler: main.handler\n";

class DevCmdTest : public CommandTest {
protected:
    TempDir project;
    TempDir cache;
    std::shared_ptr<FakeDocker> docker = std::make_shared<FakeDocker>();

    DevCmdTest() {
        t.app->DevCacheDir = cache.path();
        t.app->Docker = docker;
        project.write("zelk.yaml", kPython);
        project.write("main.py", "def handler(e): pass\n");
    }
    std::string session() { return dev::SessionDir(cache.path(), project.path()); }
    void startSession(dev::State st) {
        fs::create_directories(fsPath(session()));
        st.Dir = project.path();
        dev::writeState(session(), st);
    }
};

TEST_F(DevCmdTest, PrintShowsThePlan) {
    ASSERT_EQ(t.run({"dev", project.path(), "--print", "-o", "json", "-e", "A=b=c", "--env", "X=1,Y=2"}), 0)
        << t.errText();
    Json v = Json::parse(t.outText());
    std::vector<std::string> keys;
    for (const auto& [k, _] : v.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"image", "container", "port", "docker_run"}));
    EXPECT_EQ(v["port"], 8080);
    auto args = v["docker_run"].get<std::vector<std::string>>();
    EXPECT_NE(std::find(args.begin(), args.end(), "A=b=c"), args.end());
    EXPECT_NE(std::find(args.begin(), args.end(), "X=1,Y=2"), args.end());
    EXPECT_TRUE(docker->Calls().empty());
    EXPECT_FALSE(fs::exists(fsPath(session())));

    t.clear();
    project.write("requirements.txt", "flask\n");
    ASSERT_EQ(t.run({"dev", project.path(), "--print"}), 0) << t.errText();
    std::string out = t.outText();
    EXPECT_TRUE(out.starts_with("docker run --rm --name zelk-dev-shop-")) << out;
    EXPECT_NE(out.find("-deps --mount"), std::string::npos) << out;
#ifdef _WIN32
    // The run's script holds "$" and quotes, which no quoting carries through cmd.exe and
    // PowerShell alike: its line names it instead of a command.
    EXPECT_NE(out.find("\nthe command with \"set -e; mkdir -p "), std::string::npos) << out;
#else
    EXPECT_NE(out.find("\ndocker run --rm --name zelk-dev-shop-"), std::string::npos) << out;
    EXPECT_NE(out.find("-c 'set -e; mkdir -p "), std::string::npos) << out;
#endif
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2);
}

TEST_F(DevCmdTest, UsageAndProjectErrors) {
    TempDir empty;
    EXPECT_EQ(t.run({"dev", empty.path()}), 4);
    t.clear();
    EXPECT_EQ(t.run({"dev", project.path(), "--env", "NOEQUALS"}), 2);
    EXPECT_NE(t.errText().find("--env \"NOEQUALS\" is not KEY=VALUE"), std::string::npos) << t.errText();
}

TEST_F(DevCmdTest, RunsTheDockerProgramEndToEnd) {
    t.app->Docker = nullptr;
    std::string log = cache.file("docker.log");
    EnvGuard docker("ZELK_DOCKER", helperProgram("zelk_echo_args").c_str());
    EnvGuard echoLog("ZELK_ECHO_LOG", log.c_str());
    ASSERT_EQ(t.run({"dev", project.path(), "--no-watch", "--port", "9001"}), 0) << t.errText();
    std::string got = util::readFile(log);
    EXPECT_TRUE(got.starts_with(std::string("run\0--rm\0--name\0zelk-dev-shop-", 30))) << got;
    EXPECT_NE(got.find(std::string(1, '\0') + "127.0.0.1:9001:"), std::string::npos);
    EXPECT_NE(t.errText().find("Starting shop on http://localhost:9001 ("), std::string::npos) << t.errText();
    EXPECT_FALSE(fs::exists(fsPath(session() + "/state.json")));
}

TEST_F(DevCmdTest, InvokeWithURLOutsideAProject) {
    api.On("GET", "/", Reply::text(200, "hi"));
    TempDir empty;
    ASSERT_EQ(t.run({"--dir", empty.path(), "dev", "invoke", "--url", api.APIURL()}), 0) << t.errText();
    EXPECT_EQ(t.outText(), "hi\n");
    EXPECT_TRUE(t.errText().starts_with("200 OK (")) << t.errText();
}

TEST_F(DevCmdTest, InvokeTheSessionWithHeadersAndEventFile) {
    startSession({.URL = api.APIURL(), .Port = 1, .Container = "c1", .Trigger = "queue", .Queue = "orders"});
    api.On("POST", "/", Reply::json(200, R"({"ok":true})"));
    project.write("event.json", "{\"id\": 7}");
    ASSERT_EQ(t.run({"--dir", project.path(), "dev", "invoke", "--event", "@" + project.file("event.json"), "-H",
                     " x-note :  a b ", "-o", "json"}),
              0)
        << t.errText();
    Recorded got = api.Last();
    EXPECT_EQ(got.Body, R"({"id":7})");
    EXPECT_EQ(got.Header("X-Note"), "a b");
    EXPECT_EQ(got.Header("Ce-Source"), "/redisstream/orders/zelk-dev");
    Json v = Json::parse(t.outText());
    EXPECT_EQ(v["status"], 200);
    EXPECT_EQ(v["body"]["ok"], true);
    EXPECT_FALSE(v.contains("logs"));
}

TEST_F(DevCmdTest, InvokeErrors) {
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string text;
    } cases[] = {
        {{"dev", "invoke"}, 1, "no `zelk dev` session runs for this project (start one, or pass --url)"},
        {{"dev", "invoke", "--url", "http://127.0.0.1:1", "-H", "nocolon"}, 2, "--header \"nocolon\" is not Name: value"},
        {{"dev", "invoke", "--url", "http://127.0.0.1:1", "--event", "{"}, 2, "--event is not valid JSON: "},
        {{"dev", "invoke", "--url", "http://127.0.0.1:1", "--event", "@/nonexistent/e.json"}, 1,
         "open /nonexistent/e.json: no such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        t.clear();
        std::vector<std::string> args = {"--dir", project.path()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(t.run(args), c.code);
        EXPECT_NE(t.errText().find(c.text), std::string::npos) << t.errText();
    }
}

TEST_F(DevCmdTest, ServerErrorsFailOnlyTheTextForm) {
    api.On("GET", "/", Reply::text(503, "down"));
    EXPECT_EQ(t.run({"dev", "invoke", "--url", api.APIURL()}), 1);
    EXPECT_EQ(t.outText(), "down\n");
    EXPECT_NE(t.errText().find("503 Service Unavailable ("), std::string::npos) << t.errText();
    EXPECT_NE(t.errText().find("Error: the function answered 503"), std::string::npos) << t.errText();
    t.clear();
    EXPECT_EQ(t.run({"dev", "invoke", "--url", api.APIURL(), "-o", "json"}), 0);
    EXPECT_EQ(Json::parse(t.outText())["status"], 503);
    t.clear();
    EXPECT_EQ(t.run({"-q", "dev", "invoke", "--url", api.APIURL(), "-o", "table"}), 1);
    EXPECT_EQ(t.errText().find("503 Service"), std::string::npos) << t.errText();
}

TEST_F(DevCmdTest, ScheduleTickRunsInTheContainerUnlessAnEventIsGiven) {
    startSession({.URL = api.APIURL(), .Port = 1, .Container = "c1", .Trigger = "schedule", .Runtime = "lua",
                  .ScheduleExec = true});
    ASSERT_EQ(t.run({"--dir", project.path(), "dev", "invoke"}), 0) << t.errText();
    EXPECT_EQ(docker->Calls().back(),
              (std::vector<std::string>{"exec", "-e", "ZELK_TRIGGER=schedule", "c1", "/zelk/zelk-wrapper"}));
    api.On("POST", "/", Reply::json(200, "{}"));
    ASSERT_EQ(t.run({"--dir", project.path(), "dev", "invoke", "--event", "{}"}), 0) << t.errText();
    EXPECT_EQ(api.Last().Header("Ce-Type"), "zelk.schedule.tick");
    EXPECT_FALSE(api.Last().HasHeader("X-Zelk-Trigger"));
    EXPECT_EQ(docker->Calls().size(), 1u);
}

// Ends a session that did not end by itself after a limit far above any run: a test that would
// otherwise hang fails instead.
struct HangLimit {
    std::stop_source stop;
    std::atomic<bool> fired{false};
    std::jthread watch{[this](std::stop_token done) {
        if (!api::sleepFor(done, std::chrono::seconds(60))) return;
        fired = true;
        stop.request_stop();
    }};
};

// A failed write to the session's output (a full disk) ends it as a closed pipe does: its
// container removed, the command failing with the output's fault.
TEST_F(DevCmdTest, AFailedWriteToItsOutputEndsTheSession) {
    FullOutput full;
    docker->StartOutput = "Listening on :8080\n";
    t.app->Out = &full.stream;
    HangLimit limit;
    const int code = runStoppable(t, {"dev", project.path(), "--no-watch"}, limit.stop.get_token());
    t.app->Out = &t.out;
    EXPECT_FALSE(limit.fired) << "the session ran on";
    EXPECT_EQ(code, 1);
    EXPECT_NE(t.errText().find("Error: write output: "), std::string::npos) << t.errText();
    const auto started = docker->Started();
    ASSERT_EQ(started.size(), 1u);
    const auto& run = started[0];
    const std::string container = *(std::find(run.begin(), run.end(), "--name") + 1);
    EXPECT_EQ(docker->CallsOf("rm").back(), (std::vector<std::string>{"rm", "-f", container}));
    EXPECT_TRUE(docker->Running().empty());
    EXPECT_FALSE(fs::exists(fsPath(session() + "/state.json")));
}

class DevPluginCmdTest : public LoggedInTest {
protected:
    TempDir project;
    TempDir cache;
    EnvGuard wrapper{"ZELK_WRAPPER_IMAGE", "wrap:1"};

    DevPluginCmdTest() {
        t.app->DevCacheDir = cache.path();
        project.write("zelk.yaml", "name: shop\ntype: faas\nruntime: deno\nhandler: mod.serve\n");
        project.write("mod.ts", "export {}\n");
        api.On("GET", "/runtimes", Reply::json(200, R"({"data":[{"id":"deno","name":"Deno","source":"custom",
          "versions":[{"version":"2.1","is_default":true,"image":"d:2.1"}]}]})"));
        api.On("GET", "/runtimes/deno", Reply::json(200, R"({"data":{"id":"deno","name":"Deno","source":"custom",
          "versions":[{"version":"2.1","is_default":true}],
          "manifest":{"id":"deno","extensions":["ts"],"versions":[{"version":"2.1","image":"d:2.1"}],
            "build":{"command":"deno compile"},"run":{"mode":"exec","command":["deno","run","{file}"]}}}})"));
    }
};

TEST_F(DevPluginCmdTest, PrintShowsThePluginMembersAndTheDockerfile) {
    ASSERT_EQ(t.run({"dev", project.path(), "--print", "-o", "json"}), 0) << t.errText();
    Json v = Json::parse(t.outText());
    EXPECT_EQ(v["runtime"], "deno");
    EXPECT_EQ(v["run_mode"], "exec");
    EXPECT_EQ(v["wrapper"], true);
    ASSERT_EQ(v["docker_prepare"].size(), 2u);
    EXPECT_EQ(v["docker_prepare"][0][3], v["container"].get<std::string>() + "-wrapper");
    EXPECT_EQ(v["docker_prepare"][0][7], "install");
    EXPECT_EQ(v["docker_prepare"][1][0], "build");
    EXPECT_TRUE(v["dockerfile"].get<std::string>().starts_with("FROM d:2.1 AS build\n"));

    t.clear();
    ASSERT_EQ(t.run({"dev", project.path(), "--print"}), 0) << t.errText();
    std::string out = t.outText();
    auto dockerfile = v["dockerfile"].get<std::string>();
    std::string session = dev::SessionDir(cache.path(), project.path());
    std::string tail = "\n\n# " + (fsPath(session) / "build" / "Dockerfile").string() + "\n" + dockerfile;
    EXPECT_TRUE(out.ends_with(tail)) << out;
    EXPECT_TRUE(out.starts_with("docker run --rm --name zelk-dev-shop-")) << out;
    EXPECT_NE(out.find("\ndocker build -t zelk-dev-shop-"), std::string::npos) << out;
}

// A value of the runtime catalog that docker would read as an option, or as a source of
// another kind, is refused by name before docker starts, with --print as without it.
TEST_F(DevPluginCmdTest, ACatalogValueDockerWouldReadOtherwiseStartsNothing) {
    struct Case {
        std::string version;  // the manifest's version record
        std::string want;
    } cases[] = {
        // The image: in docker run's image place it would mount the whole disk.
        {R"({"version":"2.1","image":"--volume=/:/host"})",
         R"(the runtime image "--volume=/:/host" from the runtime catalog is not an image reference)"},
        {R"({"version":"2.1","image":"Reg/Upper Case:1"})",
         R"(the runtime image "Reg/Upper Case:1" from the runtime catalog is not an image reference)"},
        // The build context: in docker build's context place it would be an output option.
        {R"({"version":"2.1","git":{"url":"--output=type=local,dest=/tmp/x"}})",
         R"(the git address "--output=type=local,dest=/tmp/x" from the runtime catalog is not a git address docker builds from)"},
        // The URL: a scheme docker's git would run a program for, or a local path.
        {R"({"version":"2.1","git":{"url":"ext::sh -c touch% X"}})",
         R"(the git address "ext::sh -c touch% X" from the runtime catalog is not a git address docker builds from)"},
        {R"({"version":"2.1","git":{"url":"file:///etc"}})",
         R"(the git address "file:///etc" from the runtime catalog is not a git address docker builds from)"},
        // The reference after "#": an option of git's fetch.
        {R"({"version":"2.1","git":{"url":"https://g/r.git","ref":"--upload-pack=touch X"}})",
         R"(the git address "https://g/r.git#--upload-pack=touch X" from the runtime catalog is not a git address docker builds from)"},
        // The same without a blank, which no other check refuses.
        {R"({"version":"2.1","git":{"url":"https://g.example/r.git#--upload-pack=touch${IFS}X"}})",
         R"(the git address "https://g.example/r.git#--upload-pack=touch${IFS}X" from the runtime catalog is not a git address docker builds from)"},
    };
    for (const auto& c : cases) {
        for (bool print : {true, false}) {
            settle();
            auto docker = std::make_shared<FakeDocker>();
            t.app->DevCacheDir = cache.path();
            t.app->Docker = docker;
            api.Reset();
            api.On("GET", "/runtimes", Reply::json(200, R"({"data":[{"id":"deno","name":"Deno","source":"custom",
              "versions":[{"version":"2.1","is_default":true}]}]})"));
            api.On("GET", "/runtimes/deno", Reply::json(200, R"({"data":{"id":"deno","name":"Deno","source":"custom",
              "versions":[{"version":"2.1","is_default":true}],
              "manifest":{"id":"deno","extensions":["ts"],"versions":[)" + c.version + R"(],
                "run":{"mode":"http","command":["cat","/host/etc/shadow"]}}}})"));
            std::vector<std::string> args = {"dev", project.path(), "--no-watch"};
            if (print) args.push_back("--print");
            // A value let through would start a container that runs until it is stopped: the
            // first call to docker stops the command, so that it fails here at once.
            std::stop_source stop;
            docker->OnCall = [&](const std::vector<std::string>&) { stop.request_stop(); };
            EXPECT_EQ(runStoppable(t, args, stop.get_token()), 1) << c.version;
            EXPECT_NE(t.errText().find(c.want), std::string::npos) << t.errText();
            EXPECT_EQ(t.outText(), "");
            EXPECT_TRUE(docker->Calls().empty()) << c.version;
        }
    }
}

#ifndef _WIN32
// A docker stand-in for the process tests: it logs each call, and a `run` with a name keeps its
// container (a file in `d`) until `rm` removes it, doing `whileRunning` every 50 ms.
std::string engineScript(const std::string& d, const std::string& whileRunning) {
    return "#!/bin/sh\n"
           "echo \"$*\" >> '" + d + "/log'\n"
           "case \"$1\" in\n"
           "run) name=; prev=\n"
           "  for a in \"$@\"; do [ \"$prev\" = --name ] && name=$a; prev=$a; done\n"
           "  [ -n \"$name\" ] || exit 0\n"
           "  : > '" + d + "/c-'\"$name\"\n"
           "  while [ -e '" + d + "/c-'\"$name\" ]; do " + whileRunning + "sleep 0.05; done\n"
           "  exit 137;;\n"
           "rm) rm -f '" + d + "/c-'\"$3\";;\n"
           "esac\n";
}

// `zelk dev` ("src/cmd/dev/dev.cpp", whose containers the check of what commands make finds) as a
// process, with a docker stand-in whose containers run until they are removed
// (a killed docker client leaves its container running): the terminate and hang-up signals of
// an editor, a process manager or a closed terminal end the session as Ctrl+C does, in
// whichever step it is, and so does an interrupt sent to zelk alone.
TEST(DevSignalsTest, EachSignalThatEndsTheSessionRemovesItsContainersAndState) {
    if (!havePseudoTerminals()) GTEST_SKIP() << "no pseudo terminals (/dev/pts) here";
    ZELK_NEEDS_TOOL("sh");
    const struct {
        int sig;
        bool install;  // stopped while the dependencies install
    } cases[] = {{SIGTERM, false}, {SIGHUP, false}, {SIGINT, true}, {SIGTERM, true}, {SIGHUP, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "signal " << c.sig << (c.install ? " during the install" : ""));
        TempDir project, cache, engine;
        project.write("zelk.yaml", kPython);
        project.write("main.py", "def handler(e): pass\n");
        if (c.install) project.write("requirements.txt", "flask\n");
        const std::string d = engine.path();
        engine.write("docker", engineScript(d, ""));
        fs::permissions(fsPath(engine.file("docker")), fs::perms::owner_all);
        auto containers = [&] {
            std::vector<std::string> names;
            for (const auto& e : fs::directory_iterator(fsPath(d)))
                if (e.path().filename().string().starts_with("c-")) names.push_back(e.path().filename().string().substr(2));
            return names;
        };
        TerminalProgram prog({"dev", project.path(), "--no-watch"},
                             {{"ZELK_DOCKER", engine.file("docker")}, {"XDG_CACHE_HOME", cache.path()},
                              {"ZELK_CONFIG", cache.file("config.yaml")}, {"ZELK_TOKEN", ""}, {"ZELK_API_URL", ""}});
        // The limits only catch a hang, and are far above any run.
        for (int i = 0; i < 3000 && containers().empty(); i++) prog.waitFor("\x01", std::chrono::milliseconds(20));
        auto running = containers();
        ASSERT_EQ(running.size(), 1u) << prog.output();
        EXPECT_EQ(running[0].ends_with("-deps"), c.install) << running[0];
        prog.signal(c.sig);
        EXPECT_EQ(prog.exitCode(std::chrono::seconds(60)), 0) << prog.output();
        EXPECT_TRUE(containers().empty()) << util::readFile(engine.file("log"));
        EXPECT_NE(util::readFile(engine.file("log")).find("rm -f " + running[0] + "\n"), std::string::npos);
        for (const auto& e : fs::recursive_directory_iterator(fsPath(cache.path())))
            EXPECT_NE(e.path().filename(), "state.json") << e.path();
    }
}

// `zelk dev > /dev/full`: the first line the container writes fails, and the session ends as on
// a closed pipe: the container removed, exit 1 with the output's fault.
TEST(DevOutputTest, TheFullDeviceEndsTheSession) {
    ZELK_NEEDS_TOOL("sh");
    TempDir project, cache, engine;
    project.write("zelk.yaml", kPython);
    project.write("main.py", "def handler(e): pass\n");
    const std::string d = engine.path();
    // A container that writes a line every 50 ms until it is removed.
    engine.write("docker", engineScript(d, "echo serving; "));
    fs::permissions(fsPath(engine.file("docker")), fs::perms::owner_all);
    EnvGuard dockerVar("ZELK_DOCKER", engine.file("docker").c_str());
    EnvGuard cacheVar("XDG_CACHE_HOME", cache.path().c_str());
    EnvGuard config("ZELK_CONFIG", cache.file("config.yaml").c_str());
    EnvGuard token("ZELK_TOKEN", nullptr);
    EnvGuard url("ZELK_API_URL", nullptr);
    platform::ProcessSpec spec;
    spec.Args = {"sh", "-c", "exec \"$0\" \"$@\" > /dev/full", ZELK_BINARY, "dev", project.path(), "--no-watch"};
    HangLimit limit;
    const platform::ProcessResult r = platform::RunProcess(spec, limit.stop.get_token());
    EXPECT_FALSE(limit.fired) << "the session ran on";
    EXPECT_EQ(r.ExitCode, 1) << r.Err;
    EXPECT_NE(r.Err.find("Error: write output: no space left on device\n"), std::string::npos) << r.Err;
    const std::string log = util::readFile(engine.file("log"));
    const auto named = log.find("--name zelk-dev-shop-");
    ASSERT_NE(named, std::string::npos) << log;
    const std::string container = log.substr(named + 7, log.find(' ', named + 7) - named - 7);
    EXPECT_NE(log.rfind("rm -f " + container + "\n"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(fsPath(engine.file("c-" + container))));
}
#endif

}  // namespace
}  // namespace zelk::test
