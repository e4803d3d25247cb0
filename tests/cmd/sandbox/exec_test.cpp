// `sandbox exec` on its four transports, `sandbox terminal` and `shell`, against the fake API
// and a real WebSocket server on loopback.
#include <atomic>
#include <chrono>
#include <csignal>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#endif

#include "api/sandbox/sandbox_exec_ws.hpp"
#include "support/command_test.hpp"
#include "support/pty.hpp"
#include "support/run_stoppable.hpp"
#include "support/ws_server.hpp"
#include "util/base64.hpp"
#include "util/fileio.hpp"
#include "util/json.hpp"

namespace zelk {
namespace {

#ifdef _WIN32
// GTEST_SKIP returns from the function it stands in, so the macro has to be used in the test body
// itself and before the server is built. In a helper it would leave just the helper, and the test
// would go on.
#define ZELK_NEEDS_WS_SERVER() GTEST_SKIP() << "the test WebSocket server runs on Linux only"
#else
#define ZELK_NEEDS_WS_SERVER()
#endif

using test::Reply;
using test::WSPeer;
using test::WSServer;

Json msg(const std::string& text) { return Json::parse(text); }
// Builds an output frame as the exec server sends it. The bytes travel as base64 because a JSON
// string cannot carry arbitrary ones: out("stdout", "hi\n") has the data "aGkK".
std::string out(const std::string& type, const std::string& bytes) {
    return Json{{"type", type}, {"data", util::base64Encode(bytes)}}.dump();
}

// The client's messages as the server saw them, in order.
struct Seen {
    // Guards msgs: the server's callback adds to it while the client runs in the test body, and
    // both sides read it.
    std::mutex mu;
    std::vector<Json> msgs;
    void add(const std::string& t) {
        std::lock_guard lk(mu);
        msgs.push_back(Json::parse(t));
    }
    // Hands out a copy made under the lock, so a caller can loop over it while the server's
    // callback goes on adding.
    std::vector<Json> all() {
        std::lock_guard lk(mu);
        return msgs;
    }
    // Takes no lock of its own, since all() does: locking the same std::mutex twice on one thread
    // is undefined and in practice hangs. A message without a "type" counts as "", so the
    // positions still match those in msgs.
    std::vector<std::string> types() {
        std::vector<std::string> ts;
        for (const auto& m : all()) ts.push_back(m.value("type", ""));
        return ts;
    }
};

class SandboxExecTest : public test::LoggedInTest {
protected:
    // The exec session points at the server.
    void session(const WSServer& srv, const std::string& path = "/sandboxes/sb1/exec/ws") {
        // The address holds the port of this one server, so a test that builds a server per case
        // has to call this again after api.Reset(). The token in the query is what the server
        // later sees in its request line.
        api.On("POST", path,
               Reply::json(200, R"({"data":{"url":")" + srv.URL("/ws/sandbox-exec?token=t1") +
                                    R"(","exec_id":"e1","expires_in":60}})"));
    }
    // Looks at the first matching request and ignores later ones, so a test that runs the client
    // twice on one path resets the API in between. With no request the result is a null Json,
    // which makes the comparison fail instead of reading past the end.
    Json body(const std::string& method, const std::string& path) {
        auto rs = api.Requests(method, path);
        return rs.empty() ? Json() : Json::parse(rs[0].Body);
    }
};

struct UsageCase {
    std::vector<std::string> args;
    std::string msg;
};

TEST_F(SandboxExecTest, UsageErrorsBeforeAnyRequest) {
    const std::vector<UsageCase> cases = {
        {{"sandbox", "exec", "sb1"}, "give the sandbox id and the command (zelk sandbox exec ID -- CMD)"},
        {{"sandbox", "exec", "sb1", "--"}, "give the sandbox id and the command (zelk sandbox exec ID -- CMD)"},
        {{"sandbox", "exec", "-t", "--ws=false", "sb1", "sh"},
         "-t runs over the exec WebSocket: it does not combine with --ws=false"},
        {{"sandbox", "exec", "-t", "-o", "yaml", "sb1", "sh"}, "-t streams to the terminal: it does not combine with -o yaml"},
        {{"sandbox", "exec", "-e", "NOVALUE", "sb1", "sh"}, "--env \"NOVALUE\" is not KEY=VALUE"},
    };
    for (const auto& c : cases) {
        t.clear();
        EXPECT_EQ(t.run(c.args), 2) << c.msg;
        EXPECT_NE(t.errText().find(c.msg), std::string::npos) << t.errText();
    }
    // The API is not reset between the cases, so this one check covers the whole loop: an argument
    // error has to be found before the client asks the server for anything.
    EXPECT_TRUE(api.Requests().empty());
}

TEST_F(SandboxExecTest, EventStreamAndOneShotBodies) {
    // Without -o the client asks for a stream and gets events. The exit event's code 4 becomes the
    // exit status of the run, and the stdout event's data is written as it stands.
    api.On("POST", "/sandboxes/sb1/exec",
           Reply::pieces({{"event: stdout\ndata: {\"data\":\"hi\\n\"}\n\nevent: exit\ndata: {\"exit_code\":4}\n\n"}}));
    // A flag after the id belongs to the command; "--" right after the id is dropped.
    EXPECT_EQ(t.run({"sandbox", "exec", "--timeout", "1500ms", "sb1", "-i", "cat"}), 4);
    // The -i is in the command and not taken as a flag, so no input field is sent. The 1500 ms go
    // out as 2, since the field holds whole seconds. Two arguments are sent as an array, whereas
    // the single "wc -c" below goes as a string.
    EXPECT_EQ(body("POST", "/sandboxes/sb1/exec"), msg(R"({"cmd":["-i","cat"],"timeout":2,"stream":true})"));
    EXPECT_EQ(t.outText(), "hi\n");

    api.Reset();
    api.On("POST", "/sandboxes/sb1/exec", Reply::json(200, R"({"data":{"exit_code":3,"stdout":"x"}})"));
    t.clear();
    t.setInput("piped");
    // With -o json the body has no "stream" and the answer is one JSON object, whose exit_code 3
    // still becomes the exit status. The piped input goes along inside the request: "cGlwZWQ=" is
    // "piped" in base64.
    EXPECT_EQ(t.run({"sandbox", "exec", "-i", "-o", "json", "sb1", "--", "wc -c"}), 3);
    EXPECT_EQ(body("POST", "/sandboxes/sb1/exec"), msg(R"({"cmd":"wc -c","stdin_base64":"cGlwZWQ="})"));
    EXPECT_EQ(msg(t.outText())["stdout"], "x");
}

// Data lines without the blank line that ends their event stop at the cap, as one long line
// does, instead of piling up; the output that came before stays written.
TEST_F(SandboxExecTest, EventDataPastTheCapEndsTheStream) {
    // Each line stays well under the cap by itself. It is the sum within one event that counts: 17
    // lines of 1 MiB pass the 16 MiB, so a limit on the line length alone would not stop them.
    std::string mib = "data: " + std::string(1 << 20, 'x') + "\n";
    std::string lines;
    for (int i = 0; i < 17; i++) lines += mib;
    // The first piece ends one event and opens the next, the second piles up its data lines, and
    // the third would close it and report exit 0. The expected status 1 shows that the client gave
    // up before it took that exit.
    api.On("POST", "/sandboxes/sb1/exec",
           Reply::pieces({{"event: stdout\ndata: {\"data\":\"hi\\n\"}\n\nevent: stdout\n"}, {lines},
                          {"\nevent: exit\ndata: {\"exit_code\":0}\n\n"}}));
    EXPECT_EQ(t.run({"sandbox", "exec", "--ws=false", "sb1", "--", "yes"}), 1);
    EXPECT_EQ(t.outText(), "hi\n");
    EXPECT_EQ(t.errText(), "Error: event stream: an event's data is longer than 16 MiB\n");
}

// An event the reader refuses (too deep, a number out of range) follows its event's rule: a
// bad start is passed over, exit and result events fail as their decoding, an error event is
// still the server's error.
TEST_F(SandboxExecTest, MalformedEventsFollowTheirEventsRule) {
    // 20,000 levels are twice the 10,000 that the expected messages name as the reader's limit.
    // The brackets are balanced, so depth is the one reason to refuse the text.
    const std::string deep = std::string(20000, '[') + std::string(20000, ']');
    auto ev = [](const std::string& name, const std::string& data) { return "event: " + name + "\ndata: " + data + "\n\n"; };
    const std::string exit0 = ev("exit", R"({"exit_code":0})");
    struct Case {
        const char* name;
        std::string body;
        int code;
        std::string err;
    };
    // An error event without a usable integer status counts as 502 and ends with 8, while a
    // readable 429 ends with 1. The string "429" is not taken as a status. In "deep result" the
    // exit 0 has already arrived, yet the broken result after it still turns the run into a
    // failure. The duration -9223372036854775809 is one below the smallest 64-bit integer.
    const Case cases[] = {
        {"deep start", ev("start", deep) + exit0, 0, ""},
        {"exit code past the integers", ev("exit", R"({"exit_code":1e30})"), 1,
         "Error: decode exit event: field exit_code: 1e+30 does not fit a 64-bit integer\n"},
        {"duration past the integers", ev("exit", R"({"exit_code":0,"duration_ms":-9223372036854775809})"), 1,
         "Error: decode exit event: field duration_ms: -9223372036854775809 does not fit a 64-bit integer\n"},
        {"deep exit", ev("exit", deep), 1, "Error: decode exit event: the JSON text is nested deeper than 10000 levels\n"},
        {"deep result", exit0 + ev("result", deep), 1,
         "Error: decode result event: the JSON text is nested deeper than 10000 levels\n"},
        {"deep error", ev("error", deep), 8, "Error: POST /sandboxes/sb1/exec: 502 Bad Gateway\n"},
        // An error event is read as an error answer: what lies beside its members is only checked.
        {"error with deep details", ev("error", R"({"message":"quota exceeded","details":)" + deep + "}"), 8,
         "Error: POST /sandboxes/sb1/exec: 502 quota exceeded\n"},
        {"error with a number past the doubles beside it",
         ev("error", R"({"details":{"limit":1e400},"message":"quota exceeded","reason":"cpu","status":429})"), 1,
         "Error: POST /sandboxes/sb1/exec: 429 quota exceeded (cpu)\n"},
        {"error whose members have other types", ev("error", R"({"message":["m"],"reason":{"r":1},"status":"429"})"), 8,
         "Error: POST /sandboxes/sb1/exec: 502 Bad Gateway\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        api.Reset();
        api.On("POST", "/sandboxes/sb1/exec", Reply::pieces({{c.body}}));
        t.clear();
        EXPECT_EQ(t.run({"sandbox", "exec", "--ws=false", "sb1", "--", "true"}), c.code);
        // The whole text is compared, not a part of it, so "deep start" also proves that a
        // passed-over event leaves no warning behind.
        EXPECT_EQ(t.errText(), c.err);
    }
}

TEST_F(SandboxExecTest, DebugTraceKeepsStandardInputOut) {
    api.On("POST", "/sandboxes/sb1/exec", Reply::json(200, R"({"data":{"exit_code":0}})"));
    t.setInput("my secret");
    EXPECT_EQ(t.run({"sandbox", "exec", "-i", "--debug", "-o", "json", "sb1", "cat"}), 0);
    // The input travels as base64, so the trace is searched for that form: looking for the plain
    // words would succeed even if the encoded input were printed. The first check makes sure that
    // the request body was traced at all.
    EXPECT_NE(t.errText().find(R"("stdin_base64":"[redacted]")"), std::string::npos) << t.errText();
    EXPECT_EQ(t.errText().find(util::base64Encode("my secret")), std::string::npos);
}

TEST_F(SandboxExecTest, WebSocketSendsStdinInPiecesWhileTheCommandRuns) {
    ZELK_NEEDS_WS_SERVER();
    Seen seen;
    // Carries the handshake's details from the server's callback to the test body, which reads
    // them after the run. The bars keep an empty header visible as "||".
    std::promise<std::string> request;
    WSServer srv([&](WSPeer& p) {
        p.readRequest();
        request.set_value(p.RequestLine() + "|" + p.Header("Authorization") + "|" + p.Header("Origin"));
        p.accept();
        // Neither a text that is not JSON nor a start with an empty exec_id may end the session.
        // The same goes for the unknown type "mystery" further down: the run still has to reach
        // the exit code 3.
        p.send(1, "not json");
        p.send(1, R"({"type":"start","exec_id":""})");
        // The server holds back its output until stdin_close, so the client has to deliver its
        // input without waiting for an answer. The message is added before the check, which is why
        // back() has an element to look at.
        while (auto t = p.readText()) {
            seen.add(*t);
            if (seen.types().back() == "stdin_close") break;
        }
        p.send(1, R"({"type":"mystery"})");
        p.send(1, out("stdout", "got it\n"));
        p.send(1, out("stderr", "warn\n"));
        p.send(1, R"({"type":"exit","exit_code":3,"duration_ms":9})");
        // Waits for one more frame from the client, so the callback does not return right after
        // sending the exit.
        p.readFrame();
    });
    session(srv);
    t.setInput(std::string(70000, 'z'));
    EXPECT_EQ(t.run({"sandbox", "exec", "--ws", "-i", "sb1", "--", "cat"}), 3);
    // The Authorization part is empty: the login token stays out of the WebSocket request, and the
    // token in the URL identifies the session. The Origin is the API's address, not that of the
    // WebSocket server.
    EXPECT_EQ(request.get_future().get(), "GET /ws/sandbox-exec?token=t1 HTTP/1.1||" + api.URL());
    // The request that opens the session carries the command but no input, unlike the one-shot
    // body, because the input follows over the socket.
    EXPECT_EQ(body("POST", "/sandboxes/sb1/exec/ws"), msg(R"({"cmd":"cat"})"));
    std::vector<size_t> sizes;
    std::string joined;
    for (const auto& m : seen.all()) {
        if (m["type"] != "stdin") continue;
        std::string d = util::decodeBase64(m["data"].get<std::string>());
        sizes.push_back(d.size());
        joined += d;
    }
    // The input is cut into pieces of 32,768 bytes with the rest in a last one: 70,000 = 2 *
    // 32,768 + 4,464. The sizes are those after decoding; the base64 text in a frame is about a
    // third longer.
    EXPECT_EQ(sizes, (std::vector<size_t>{32768, 32768, 4464}));
    EXPECT_EQ(joined, std::string(70000, 'z'));
    EXPECT_EQ(seen.types().back(), "stdin_close");
    EXPECT_EQ(t.outText(), "got it\n");
    EXPECT_EQ(t.errText(), "warn\n");
}

TEST_F(SandboxExecTest, WebSocketCollectsUnderJSON) {
    ZELK_NEEDS_WS_SERVER();
    Seen seen;
    WSServer srv([&](WSPeer& p) {
        p.readRequest();
        p.accept();
        p.send(1, R"({"type":"start","exec_id":"e2"})");
        if (auto t = p.readText()) seen.add(*t);
        // These two bytes are not valid UTF-8, so they cannot stand in a JSON string. The result
        // then has an empty "stdout" and the exact bytes in "stdout_base64", where ff fe reads
        // "//4=".
        p.send(1, out("stdout", "\xff\xfe"));
        p.send(1, R"({"type":"exit","exit_code":0,"duration_ms":7,"timed_out":false})");
        p.readFrame();
    });
    session(srv);
    EXPECT_EQ(t.run({"sandbox", "exec", "--ws", "-o", "json", "sb1", "--", "head", "-c2"}), 0);
    // Without -i the input is closed at once, and nothing else is sent.
    EXPECT_EQ(seen.types(), std::vector<std::string>{"stdin_close"});
    Json j = msg(t.outText());
    EXPECT_EQ(j["stdout"], "");
    EXPECT_EQ(j["stdout_base64"], "//4=");
    EXPECT_EQ(j["duration_ms"], 7);
}

// A way for a session to end, with what the client makes of it. The exec and the terminal tests
// share the type, but their servers call the step at different points: the exec one after the
// start frame and the client's first message, the terminal one right after the handshake.
struct EndCase {
    const char* name;
    std::function<void(WSPeer&)> after;  // what the server does once the command started
    int code;
    // A part of the expected error text. Empty means that nothing at all may be printed to the
    // error output.
    std::string err;
};

TEST_F(SandboxExecTest, HowTheSessionEnds) {
    ZELK_NEEDS_WS_SERVER();
    // The first argument of send is the WebSocket opcode: 1 is text and 8 is close. A close
    // payload begins with its code in two bytes, high byte first, so 03 e8 is 1000, a normal
    // closure. For an exec even that is a failure, since without an exit frame the command's
    // status is unknown.
    const std::vector<EndCase> cases = {
        {"error frame", [](WSPeer& p) { p.send(1, R"({"type":"error","message":"sandbox is paused"})"); }, 8,
         "sandbox is paused"},
        {"error frame beside a deep member",
         [](WSPeer& p) {
             p.send(1, R"({"type":"error","message":"quota exceeded","details":)" + std::string(20000, '[') +
                           std::string(20000, ']') + "}");
             p.send(8, std::string("\x03\xe8", 2));  // a frame passed over would end as "closed early"
         },
         8, "quota exceeded"},
        {"closed early", [](WSPeer& p) { p.send(8, std::string("\x03\xe8", 2)); }, 1,
         "/sandboxes/sb1/exec/ws: the WebSocket closed before the command exited"},
        {"bad output", [](WSPeer& p) { p.send(1, R"({"type":"stdout","data":"%%"})"); }, 8,
         "stdout frame is not base64"},
        // A status the system would cut to its low 8 bits, 0, exits 1.
        {"exit 256", [](WSPeer& p) { p.send(1, R"({"type":"exit","exit_code":256})"); }, 1, ""},
        {"exit 2^32", [](WSPeer& p) { p.send(1, R"({"type":"exit","exit_code":4294967296})"); }, 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        t.clear();
        WSServer srv([&](WSPeer& p) {
            p.readRequest();
            p.accept();
            p.send(1, R"({"type":"start"})");
            // Reads the stdin_close that a run without -i sends, so the case's step comes once the
            // client has finished its input.
            p.readText();
            c.after(p);
            p.readFrame();
        });
        // Drops the answer of the previous case, which still names the address of a server that is
        // gone by now.
        api.Reset();
        session(srv);
        EXPECT_EQ(t.run({"sandbox", "exec", "--ws", "sb1", "true"}), c.code);
        if (c.err.empty()) {
            EXPECT_EQ(t.errText(), "");
        } else {
            EXPECT_NE(t.errText().find(c.err), std::string::npos) << t.errText();
        }
    }
}

TEST_F(SandboxExecTest, InterruptSendsKillAndEndsWith130) {
    ZELK_NEEDS_WS_SERVER();
    for (bool exits : {true, false}) {
        SCOPED_TRACE(exits ? "exit within the grace" : "no exit: cut after the grace");
        t.clear();
        Seen seen;
        std::stop_source ctrlC;
        std::promise<bool> closed;
        // Taken in the server's callback just before the stop request, so the time to the end of
        // the run leaves out the start-up and the handshake.
        std::chrono::steady_clock::time_point pressed;
        WSServer srv([&](WSPeer& p) {
            p.readRequest();
            p.accept();
            p.send(1, R"({"type":"start"})");
            if (auto t = p.readText()) seen.add(*t);  // stdin_close
            pressed = std::chrono::steady_clock::now();
            // The stop comes after the client's first message, when the command is known to be
            // running. An earlier one would interrupt the set-up, and there would be no command to
            // kill.
            ctrlC.request_stop();
            if (auto t = p.readText()) seen.add(*t);  // kill
            if (exits) p.send(1, R"({"type":"exit","exit_code":137,"killed":true})");
            auto f = p.readFrame();
            // Tells whether the client's last frame is a close frame, as a WebSocket should end,
            // and not a connection that just drops.
            closed.set_value(f && f->Opcode == 8);
        });
        api.Reset();
        session(srv);
        auto start = std::chrono::steady_clock::now();
        // The result is 130 in both rounds. The 137 that the server reports for the killed command
        // does not replace it, because the interrupt decides the status.
        EXPECT_EQ(test::runStoppable(t, {"sandbox", "exec", "--ws", "sb1", "sleep 100"}, ctrlC.get_token()), 130);
        const auto ended = std::chrono::steady_clock::now();
        auto took = ended - start;
        EXPECT_EQ(seen.types(), (std::vector<std::string>{"stdin_close", "kill"}));
        EXPECT_EQ(t.errText(), "Interrupted; the command was stopped.\n");
        // Waiting here for the callback's result also orders its write of "pressed" before the
        // read below.
        EXPECT_TRUE(closed.get_future().get());
        if (exits) {
            // Ended by the exit, not at the end of the grace.
            EXPECT_LT(ended - pressed, api::kExecKillGrace);
        } else {
            // Measured from before the run, so it includes the time up to the interrupt. It is a
            // lower bound: a client that cut the connection right after its kill would end far
            // sooner.
            EXPECT_GE(took, std::chrono::milliseconds(2900));
        }
    }
}

// An output that fails while the command runs (its reader gone after the first line, with the
// pipe signal ignored, or a full device) leaves the exec with the command still running there:
// it gets the kill Ctrl+C sends, and no interrupt is reported.
TEST_F(SandboxExecTest, AFailedOutputSendsTheKillCtrlCSends) {
    ZELK_NEEDS_WS_SERVER();
#ifndef _WIN32
    // The default action of SIGPIPE would end the whole test program at the first write to the
    // closed pipe. Ignored, the write returns an error that the client can act on. The old action
    // is kept and put back after the loop, so later tests are not affected.
    struct sigaction ign {}, old {};
    ign.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ign, &old);
    for (bool pipe : {true, false}) {
        SCOPED_TRACE(pipe ? "a pipe closed after the first line" : "a full device");
        t.clear();
        Seen seen;
        WSServer srv([&](WSPeer& p) {
            p.readRequest();
            p.accept();
            p.send(1, R"({"type":"start"})");
            if (auto m = p.readText()) seen.add(*m);  // stdin_close
            p.send(1, out("stdout", "hi\n"));
            // More output, as a running command writes it, until the client has had its say.
            std::atomic<bool> heard{false};
            // The first line may still be written without trouble, and a closed pipe shows itself
            // on a later write. That is why output keeps coming, from a thread of its own, while
            // the callback waits for the client's next message.
            std::thread more([&] {
                // The client may close the socket between two of these: a write that fails ends them.
                try {
                    // The loop stands inside a try because an exception that leaves a
                    // std::thread's function ends the program through std::terminate.
                    while (!heard.load()) {
                        p.send(1, out("stdout", "more\n"));
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    }
                } catch (const std::exception&) {
                }
            });
            if (auto m = p.readText()) seen.add(*m);  // kill
            // Has to come before the join: the thread loops until it sees this flag, and the join
            // would otherwise wait for as long as its writes succeed.
            heard = true;
            more.join();
            p.readFrame();
        });
        api.Reset();
        session(srv);
        test::TempDir dir;
        std::optional<test::OutputPipe> reader;
        std::unique_ptr<util::FileWriter> w;
        // Nobody requests a stop on this source, so the writer's end can come from the failing
        // output but not from an interrupt.
        std::stop_source never;
        if (pipe) {
            reader.emplace(dir.path(), test::OutputPipe::Reader::FirstLine);
            w = std::make_unique<util::FileWriter>(reader->path(), never.get_token());
        } else {
            // On Linux a write to /dev/full fails with "no space left on device", which gives a
            // full disk without filling one.
            w = std::make_unique<util::FileWriter>("/dev/full", never.get_token());
        }
        t.app->Out = w.get();
        t.app->watchOutput(*w);
        EXPECT_EQ(t.run({"sandbox", "exec", "--ws", "sb1", "yes"}), 1);
        // The app holds a plain pointer to the writer, so it gets its usual output back before
        // w.reset() destroys the object.
        t.app->Out = &t.out;
        w.reset();
        EXPECT_EQ(seen.types(), (std::vector<std::string>{"stdin_close", "kill"}));
        EXPECT_EQ(t.errText().find("Interrupted"), std::string::npos) << t.errText();
        EXPECT_NE(t.errText().find("write output: "), std::string::npos) << t.errText();
    }
    ::sigaction(SIGPIPE, &old, nullptr);
#endif
}

TEST_F(SandboxExecTest, RemoteStatusesTheSystemWouldCutToZeroExitOne) {
    // The process keeps only the low 8 bits of its exit code: 256 and 2^32 would read as
    // success (the WebSocket's are among the session ends below).
    for (const std::string status : {"256", "4294967296"}) {
        SCOPED_TRACE(status);
        api.Reset();
        t.clear();
        api.On("POST", "/sandboxes/sb1/exec", Reply::pieces({{"event: exit\ndata: {\"exit_code\":" + status + "}\n\n"}}));
        EXPECT_EQ(t.run({"sandbox", "exec", "sb1", "false"}), 1);
        EXPECT_EQ(t.errText(), "");
    }
}

// Peers that stop reading, answer nothing or send what is not UTF-8: Ctrl+C still ends every
// session (an exec after its kill and grace, a terminal at once), and nothing is lost.
struct HostileCase {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    // Plays the server's side. It must return once over() says true, because the peers here wait
    // for nothing else before they leave.
    std::function<void(WSPeer&, const std::function<bool()>& over)> peer;
    // How long the run may last before Ctrl+C is sent; a run that ends sooner gets none. The last
    // case sets it to the hang limit, because it has to end by itself.
    Duration ctrlCAfter;
    int code;
    // Both texts are compared in full, unlike the part that an EndCase looks for.
    std::string out, err;
};

TEST_F(SandboxExecTest, HostilePeersCannotHoldASessionAfterCtrlC) {
    ZELK_NEEDS_WS_SERVER();
    using std::chrono::milliseconds;
    using std::chrono::seconds;
    // Only a hang fails on time: a session that ends does so by Ctrl+C or by its own end, which
    // the exit code tells apart.
    const Duration hangLimit = seconds(60);
    // 32 MiB are far more than the socket buffers usually hold, so a client that writes to a peer
    // which has stopped reading gets stuck in its send. The interrupt has to reach it there.
    const std::string bigInput(32 << 20, 'z');
    const std::string megabyte(1 << 20, 'p');
    auto idle = [](const std::function<bool()>& over) {
        while (!over()) std::this_thread::sleep_for(milliseconds(10));
    };
    // Pings of 1 MB while reading nothing: the client's pongs fill the connection and block.
    auto pings = [&](WSPeer& p, const std::function<bool()>& over) {
        // Opcode 9 is a ping, which a WebSocket endpoint answers with a pong of the same payload.
        // The count bounds the flood at 256 MiB, and over() is checked before each ping so that
        // the peer can stop early.
        for (int i = 0; i < 256 && !over(); i++) p.send(9, megabyte);
        idle(over);
    };
    auto started = [&](const char* first, bool thenPings) {
        // first and thenPings are copied because they are parameters of the outer lambda and gone
        // once it returns. The references reach pings and idle, which live until the end of the
        // test.
        return [&, first, thenPings](WSPeer& p, const std::function<bool()>& over) {
            p.readRequest();
            p.accept();
            p.send(1, first);
            if (thenPings) return pings(p, over);
            idle(over);
        };
    };
    const std::string interrupted = "Interrupted; the command was stopped.\n";
    const std::string connected = "Connected to web-1. Leave with exit or Ctrl+D.\n";
    const char* start = R"({"type":"start"})";
    const char* hello = R"({"connected":true,"pod":"web-1"})";
    // An interrupted exec ends with 130 and says that the command was stopped, even if the
    // handshake was not answered yet. An interrupted terminal session ends with 0 and prints no
    // more than its greeting. In the last case the invalid bytes sit beside the fields that
    // matter: "aGk=" still gives "hi" and the exit code is still 3.
    const std::vector<HostileCase> cases = {
        {"exec input to a peer that stops reading", {"sandbox", "exec", "--ws", "-i", "sb1", "cat"}, bigInput,
         started(start, false), milliseconds(300), 130, "", interrupted},
        {"exec pings while not reading", {"sandbox", "exec", "--ws", "sb1", "sleep 100"}, "", started(start, true),
         milliseconds(300), 130, "", interrupted},
        {"terminal exec pings while not reading", {"sandbox", "exec", "-t", "sb1", "sh"}, "",
         started(R"({"type":"start","tty":true})", true), milliseconds(300), 130, "", interrupted},
        {"exec handshake never answered", {"sandbox", "exec", "--ws", "sb1", "true"}, "",
         [&](WSPeer& p, const std::function<bool()>& over) {
             p.readRequest();
             idle(over);
         },
         milliseconds(300), 130, "", interrupted},
        {"terminal input to a peer that stops reading", {"sandbox", "terminal", "sb1"}, bigInput,
         started(hello, false), milliseconds(300), 0, "", connected},
        {"terminal pings while not reading", {"sandbox", "terminal", "sb1"}, "", started(hello, true),
         milliseconds(300), 0, "", connected},
        {"messages that are not UTF-8", {"sandbox", "exec", "--ws", "sb1", "echo"}, "",
         [&](WSPeer& p, const std::function<bool()>& over) {
             p.readRequest();
             p.accept();
             p.send(1, "{\"type\":\"start\",\"exec_id\":\"e\xff\"}");
             p.send(1, "{\"type\":\"stdout\",\"data\":\"aGk=\",\"note\":\"caf\xe9\"}");
             p.send(1, "{\"type\":\"exit\",\"exit_code\":3,\"note\":\"\xc3\"}");
             idle(over);
         },
         hangLimit, 3, "hi", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        t.clear();
        api.Reset();
        // Declared before the server, so it outlives the callback that reads it.
        std::atomic<bool> over{false};
        WSServer srv([&](WSPeer& p) { c.peer(p, [&] { return over.load(); }); });
        // The cases use two commands, so both ways to open a session are answered and lead to the
        // same server.
        api.On("POST", "/sandboxes/sb1/exec/ws",
               Reply::json(200, R"({"data":{"url":")" + srv.URL("/ws/sandbox-exec?token=t1") + R"("}})"));
        api.On("POST", "/sandboxes/sb1/terminal",
               Reply::json(200, R"({"data":{"session_id":"s1","url":")" + srv.URL("/ws/shell?token=s1") + R"("}})"));
        t.setInput(c.input);
        std::stop_source ctrlC;
        auto begin = std::chrono::steady_clock::now();
        // Runs on a thread of its own so that the test can press Ctrl+C and watch the time. Until
        // run.get() returns, t belongs to that thread.
        auto run = std::async(std::launch::async, [&] { return test::runStoppable(t, c.args, ctrlC.get_token()); });
        if (run.wait_for(c.ctrlCAfter) != std::future_status::ready) ctrlC.request_stop();
        // Bounded even when the session hangs: the connection is then reset under it.
        if (run.wait_for(hangLimit - (std::chrono::steady_clock::now() - begin)) != std::future_status::ready) {
            ADD_FAILURE() << "still running " << std::chrono::duration_cast<seconds>(hangLimit).count()
                          << " s after its start";
            srv.reset();
        }
        // Lets the idle peer leave its loop; without this the callback would go on sleeping for
        // ever.
        over = true;
        EXPECT_EQ(run.get(), c.code);
        EXPECT_EQ(t.outText(), c.out);
        EXPECT_EQ(t.errText(), c.err);
    }
}

// ---- sandbox terminal and shell ----

class TerminalTest : public SandboxExecTest {
protected:
    // The counterpart of session() for `sandbox terminal`, which has its own endpoint and gets a
    // session_id where an exec gets an exec_id.
    void terminal(const WSServer& srv) {
        api.On("POST", "/sandboxes/sb1/terminal",
               Reply::json(200, R"({"data":{"session_id":"s1","url":")" + srv.URL("/ws/shell?token=s1") + R"("}})"));
    }
};

TEST_F(TerminalTest, PipedInputEndsWithCtrlD) {
    ZELK_NEEDS_WS_SERVER();
    std::promise<std::string> typed;
    WSServer srv([&](WSPeer& p) {
        p.readRequest();
        p.accept();
        // The status is shown with spaces for its underscores, as "waking the pod". The array
        // after it is valid JSON but not an object and is passed over. A pod name of blanks is
        // shown as "-".
        p.send(1, R"({"status":"waking_the_pod"})");
        p.send(1, "[1,2]");
        p.send(1, R"({"connected":true,"pod":" "})");
        std::string in;
        while (auto t = p.readText()) {
            in += util::decodeBase64(Json::parse(*t)["input"].get<std::string>());
            // 0x04 is Ctrl+D. The client adds it after the end of the piped input, so the remote
            // shell sees an end of input as if it had been typed. The input may come in several
            // messages, so the check is on the collected text.
            if (!in.empty() && in.back() == '\x04') break;
        }
        typed.set_value(in);
        p.send(1, Json{{"output", util::base64Encode("$ ls\r\n")}}.dump());
        p.send(8, std::string("\x03\xe8", 2));
        p.readFrame();
    });
    terminal(srv);
    t.setInput("ls\nexit\n");
    EXPECT_EQ(t.run({"sandbox", "terminal", "sb1"}), 0);
    EXPECT_EQ(typed.get_future().get(), "ls\nexit\n\x04");
    // 80 by 24 is what the client asks for when it has no console whose size it could read.
    EXPECT_EQ(body("POST", "/sandboxes/sb1/terminal"), msg(R"({"cols":80,"rows":24})"));
    EXPECT_EQ(t.outText(), "$ ls\r\n");
    EXPECT_EQ(t.errText(), "Terminal: waking the pod\u2026\nConnected to -. Leave with exit or Ctrl+D.\n");
}

TEST_F(TerminalTest, HowTheSessionEnds) {
    ZELK_NEEDS_WS_SERVER();
    // The close codes are two bytes, high byte first: 03 e9 is 1001 and 03 f3 is 1011. A terminal
    // session has no exit frame, so 1001 and a close without a code count as an ordinary end. Code
    // 1011 and a connection that drops without a close frame give 8.
    const std::vector<EndCase> cases = {
        {"close 1001", [](WSPeer& p) { p.send(8, std::string("\x03\xe9", 2)); }, 0, ""},
        {"close without code", [](WSPeer& p) { p.send(8, ""); }, 0, ""},
        {"close 1011", [](WSPeer& p) { p.send(8, std::string("\x03\xf3", 2)); }, 8,
         "the server closed the session with code 1011"},
        {"no close frame", [](WSPeer& p) { p.close(); }, 8, "the connection ended without a close frame"},
        {"error frame", [](WSPeer& p) { p.send(1, R"({"error":"pod is gone"})"); }, 1, "Error: terminal: pod is gone"},
        {"bad output", [](WSPeer& p) { p.send(1, R"({"output":"***"})"); }, 1, "terminal output is not base64"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        t.clear();
        WSServer srv([&](WSPeer& p) {
            p.readRequest();
            p.accept();
            c.after(p);
            p.readFrame();
        });
        api.Reset();
        terminal(srv);
        EXPECT_EQ(t.run({"sandbox", "terminal", "sb1", "-q"}), c.code);
        if (!c.err.empty()) {
            EXPECT_NE(t.errText().find(c.err), std::string::npos) << t.errText();
        } else {
            EXPECT_EQ(t.errText(), "");
        }
    }
}

TEST_F(TerminalTest, ShellSessionRecordAndNoLiveDeployment) {
    proj.set("shop");
    api.On("GET", "/projects", Reply::json(200, R"({"data":[{"id":"p1","name":"shop"}]})"));
    // Neither "failed" nor "superseded" is a live deployment, so the command ends with 4. The
    // count below shows that it did not fall back to the first entry of the list.
    api.On("GET", "/projects/p1/deployments",
           Reply::json(200, R"({"data":[{"id":"d2","status":"failed"},{"id":"d1","status":"superseded"}]})"));
    EXPECT_EQ(t.run({"shell"}), 4);
    EXPECT_NE(t.errText().find("live deployment of project \"shop\" not found"), std::string::npos) << t.errText();
    EXPECT_EQ(api.Count("POST", "/projects/p1/deployments/d2/exec"), 0);

    // An explicit deployment is used as given; the API's websocket_url is replaced.
    t.clear();
    // The blank is escaped differently by place: "d 1" becomes "d%201" in the path, while the
    // session id "a b" becomes "a+b" in the query.
    api.On("POST", "/projects/p1/deployments/d%201/exec",
           Reply::json(200, R"({"session_id":"a b","websocket_url":"wss://elsewhere/x"})"));
    EXPECT_EQ(t.run({"shell", "--deployment", "d 1", "-o", "json"}), 0);
    Json j = msg(t.outText());
    EXPECT_EQ(j["url"], "/ws/shell?token=a+b");
    // The address is built from the API's own host and port and the session id, so the host that
    // the answer names is not contacted. The scheme is ws because the fake API speaks plain HTTP.
    EXPECT_EQ(j["websocket_url"], "ws://127.0.0.1:" + std::to_string(api.Port()) + "/ws/shell?token=a+b");
    EXPECT_EQ(j["session_id"], "a b");
}

// ---- the console, on a real pseudo terminal ----

class ConsoleTest : public SandboxExecTest {
protected:
    std::unique_ptr<test::Pty> pty;
    void SetUp() override {
#ifdef _WIN32
        GTEST_SKIP() << "pseudo terminals are Linux only";
#endif
        // The input task's read of the terminal ends when the fixture hangs the terminal up.
        pty = std::make_unique<test::Pty>();
        // Wider than the 1,000 columns at which an exec caps its size, so the tests can tell the
        // capped size from the true one.
        pty->setSize(1200, 50);
        // Input and output are the same terminal, so the client finds a console on both sides, as
        // in an interactive session.
        t.app->InFD = pty->terminal();
        t.app->OutFD = pty->terminal();
        t.terminal = true;
    }
};

TEST_F(ConsoleTest, RawWhileRunningAndRestoredAfterAnErrorFrame) {
    std::string before = pty->mode();
    std::atomic<bool> rawDuring{false};
    Seen seen;
    WSServer srv([&](WSPeer& p) {
        p.readRequest();
        p.accept();
        // Read before the start frame goes out, so the client must have switched to raw mode
        // without waiting for that frame.
        rawDuring = pty->raw();
        p.send(1, R"({"type":"start","tty":true})");
        // Two window changes within one poll are seen as the last one, capped at 1,000.
        pty->setSize(1300, 60);
        pty->setSize(1400, 70);
        if (auto t = p.readText()) seen.add(*t);
        p.send(1, R"({"type":"error","message":"terminal lost"})");
        p.readFrame();
    });
    session(srv);
    EXPECT_EQ(t.run({"sandbox", "exec", "-it", "sb1", "sh"}), 8);
    EXPECT_TRUE(rawDuring.load());
    EXPECT_EQ(pty->mode(), before);
    // The opening request has the size from SetUp, 1200 by 50, with the columns capped at 1,000.
    // The later change to 1400 by 70 therefore differs in its rows alone.
    EXPECT_EQ(body("POST", "/sandboxes/sb1/exec/ws"), msg(R"({"cmd":"sh","tty":true,"cols":1000,"rows":50})"));
    // ASSERT rather than EXPECT, because the next check reads element 0 and an empty list must end
    // the test here.
    ASSERT_EQ(seen.all().size(), 1u);
    EXPECT_EQ(seen.all()[0], msg(R"({"type":"resize","cols":1000,"rows":70})"));
    EXPECT_NE(t.errText().find("terminal lost"), std::string::npos) << t.errText();
}

TEST_F(ConsoleTest, TerminateSignalEndsTheRunAndRestores) {
    std::string before = pty->mode();
    Seen seen;
    WSServer srv([&](WSPeer& p) {
        p.readRequest();
        p.accept();
        p.send(1, R"({"type":"start","tty":true})");
        // The signal goes to this very process. The client's handler has to be in place by now, or
        // the default action of SIGTERM would end the test program.
        std::raise(SIGTERM);
        if (auto t = p.readText()) seen.add(*t);
        // 143 is 128 + 15, the usual status of a process ended by SIGTERM. The run still ends with
        // 130, since it was the client that was interrupted.
        p.send(1, R"({"type":"exit","exit_code":143})");
        p.readFrame();
    });
    session(srv);
    EXPECT_EQ(t.run({"sandbox", "exec", "-it", "sb1", "sh"}), 130);
    EXPECT_EQ(seen.types(), std::vector<std::string>{"kill"});
    EXPECT_EQ(pty->mode(), before);
    EXPECT_EQ(t.errText(), "Interrupted; the command was stopped.\n");
}

TEST_F(ConsoleTest, TerminalOnAConsoleSendsTheWholeWindowSize) {
    WSServer srv([&](WSPeer& p) {
        p.readRequest();
        p.accept();
        p.send(1, R"({"connected":true,"pod":"web-1"})");
        p.send(8, std::string("\x03\xe8", 2));
        p.readFrame();
    });
    api.On("POST", "/sandboxes/sb1/terminal",
           Reply::json(200, R"({"data":{"session_id":"s1","url":")" + srv.URL("/ws/shell?token=s1") + R"("}})"));
    std::string before = pty->mode();
    EXPECT_EQ(t.run({"sandbox", "terminal", "sb1"}), 0);
    // The 1,200 columns are sent as they are: the cap that an exec applies does not hold for this
    // endpoint.
    EXPECT_EQ(body("POST", "/sandboxes/sb1/terminal"), msg(R"({"cols":1200,"rows":50})"));
    EXPECT_EQ(pty->mode(), before);
    // On a console an empty line follows when the session ends; the session with piped input
    // prints none.
    EXPECT_EQ(t.errText(), "Connected to web-1. Leave with exit or Ctrl+D.\n\n");
}

// The real program on a pseudo terminal of its own: a terminal session that the terminate,
// hang-up or quit signal ends puts the terminal's modes back and ends as an interrupted one.
TEST_F(ConsoleTest, ASignalEndsATerminalSessionWithTheModesBack) {
    if (!test::havePseudoTerminals()) GTEST_SKIP() << "no pseudo terminals here";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int sig;
    };
    const Case cases[] = {
        {"sandbox terminal, SIGTERM", {"sandbox", "terminal", "sb1"}, SIGTERM},
#ifdef SIGHUP  // not on Windows, where the fixture skips anyway
        {"sandbox terminal, SIGHUP", {"sandbox", "terminal", "sb1"}, SIGHUP},
        {"sandbox terminal, SIGQUIT", {"sandbox", "terminal", "sb1"}, SIGQUIT},
#endif
        {"shell, SIGTERM", {"shell", "-p", "shop", "--deployment", "d1"}, SIGTERM},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Holds back the "connected" frame until the test has read the terminal's mode. Otherwise
        // the program could already be raw, and "before" would be the wrong mode to compare with.
        std::promise<void> modeTaken;
        WSServer srv([&](WSPeer& p) {
            p.readRequest();
            p.accept();
            modeTaken.get_future().wait();
            p.send(1, R"({"connected":true,"pod":"web-1"})");
            p.drain();
        });
        // The same object serves both endpoints: the sandbox one wraps it in "data", the
        // deployment one sends it bare.
        const std::string session = R"({"session_id":"s1","url":")" + srv.URL("/ws/shell?token=s1") + R"("})";
        api.Reset();
        api.On("POST", "/sandboxes/sb1/terminal", Reply::json(200, R"({"data":)" + session + "}"));
        api.On("GET", "/projects", Reply::json(200, R"({"data":[{"id":"p1","name":"shop"}]})"));
        api.On("POST", "/projects/p1/deployments/d1/exec", Reply::json(200, session));
        test::TerminalProgram prog(c.args, {{"ZELK_CONFIG", cfgPath}, {"ZELK_API_URL", api.URL()}, {"ZELK_TOKEN", "tok"}});
        const std::string before = prog.mode();
        modeTaken.set_value();
        // Raw once connected; the limits only catch a hang, and are far above any run.
        for (int i = 0; i < 3000 && prog.echo(); i++) prog.waitFor("\x01", std::chrono::milliseconds(20));
        ASSERT_FALSE(prog.echo()) << prog.output();
        prog.signal(c.sig);
        auto code = prog.exitCode(std::chrono::seconds(60));
        ASSERT_TRUE(code.has_value()) << prog.output();
        // A terminal session ended by a signal gives 0, unlike an exec, whose command is killed
        // and which gives 130.
        EXPECT_EQ(*code, 0) << prog.output();
        EXPECT_EQ(prog.mode(), before);
        EXPECT_NE(prog.output().find("Connected to web-1."), std::string::npos) << prog.output();
    }
}

#ifndef _WIN32
// The program as a job of an interactive shell: the stop signal (a shell's Ctrl+Z, or kill)
// stops it with the terminal's modes back, and when it continues the session has its raw
// terminal again and goes on.
TEST_F(ConsoleTest, AStoppedSessionGivesTheTerminalBackAndTakesItAgainOnContinuing) {
    if (!test::havePseudoTerminals()) GTEST_SKIP() << "no pseudo terminals here";
    std::promise<void> modeTaken;
    std::promise<std::string> typed;
    WSServer srv([&](WSPeer& p) {
        p.readRequest();
        p.accept();
        modeTaken.get_future().wait();
        p.send(1, R"({"connected":true,"pod":"web-1"})");
        while (auto t = p.readText()) {
            Json m = Json::parse(*t);
            // Other messages, such as a window size, may come before the key and are passed over.
            if (!m.contains("input")) continue;
            // Input that does not decode becomes a text that cannot equal "x", so the test fails
            // with a readable value. The callback returns after this first input, because setting
            // a promise twice would throw.
            typed.set_value(util::base64Decode(m["input"].get<std::string>()).value_or("(not base64)"));
            p.send(8, std::string("\x03\xe8", 2));
            p.readFrame();
            return;
        }
    });
    api.On("POST", "/sandboxes/sb1/terminal",
           Reply::json(200, R"({"data":{"session_id":"s1","url":")" + srv.URL("/ws/shell?token=s1") + R"("}})"));
    test::TerminalProgram prog({"sandbox", "terminal", "sb1"},
                               {{"ZELK_CONFIG", cfgPath}, {"ZELK_API_URL", api.URL()}, {"ZELK_TOKEN", "tok"}}, false,
                               true);
    const std::string before = prog.mode();
    modeTaken.set_value();
    // The limits only catch a hang, and are far above any run.
    for (int i = 0; i < 3000 && prog.echo(); i++) prog.waitFor("\x01", std::chrono::milliseconds(20));
    ASSERT_FALSE(prog.echo()) << prog.output();
    // Kept so that the mode after continuing can be compared with the exact raw mode and not just
    // with "no echo".
    const std::string raw = prog.mode();

    prog.signal(SIGTSTP);
    ASSERT_TRUE(prog.waitStopped(std::chrono::seconds(60))) << prog.output();
    // While the program is stopped, its shell has the terminal, so the modes have to be back
    // before the stop takes effect and not at the end of the run.
    EXPECT_EQ(prog.mode(), before);

    prog.signal(SIGCONT);
    // The key is typed once the raw mode is back. In the ordinary line mode the terminal would
    // hold a lone "x" until a newline, and it would not reach the session.
    for (int i = 0; i < 3000 && prog.mode() != raw; i++) prog.waitFor("\x01", std::chrono::milliseconds(20));
    EXPECT_EQ(prog.mode(), raw);
    prog.type("x");
    auto key = typed.get_future();
    // Checked with a limit first, because get() on a promise that is not kept would block without
    // end.
    ASSERT_EQ(key.wait_for(std::chrono::seconds(60)), std::future_status::ready) << prog.output();
    EXPECT_EQ(key.get(), "x");
    // Compares the optional itself, so a program that has not ended in time counts as a failure
    // too.
    EXPECT_EQ(prog.exitCode(std::chrono::seconds(60)), 0) << prog.output();
    EXPECT_EQ(prog.mode(), before);
}
#endif

TEST(SizeMailboxTest, ANewerSizeReplacesAnUnreadOne) {
    api::SizeMailbox box;
    box.put({80, 24});
    box.put({100, 30});
    // The box holds one size: 100 columns here, not 80, show that the second put took the place of
    // the first.
    auto s = box.take([] { return false; });
    ASSERT_TRUE(s);
    EXPECT_EQ(s->Cols, 100);
    // Nothing unread is left and the callback says true, so the call comes back empty. A box that
    // queued its sizes would still hold one here.
    EXPECT_FALSE(box.take([] { return true; }));
}

}  // namespace
}  // namespace zelk
