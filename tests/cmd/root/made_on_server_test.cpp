// What a command makes on the server for its own use it removes or finishes on every way out,
// or names what it leaves: its output closed after the first line, a stop (Ctrl+C, SIGTERM,
// SIGHUP) at each of its requests, and each of its requests failing.
//
// The commands are found by their own runs: a command line of the table is such a command when
// its run, with every request answered well, makes something (a POST whose answer names an id or
// a token) that a later request of the same run ends (a DELETE, or a complete, abort or logout
// of it: its path holds the id, or it is sent with the token). Only those are tried further, so
// a line that makes something and keeps it (a sandbox of `--keep`, a token) is looked at and
// passed over. Every command source that ends or leaves something under a context of its own is
// named here by its path (cmake/made_on_server.cmake fails the suite otherwise).
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <set>

#ifndef _WIN32
#include <signal.h>
#endif

#include "support/command_test.hpp"
#include "support/fake_api.hpp"
#include "support/fake_model_receiver.hpp"
#include "support/fake_org_receiver.hpp"
#include "support/fake_receiver.hpp"
#include "support/pty.hpp"
#include "support/run_stoppable.hpp"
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
        const char* source;  // the command's source
        std::vector<std::string> args;
        std::function<void()> script;  // the answers of a run where everything goes well
        bool streams = false;          // writes its output while what it made is in use
    };

    std::vector<Line> lines() {
        const std::string sandbox = R"({"data":{"id":"sbx-made-42","status":"running"}})";
        auto sandboxRun = [this, sandbox](bool stream) {
            api.On("POST", "/sandboxes", Reply::json(201, sandbox));
            api.On("DELETE", "/sandboxes/sbx-made-42", Reply::json(204, ""));
            if (stream) {
                // The first line, then more after the reader has had time to go.
                api.On("POST", "/sandboxes/sbx-made-42/run",
                       Reply::pieces({{ev("stdout", R"({"data":"1\n"})")},
                                      {ev("stdout", R"({"data":"more\n"})"), 20ms, 50},
                                      {ev("exit", R"({"exit_code":0,"duration_ms":5})")}}));
            } else {
                api.On("POST", "/sandboxes/sbx-made-42/run",
                       Reply::json(200, R"({"data":{"exit_code":0,"stdout":"1\n2\n"}})"));
            }
        };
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
        return {
            {"sandbox run", "src/cmd/sandbox/run.cpp", {"sandbox", "run", "--code", "print(1)", "--lang", "python"}, [=] { sandboxRun(true); }, true},
            {"sandbox run -o json", "src/cmd/sandbox/run.cpp", {"sandbox", "run", "-o", "json", "--code", "print(1)"}, [=] { sandboxRun(false); }},
            {"sandbox run --keep", "src/cmd/sandbox/run.cpp", {"sandbox", "run", "--keep", "--code", "print(1)"}, [=] { sandboxRun(true); }},
            {"sandbox create", "src/cmd/sandbox/create.cpp", {"sandbox", "create", "-q"}, [=] { sandboxRun(true); }},
            {"models upload", "src/cmd/models/upload.cpp", {"models", "upload", folder.path(), "--model", "emb", "--region", "eu-1"}, modelUpload},
            {"images push", "src/cmd/images/push.cpp", {"images", "push", files.file("q.wasm"), "--region", "eu-1"}, imagePush},
            {"org import", "src/cmd/org/import.cpp", {"org", "import", files.file("acme.zelkpkg"), "--plan-only"}, orgImport},
            {"login --with-password", "src/cmd/login.cpp",
             {"login", api.URL(), "--with-password", "--username", "alice", "--password-stdin", "--token-name", "ci"},
             passwordLogin},
        };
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
        if (!made) continue;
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
    script(lines()[0]);
    auto r = test::runWithClosedStreams({"sandbox", "run", "--code", "print(1)", "--lang", "python"},
                                        {{"ZELK_CONFIG", cfgPath}, {"ZELK_API_URL", api.URL()}, {"ZELK_TOKEN", "tok"}},
                                        {}, "", 20s, false, true);
    EXPECT_EQ(r.signal, SIGPIPE) << r.err;
    EXPECT_EQ(r.out.substr(0, 2), "1\n");
    EXPECT_EQ(api.Count("DELETE", "/sandboxes/sbx-made-42"), 1);
    EXPECT_EQ(r.err, "Sandbox sbx-made-42 running: - in -\nRemoved sandbox sbx-made-42.\n");
#endif
}
