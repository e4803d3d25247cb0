// What a command makes on the server for its own use it removes or finishes on every way out,
// or names what it leaves: its output closed after the first line, a stop (Ctrl+C, SIGTERM,
// SIGHUP) at each of its requests, and each of its requests failing.
//
// The commands are found by their own runs: a command line of the table is such a command when
// its run, with every request answered well, makes something (a POST whose answer names an id or
// a token) that a later request of the same run ends (a DELETE, or a complete, abort or logout
// of it: its path holds the id, or it is sent with the token). Only those are tried for its end;
// a line that makes something and keeps it (a sandbox of `--keep`, a test project, a load test)
// is tried for its naming instead: its id or name on standard output or standard error on each
// way out after the answer that made it. A sandbox starts "pending" for a few polls, so that every way out of its start
// wait is tried too. Every command source that calls what makes something on the server is
// named here by its path (cmake/made_on_server.cmake fails the suite otherwise), and each
// interactive session is run with its output closed, to see that the command there is ended.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <thread>

#ifndef _WIN32
#include <signal.h>
#include <unistd.h>
#endif

#include "platform/process.hpp"
#include "support/command_test.hpp"
#include "support/fake_api.hpp"
#include "support/fake_model_receiver.hpp"
#include "support/full_output.hpp"
#include "support/fake_org_receiver.hpp"
#include "support/fake_receiver.hpp"
#include "support/pty.hpp"
#include "support/run_stoppable.hpp"
#include "support/ws_server.hpp"
#include "util/base64.hpp"
#include "util/fileio.hpp"
#include "util/json.hpp"

using namespace zelk;
using namespace std::chrono_literals;
using test::Reply;

namespace {

std::string ev(const std::string& name, const std::string& data) { return "event: " + name + "\ndata: " + data + "\n\n"; }

// One request of a run and what it was answered.
struct Exchange {
    test::Recorded req;
    Reply reply;
};

// Whether the request ends something: a DELETE, or a POST that completes, aborts, cancels or
// logs out.
bool ends(const test::Recorded& r) {
    if (r.Method == "DELETE") return true;
    if (r.Method != "POST") return false;
    for (const char* verb : {"/complete", "/abort", "/cancel", "/logout", "/finish"}) {
        const std::string v = verb;
        if (r.Path.size() >= v.size() && r.Path.compare(r.Path.size() - v.size(), v.size(), v) == 0) return true;
    }
    return false;
}

// The ids and tokens an answer names (members "id" and "token" at any depth).
void namesIn(const Json& j, std::set<std::string>& out) {
    if (j.is_object()) {
        for (const auto& [k, v] : j.items()) {
            if ((k == "id" || k == "token") && (v.is_string() || v.is_number_integer())) out.insert(v.is_string() ? v.get<std::string>() : v.dump());
            namesIn(v, out);
        }
    } else if (j.is_array()) {
        for (const auto& v : j) namesIn(v, out);
    }
}

// What a run made and ended: the index of the request that made it, of the one that ended it,
// and the name it goes by (an id, or a token, which no output may name).
struct Made {
    size_t maker = 0, ender = 0;
    std::string name;
    bool secret = false;
};

std::optional<Made> madeAndEnded(const std::vector<Exchange>& log) {
    for (size_t i = 0; i < log.size(); i++) {
        const auto& [req, reply] = log[i];
        if (req.Method != "POST" || ends(req) || reply.Status / 100 != 2) continue;
        std::set<std::string> names;
        try {
            namesIn(Json::parse(reply.Body), names);
        } catch (const std::exception&) {
            continue;
        }
        for (size_t j = i + 1; j < log.size(); j++) {
            if (!ends(log[j].req)) continue;
            for (const auto& n : names) {
                if (log[j].req.Path.find("/" + n) != std::string::npos) return Made{i, j, n, false};
                if (log[j].req.Header("Authorization") == "Bearer " + n) return Made{i, j, n, true};
            }
        }
    }
    return std::nullopt;
}

// The ids of what an answer names, each with the name it goes by where it has one (members
// "id" and "name" of one object, at any depth).
void keptNamesIn(const Json& j, std::set<std::string>& out) {
    if (j.is_object()) {
        if (j.contains("id") && (j["id"].is_string() || j["id"].is_number_integer())) {
            out.insert(j["id"].is_string() ? j["id"].get<std::string>() : j["id"].dump());
            if (j.contains("name") && j["name"].is_string()) out.insert(j["name"].get<std::string>());
        }
        for (const auto& [k, v] : j.items()) keptNamesIn(v, out);
    } else if (j.is_array()) {
        for (const auto& v : j) keptNamesIn(v, out);
    }
}

// What a run made and keeps: the request that made it (a POST answered with an id) and what
// names it.
struct Kept {
    size_t maker = 0;
    std::set<std::string> names;
};

std::optional<Kept> madeAndKept(const std::vector<Exchange>& log) {
    for (size_t i = 0; i < log.size(); i++) {
        const auto& [req, reply] = log[i];
        if (req.Method != "POST" || ends(req) || reply.Status / 100 != 2) continue;
        Kept k{i, {}};
        try {
            keptNamesIn(Json::parse(reply.Body), k.names);
        } catch (const std::exception&) {
            continue;
        }
        if (!k.names.empty()) return k;
    }
    return std::nullopt;
}

// A pipe whose reader takes the first line and goes, as `| head -n1` does.
struct FirstLineOutput {
    test::TempDir dir;
    test::OutputPipe pipe{dir.path(), test::OutputPipe::Reader::FirstLine};
    std::unique_ptr<util::FileWriter> w;
    explicit FirstLineOutput(std::stop_token stop) : w(std::make_unique<util::FileWriter>(pipe.path(), stop)) {}
};

class MadeOnServerTest : public test::LoggedInTest {
protected:
    test::TempDir folder;
    std::mutex mu;
    std::vector<Exchange> log;
    // The request, by its index in the run, that a stop comes with or that fails.
    std::optional<size_t> stopAt, failAt;
    std::stop_source stop;

    struct Line {
        const char* name;
        std::vector<const char*> sources;  // the command's sources that make something
        std::vector<std::string> args;
        std::function<void()> script;  // the answers of a run where everything goes well
        bool streams = false;          // writes its output while what it made is in use
    };

    std::vector<Line> lines() {
        auto sandboxRun = [this](bool stream) { scriptSandboxRun(stream, true); };
        auto modelUpload = [this] {
            api.On("GET", "/knative-regions", Reply::json(200, R"({"data":[{"id":"r1","name":"eu-1","is_active":true}]})"));
            api.On("GET", "/models", Reply::json(200, R"({"data":[{"id":"m1","name":"emb","source":"upload"}]})"));
            receiver.emplace(api);
        };
        auto passwordLogin = [this] {
            api.On("POST", "/auth/login", Reply::json(200, R"({"token":"session-tok"})"));
            api.On("POST", "/tokens", Reply::json(201, R"({"plain_token":"zk_new","token":{"id":7,"name":"ci"}})"));
            api.On("POST", "/auth/logout", Reply::json(204, ""));
            api.On("GET", "/auth/me", Reply::json(200, R"({"id":5,"username":"alice"})"));
            api.On("GET", "/auth/permissions", Reply::json(200, R"({"permissions":["a"],"token_scoped":false})"));
            t.setInput("secret\n");
        };
        auto imagePush = [this] {
            api.On("GET", "/knative-regions", Reply::json(200, R"({"data":[{"id":"r1","name":"eu-1","is_active":true}]})"));
            imageReceiver.emplace(api);
        };
        auto orgImport = [this] { orgReceiver.emplace(api); };
        folder.write("w.bin", "weights");
        files.write("q.wasm", "wasm bytes");
        files.write("acme.zelkpkg", "0123456789");
        files.write("shop/zelk.yaml", "name: kept-shop\ntype: faas\nruntime: python\nhandler: app.handler\n");
        files.write("shop/app.py", "def handler(event):\n    return 'ok'\n");
        // The project, region and model the kept-on-purpose lines look up.
        auto lookups = [this] {
            api.On("GET", "/projects", Reply::json(200, R"({"data":[{"id":"p1","name":"shop","config":{}}]})"));
            api.On("GET", "/knative-regions", Reply::json(200, R"({"data":[{"id":"r1","name":"eu-1","is_active":true}]})"));
            api.On("GET", "/models", Reply::json(200, R"({"data":[{"id":"m1","name":"minilm"}]})"));
            api.On("GET", "/model-services", Reply::json(200, R"([{"id":"s1","name":"svc","status":"stopped"}])"));
        };
        return {
            {"sandbox run", {"src/cmd/sandbox/run.cpp", "src/cmd/sandbox/sandbox_launch.cpp"},
             {"sandbox", "run", "--code", "print(1)", "--lang", "python"}, [=] { sandboxRun(true); }, true},
            {"sandbox run -o json", {"src/cmd/sandbox/run.cpp"}, {"sandbox", "run", "-o", "json", "--code", "print(1)"},
             [=] { sandboxRun(false); }},
            {"sandbox run --keep", {"src/cmd/sandbox/run.cpp"}, {"sandbox", "run", "--keep", "--code", "print(1)"},
             [=] { sandboxRun(true); }},
            {"sandbox create", {"src/cmd/sandbox/create.cpp"}, {"sandbox", "create", "-q"}, [=] { sandboxRun(true); }},
            {"models upload", {"src/cmd/models/upload.cpp"}, {"models", "upload", folder.path(), "--model", "emb", "--region", "eu-1"},
             modelUpload},
            {"images push", {"src/cmd/images/push.cpp"}, {"images", "push", files.file("q.wasm"), "--region", "eu-1"}, imagePush},
            {"org import", {"src/cmd/org/import.cpp"}, {"org", "import", files.file("acme.zelkpkg"), "--plan-only"}, orgImport},
            {"login --with-password", {"src/cmd/login.cpp"},
             {"login", api.URL(), "--with-password", "--username", "alice", "--password-stdin", "--token-name", "ci"},
             passwordLogin},
            // Made and kept on purpose: named on each way out.
            {"sandbox pools create", {"src/cmd/sandbox/pools.cpp"},
             {"sandbox", "pools", "create", "--region", "eu-1", "--runtime", "python", "--size", "2"},
             [this] {
                 api.On("POST", "/sandbox-pools", Reply::json(201, R"({"data":{"id":"pool-kept-1","runtime":"python","size":2}})"));
             }},
            {"sandbox start", {"src/cmd/sandbox/start.cpp"}, {"sandbox", "start", "sb1", "--", "sleep", "9"},
             [this] {
                 api.On("POST", "/sandboxes/sb1/processes",
                        Reply::json(201, R"({"data":{"id":"proc-kept-7","sandbox_id":"sb1","pid":7,"command":"x","status":"running"}})"));
             }},
            {"loadtest run", {"src/cmd/loadtest/run.cpp"}, {"loadtest", "run", "--no-wait", "-p", "shop"},
             [=, this] {
                 lookups();
                 api.On("POST", "/projects/p1/load-tests",
                        Reply::json(202, R"({"data":{"id":"lt-kept-1","status":"queued","method":"GET","path":"/","users":1}})"));
             }},
            {"models deploy", {"src/cmd/models/deploy.cpp"}, {"models", "deploy", "minilm", "--no-wait", "--region", "eu-1"},
             [=, this] {
                 lookups();
                 api.On("POST", "/model-services", Reply::json(201, R"({"id":"ms-kept-1","name":"minilm-eu","status":"deploying"})"));
             }},
            {"models services start", {"src/cmd/models/services/start.cpp"}, {"models", "services", "start", "svc", "--no-wait"},
             [=, this] {
                 lookups();
                 api.On("POST", "/model-services/s1/deploy", Reply::json(200, R"({"id":"s1","name":"svc","status":"deploying"})"));
             }},
            {"models snapshot", {"src/cmd/models/snapshot.cpp"}, {"models", "snapshot", "minilm", "--no-wait", "--region", "eu-1"},
             [=, this] {
                 lookups();
                 api.On("POST", "/models/m1/snapshots", Reply::json(202, R"({"id":"snap-kept-1","status":"pending","region_name":"eu-1"})"));
             }},
            {"org export", {"src/cmd/org/export.cpp"}, {"org", "export", "--no-wait"},
             [this] {
                 api.On("POST", "/org-transfers/export",
                        Reply::json(202, R"({"data":{"id":"exp-kept-1","kind":"export","status":"queued"}})"));
             }},
            // The same kept on purpose, waited for under --quiet, whose progress names nothing.
            {"loadtest run -q", {"src/cmd/loadtest/run.cpp"}, {"loadtest", "run", "-q", "-p", "shop"},
             [=, this] {
                 lookups();
                 api.On("POST", "/projects/p1/load-tests",
                        Reply::json(202, R"({"data":{"id":"lt-kept-1","status":"queued","method":"GET","path":"/","users":1}})"));
                 api.On("GET", "/projects/p1/load-tests/lt-kept-1",
                        Reply::json(200, R"({"data":{"id":"lt-kept-1","status":"completed","method":"GET","path":"/","users":1}})"));
             }},
            {"models deploy -q", {"src/cmd/models/deploy.cpp"}, {"models", "deploy", "-q", "minilm", "--region", "eu-1"},
             [=, this] {
                 lookups();
                 api.On("POST", "/model-services", Reply::json(201, R"({"id":"ms-kept-1","name":"minilm-eu","status":"deploying"})"));
                 api.On("GET", "/model-services/ms-kept-1", Reply::json(200, R"({"id":"ms-kept-1","name":"minilm-eu","status":"ready"})"));
             }},
            {"models snapshot -q", {"src/cmd/models/snapshot.cpp"}, {"models", "snapshot", "-q", "minilm", "--region", "eu-1"},
             [=, this] {
                 lookups();
                 api.On("POST", "/models/m1/snapshots", Reply::json(202, R"({"id":"snap-kept-1","status":"pending","region_name":"eu-1"})"));
                 api.On("GET", "/models/m1/snapshots",
                        Reply::json(200, R"({"data":[{"id":"snap-kept-1","status":"ready","region_name":"eu-1"}]})"));
             }},
            {"workflows run -q --wait", {"src/cmd/workflows/run.cpp"}, {"workflows", "run", "-q", "--wait", "process-order", "-p", "shop"},
             [=, this] {
                 lookups();
                 api.On("GET", "/projects/p1/workflows/process-order", Reply::json(200, R"({"data":{"id":"w1","name":"process-order"}})"));
                 api.On("POST", "/projects/p1/workflows/process-order/runs",
                        Reply::json(200, R"({"created":true,"data":{"id":"run-kept-1","workflow":{"name":"process-order"},"status":"queued"}})"));
                 api.On("GET", "/projects/p1/workflow-runs/run-kept-1",
                        Reply::json(200, R"({"data":{"id":"run-kept-1","workflow":{"name":"process-order"},"status":"completed"}})"));
             }},
            {"workflows run replay", {"src/cmd/workflows/run.cpp"}, {"workflows", "run", "replay", "run-old-1", "-p", "shop"},
             [=, this] {
                 lookups();
                 api.On("POST", "/projects/p1/workflow-runs/run-old-1/replay",
                        Reply::json(200, R"({"data":{"id":"run-kept-2","workflow":{"name":"process-order"},"status":"queued"}})"));
             }},
            {"org export -q", {"src/cmd/org/export.cpp"}, {"org", "export", "-q", "-f", folder.file("kept.zelkpkg")},
             [this] {
                 api.On("POST", "/org-transfers/export",
                        Reply::json(202, R"({"data":{"id":"exp-kept-2","kind":"export","status":"running"}})"));
                 api.On("GET", "/org-transfers/exp-kept-2",
                        Reply::json(200, R"({"data":{"id":"exp-kept-2","kind":"export","status":"completed","progress":100,)"
                                         R"("package":{"filename":"acme.zelkpkg","size_bytes":10,"downloadable":true}}})"));
                 api.On("GET", "/org-transfers/exp-kept-2/download", Reply::text(200, "0123456789", "application/octet-stream"));
             }},
            // A project the server makes for a runtime's test, and the one a first deploy makes.
            {"runtimes test-deploy", {"src/cmd/runtimes/test_deploy.cpp"}, {"runtimes", "test-deploy", "lua", "--region", "eu-1"},
             [=, this] {
                 lookups();
                 api.On("POST", "/runtimes/lua/test-deploy",
                        Reply::json(201, R"({"data":{"id":"prj-kept-2","name":"rt-lua-kept","service_type":"xaas"}})"));
             }},
            {"deploy -q", {"src/cmd/deploy_steps/deploy_project.cpp"}, {"deploy", files.file("shop"), "-q"},
             [this] {
                 const std::string project =
                     R"({"id":"prj-kept-3","name":"kept-shop","service_type":"faas","runtime":"python","knative_region_id":"r1",)"
                     R"("config":{"handler":"app.handler"},"endpoint_url":"https://kept-shop.example.test"})";
                 api.On("GET", "/projects", Reply::json(200, R"({"data":[]})"));
                 api.On("GET", "/knative-regions", Reply::json(200, R"({"data":[{"id":"r1","name":"eu-1","is_active":true}]})"));
                 api.On("POST", "/projects", Reply::json(201, R"({"data":)" + project + "}"));
                 api.On("POST", "/projects/prj-kept-3/files",
                        Reply::json(201, R"({"version":{"id":"v1","number":1,"build_status":"ready"}})"));
                 api.On("POST", "/projects/prj-kept-3/deploy", Reply::json(201, R"({"data":{"id":"d1","status":"pending"}})"));
                 api.On("GET", "/projects/prj-kept-3/deployments/d1", Reply::json(200, R"({"data":{"id":"d1","status":"active"}})"));
                 api.On("GET", "/projects/prj-kept-3", Reply::json(200, R"({"data":)" + project + "}"));
             }},
            {"uptime run", {"src/cmd/uptime/run.cpp"}, {"uptime", "run", "web", "-p", "shop"},
             [=, this] {
                 lookups();
                 api.On("GET", "/projects/p1/uptime-checks", Reply::json(200, R"({"data":[{"id":"u1","name":"web"}]})"));
                 api.On("POST", "/projects/p1/uptime-checks/u1/run", Reply::json(200, R"({"data":{"ok":true,"status_code":200}})"));
             }},
            {"workflows run", {"src/cmd/workflows/run.cpp"}, {"workflows", "run", "process-order", "-p", "shop"},
             [=, this] {
                 lookups();
                 api.On("GET", "/projects/p1/workflows/process-order", Reply::json(200, R"({"data":{"id":"w1","name":"process-order"}})"));
                 api.On("POST", "/projects/p1/workflows/process-order/runs",
                        Reply::json(200, R"({"created":true,"data":{"id":"run-kept-1","workflow":{"name":"process-order"},"status":"queued"}})"));
             }},
        };
    }
    // A throw-away sandbox, "pending" for a few polls when `pending` (as the server's start
    // takes a while), then "running"; its run writes its first line, then more after the
    // reader has had time to go (`stream`), or answers whole.
    void scriptSandboxRun(bool stream, bool pending) {
        const std::string made = std::string(R"({"data":{"id":"sbx-made-42","status":")") + (pending ? "pending" : "running") + "\"}}";
        api.On("POST", "/sandboxes", Reply::json(201, made));
        api.OnSeq("GET", "/sandboxes/sbx-made-42",
                  {Reply::json(200, R"({"data":{"id":"sbx-made-42","status":"pending"}})"),
                   Reply::json(200, R"({"data":{"id":"sbx-made-42","status":"pending"}})"),
                   Reply::json(200, R"({"data":{"id":"sbx-made-42","status":"running"}})")});
        api.On("DELETE", "/sandboxes/sbx-made-42", Reply::json(204, ""));
        if (stream) {
            api.On("POST", "/sandboxes/sbx-made-42/run",
                   Reply::pieces({{ev("stdout", R"({"data":"1\n"})")},
                                  {ev("stdout", R"({"data":"more\n"})"), 20ms, 50},
                                  {ev("exit", R"({"exit_code":0,"duration_ms":5})")}}));
        } else {
            api.On("POST", "/sandboxes/sbx-made-42/run",
                   Reply::json(200, R"({"data":{"exit_code":0,"stdout":"1\n2\n"}})"));
        }
    }

    std::optional<test::FakeModelReceiver> receiver;
    std::optional<test::FakeReceiver> imageReceiver;
    std::optional<test::FakeOrgReceiver> orgReceiver;
    test::TempDir files;

    // Scripts the line's answers, with every exchange logged and the stop or the failure at
    // its request.
    void script(const Line& l) {
        settle();
        api.Reset();
        receiver.reset();
        imageReceiver.reset();
        orgReceiver.reset();
        stop = std::stop_source();
        {
            std::lock_guard g(mu);
            log.clear();
        }
        if (std::string(l.args[0]) == "login") {
            url.set(nullptr);
            tok.set(nullptr);
        } else {
            url.set(api.URL().c_str());
            tok.set("tok");
        }
        l.script();
        api.Around([this](const test::Recorded& r, size_t index, const std::function<Reply()>& answer) {
            Reply reply = failAt == index ? Reply::json(500, R"({"message":"failed here"})") : answer();
            if (stopAt == index) stop.request_stop();
            std::lock_guard g(mu);
            log.push_back({r, reply});
            return reply;
        });
    }

    std::vector<Exchange> taken() {
        std::lock_guard g(mu);
        return log;
    }

    // What a line makes and keeps on purpose is named, on standard output or on standard error,
    // on each way out after the answer that made it: a stop at each later request (in flight or
    // answered: the machine's timing decides), each later request failing, its output closed
    // after the first line (what the reader took), and, under --quiet, whose only line is the id,
    // an output that fails at its first write: no space, a pipe whose reader went with the pipe
    // signal ignored, and the program's own standard output on the full device.
    void keptIsNamed(const Line& l, const std::vector<Exchange>& happy, const Kept& kept) {
        auto namedIn = [&](const std::string& way, const std::string& out, const std::string& err) {
            SCOPED_TRACE(way);
            const bool said = std::any_of(kept.names.begin(), kept.names.end(), [&](const std::string& n) {
                return out.find(n) != std::string::npos || err.find(n) != std::string::npos;
            });
            EXPECT_TRUE(said) << testing::PrintToString(kept.names) << "\nout: " << out << "\nerr: " << err;
        };
        auto named = [&](const std::string& way, const std::string& out) { namedIn(way, out, t.errText()); };
        for (size_t k = kept.maker + 1; k < happy.size(); k++) {
            for (bool failing : {false, true}) {
                stopAt.reset();
                failAt.reset();
                (failing ? failAt : stopAt) = k;
                script(l);
                t.clear();
                test::runStoppable(t, l.args, stop.get_token());
                named((failing ? "request " : "a stop at request ") + std::to_string(k) + " (" + happy[k].req.Method + " " +
                          happy[k].req.Path + (failing ? ") failing" : ")"),
                      t.outText());
            }
        }
#ifndef _WIN32
        struct sigaction ign {}, old {};
        ign.sa_handler = SIG_IGN;
        ::sigaction(SIGPIPE, &ign, &old);
#endif
        stopAt.reset();
        failAt.reset();
        script(l);
        t.clear();
        std::string first;
        {
            std::stop_source never;
            FirstLineOutput out(never.get_token());
            t.app->Out = out.w.get();
            t.app->watchOutput(*out.w);
            t.app->PipeSignalEnds = true;
            t.run(l.args);
            t.app->Out = &t.out;
            out.w.reset();
            first = out.pipe.taken();
        }
        named("the output closed after its first line", first.substr(0, first.find('\n')));

        std::vector<std::string> quiet = l.args;
        if (std::find(quiet.begin(), quiet.end(), "-q") == quiet.end()) quiet.insert(quiet.begin(), "-q");
        script(l);
        t.clear();
        {
            test::FullOutput full;
            t.app->Out = &full.stream;
            EXPECT_NE(t.run(quiet), 0);
            t.app->Out = &t.out;
            named("-q, the output failing at its first write", "");
        }
#ifndef _WIN32
        script(l);
        t.clear();
        if (int ends[2]; ::pipe(ends) != 0) {
            ADD_FAILURE() << "pipe failed";
        } else {
            ::close(ends[0]);  // the reader has gone before the first write
            util::FileWriter gone(ends[1], "standard output", true);
            t.app->Out = &gone;
            t.app->watchOutput(gone);
            t.app->PipeSignalEnds = false;  // as the program runs with the signal ignored
            EXPECT_NE(t.run(quiet), 0);
            t.app->Out = &t.out;
            named("-q, a pipe whose reader has gone", "");
        }
        ::sigaction(SIGPIPE, &old, nullptr);
        // The program itself, where what it makes is its last request (a wait polls at the
        // program's own pace).
        if (kept.maker + 1 == happy.size()) {
            script(l);
            platform::ProcessSpec full;
            full.Args = {"sh", "-c", "exec \"$0\" \"$@\" > /dev/full", ZELK_BINARY};
            full.Args.insert(full.Args.end(), quiet.begin(), quiet.end());
            std::stop_source never;
            const platform::ProcessResult r = platform::RunProcess(full, never.get_token());
            EXPECT_EQ(r.ExitCode, 1) << r.Err;
            namedIn("the program, -q, its output the full device", "", r.Err);
        }
#endif
    }
};

}  // namespace

TEST_F(MadeOnServerTest, WhatACommandMadeIsEndedOnEveryWayOutOrNamed) {
    std::set<std::string> found;
    for (const auto& l : lines()) {
        SCOPED_TRACE(l.name);
        stopAt.reset();
        failAt.reset();
        script(l);
        ASSERT_EQ(t.run(l.args), 0) << t.errText();
        const auto happy = taken();
        const auto made = madeAndEnded(happy);
        if (!made) {
            if (const auto kept = madeAndKept(happy)) keptIsNamed(l, happy, *kept);
            continue;
        }
        found.insert(l.name);

        // What a way out must leave: the end of what was made (after the request that made it
        // was answered), or its name on standard error.
        auto endedOrNamed = [&](const std::string& way) {
            SCOPED_TRACE(way);
            const auto got = taken();
            bool ended = false;
            for (const auto& e : got)
                if (ends(e.req) && (e.req.Path.find("/" + made->name) != std::string::npos ||
                                    e.req.Header("Authorization") == "Bearer " + made->name))
                    ended = ended || e.reply.Status / 100 == 2;
            const std::string err = t.errText();
            const bool named = made->secret ? err.find("Warning: could not end") != std::string::npos
                                            : err.find(made->name) != std::string::npos;
            EXPECT_TRUE(ended || named) << err;
            if (made->secret) {
                EXPECT_EQ(err.find(made->name), std::string::npos) << err;
            }
        };

        for (size_t k = 0; k < happy.size(); k++) {
            for (bool failing : {false, true}) {
                const std::string way = (failing ? "request " : "a stop at request ") + std::to_string(k) + " (" +
                                        happy[k].req.Method + " " + happy[k].req.Path + (failing ? ") failing" : ")");
                stopAt.reset();
                failAt.reset();
                (failing ? failAt : stopAt) = k;
                script(l);
                t.clear();
                test::runStoppable(t, l.args, stop.get_token());
                // Whatever was made before the way out came.
                if (k > made->maker) endedOrNamed(way);
            }
        }

        // The output closed after its first line.
        {
#ifndef _WIN32
            struct HeldPipeSignal {
                struct sigaction old {};
                HeldPipeSignal() {
                    struct sigaction ign {};
                    ign.sa_handler = SIG_IGN;
                    ::sigaction(SIGPIPE, &ign, &old);
                }
                ~HeldPipeSignal() { ::sigaction(SIGPIPE, &old, nullptr); }
            } held;
#endif
            stopAt.reset();
            failAt.reset();
            script(l);
            t.clear();
            std::stop_source never;
            FirstLineOutput out(never.get_token());
            t.app->Out = out.w.get();
            t.app->watchOutput(*out.w);
            t.app->PipeSignalEnds = true;
            const int code = t.run(l.args);
            t.app->Out = &t.out;
            out.w.reset();
            endedOrNamed("the output closed after its first line");
            // A closed output is no interrupt of the remote program.
            EXPECT_EQ(t.errText().find("Interrupted"), std::string::npos) << t.errText();
            // A line that writes as it goes meets the closed pipe while its sandbox runs.
            if (l.streams) {
                EXPECT_TRUE(t.app->outputClosed());
            }
            if (t.app->endsByPipeSignal()) {
                // It ends as a program in a pipeline ends: by the signal, with nothing said.
                EXPECT_EQ(code, 128 + 13);
                EXPECT_EQ(t.errText().find("Error:"), std::string::npos) << t.errText();
            }
        }
    }
    EXPECT_EQ(found, (std::set<std::string>{"sandbox run", "sandbox run -o json", "models upload", "images push", "org import",
                                             "login --with-password"}));
}

// The program itself, its output a pipe whose reader goes after the first line, as in
// `zelk sandbox run … | head -n1`: the throw-away sandbox is removed before the program ends, by
// the pipe signal as programs in a pipeline end, with nothing more said.
TEST_F(MadeOnServerTest, TheProgramRemovesItsSandboxBeforeThePipeSignalEndsIt) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no pipe signal; the in-process runs above cover its closed pipe";
#else
    // Running at once: the program polls at its own pace.
    const std::vector<std::string> args = {"sandbox", "run", "--code", "print(1)", "--lang", "python"};
    script({"sandbox run", {}, args, [this] { scriptSandboxRun(true, false); }});
    auto r = test::runWithClosedStreams(args,
                                        {{"ZELK_CONFIG", cfgPath}, {"ZELK_API_URL", api.URL()}, {"ZELK_TOKEN", "tok"}},
                                        {}, "", 20s, false, true);
    EXPECT_EQ(r.signal, SIGPIPE) << r.err;
    EXPECT_EQ(r.out.substr(0, 2), "1\n");
    EXPECT_EQ(api.Count("DELETE", "/sandboxes/sbx-made-42"), 1);
    EXPECT_EQ(r.err, "Sandbox sbx-made-42 running: - in -\nRemoved sandbox sbx-made-42.\n");
#endif
}

// Each interactive session, its output closed after the first line (the pipe signal ignored)
// while the command there still writes: an exec gets the kill Ctrl+C sends, a terminal (whose
// protocol has no kill) the close that ends its shell. No interrupt is reported.
TEST_F(MadeOnServerTest, EveryInteractiveSessionEndsTheRemoteSideWhenItsOutputCloses) {
#ifdef _WIN32
    GTEST_SKIP() << "the test WebSocket server runs on Linux only";
#else
    struct Session {
        const char* name;
        std::vector<const char*> sources;
        std::vector<std::string> args;
        bool terminal;  // the terminal protocol: its output frames, and no kill
        bool tty;       // standard input a terminal
    };
    const Session sessions[] = {
        {"sandbox exec --ws", {"src/cmd/sandbox/exec.cpp"}, {"sandbox", "exec", "--ws", "sb1", "--", "yes"}, false, false},
        {"sandbox exec -t", {"src/cmd/sandbox/sandbox_tty.cpp"}, {"sandbox", "exec", "-t", "sb1", "--", "yes"}, false, true},
        {"sandbox terminal", {"src/cmd/sandbox/sandbox_console.cpp"}, {"sandbox", "terminal", "sb1"}, true, false},
    };
    struct sigaction ign {}, old {};
    ign.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ign, &old);
    for (const auto& s : sessions) {
        SCOPED_TRACE(s.name);
        std::mutex seenMu;
        std::vector<std::string> seen;  // the client's text messages, then "close" for its close
        test::WSServer srv([&](test::WSPeer& p) {
            p.readRequest();
            p.accept();
            auto output = [&](const std::string& text) {
                p.send(1, s.terminal ? Json{{"output", util::base64Encode(text)}}.dump()
                                     : Json{{"type", "stdout"}, {"data", util::base64Encode(text)}}.dump());
            };
            p.send(1, s.terminal ? R"({"connected":true,"pod":"p"})" : (s.tty ? R"({"type":"start","tty":true})" : R"({"type":"start"})"));
            output("1\n");
            // More, as a running command writes it, until the client ends the session.
            std::atomic<bool> ended{false};
            std::thread more([&] {
                // The client may close the socket between two of these: a write that fails ends them.
                try {
                    while (!ended.load()) {
                        output("more\n");
                        std::this_thread::sleep_for(5ms);
                    }
                } catch (const std::exception&) {
                }
            });
            while (auto f = p.readFrame()) {
                std::lock_guard g(seenMu);
                if (f->Opcode == 8) {
                    seen.push_back("close");
                    break;
                }
                if (f->Opcode == 1 && !s.terminal) seen.push_back(Json::parse(f->Payload).value("type", ""));
            }
            ended = true;
            more.join();
        });
        api.Reset();
        api.On("POST", "/sandboxes/sb1/exec/ws",
               Reply::json(200, R"({"data":{"url":")" + srv.URL("/ws/sandbox-exec?token=t1") + R"(","exec_id":"e1"}})"));
        api.On("POST", "/sandboxes/sb1/terminal",
               Reply::json(200, R"({"data":{"session_id":"s1","url":")" + srv.URL("/ws/shell?token=s1") + R"("}})"));
        std::unique_ptr<test::Pty> pty;
        if (s.tty) {
            if (!test::havePseudoTerminals()) continue;
            pty = std::make_unique<test::Pty>();
            t.app->InFD = pty->terminal();
            t.terminal = true;
        }
        t.clear();
        std::stop_source never;
        FirstLineOutput out(never.get_token());
        t.app->Out = out.w.get();
        t.app->watchOutput(*out.w);
        const int code = t.run(s.args);
        t.app->Out = &t.out;
        out.w.reset();
        t.terminal = false;
        t.app->InFD = -1;
        EXPECT_NE(code, 0);
        srv.reset();
        std::lock_guard g(seenMu);
        if (s.terminal) {
            EXPECT_EQ(seen, std::vector<std::string>{"close"});
        } else {
            EXPECT_NE(std::find(seen.begin(), seen.end(), "kill"), seen.end()) << testing::PrintToString(seen);
        }
        EXPECT_EQ(t.errText().find("Interrupted"), std::string::npos) << t.errText();
    }
    ::sigaction(SIGPIPE, &old, nullptr);
#endif
}
