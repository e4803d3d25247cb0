// Commands whose request makes something, against a server that reads it on a kept-alive
// connection, does the work and closes without answering, holds it while the command is
// stopped, or cuts its answer after the status: the request is seen once, and the command fails
// saying the server may have carried it out, or did.
#include <gtest/gtest.h>

#include "config/config.hpp"
#include "support/closing_server.hpp"
#include "support/command_test.hpp"
#include "support/run_stoppable.hpp"

using namespace zelk;
using test::ClosingServer;

namespace {

// Closes the error output when no part of an answer arrived, so the client can't tell whether the
// POST took effect. It has to say that nothing was sent again, because repeating the command could
// make a second thing.
const char* kMayHaveRun =
    "The server may have carried out the POST before its answer was lost; it was not sent again. List what this "
    "command makes to see whether it did before running the command again.\n";

// Closes the error output when a success status or a 303 was read but what follows it was lost.
// The thing exists by then, so the advice is to find out what was made, not whether.
const char* kCarriedOut =
    "The server carried out the POST, but the rest of its answer was lost; it was not sent again. List what this "
    "command makes to see what it made before running the command again.\n";

// The warning of a maker the server is known to have carried out, from the one of a maybe.
std::string carriedOutWarning(std::string warning) {
    // For example, "the load test may have been started; `zelk loadtest ls -p shop` shows whether
    // it was" becomes "the load test was started, but the answer naming it was lost; `zelk
    // loadtest ls -p shop` shows it". The text has to contain the first phrase and end with the
    // second.
    const std::string maybe = "may have been ", whether = " shows whether it was\n";
    // The semicolon is searched for from the phrase onwards because a warning can have an earlier
    // line with one of its own, as for the upload left on the server. That line must come through
    // unchanged.
    const size_t at = warning.find(maybe), semi = warning.find(';', at);
    // The replacements go from the end of the text to its front. Each changes the length, so
    // working forwards would shift the offsets found above before they are used.
    warning.replace(warning.size() - whether.size(), whether.size(), " shows it\n");
    warning.replace(semi, 1, ", but the answer naming it was lost;");
    warning.replace(at, maybe.size(), "was ");
    return warning;
}

class SentOnceTest : public test::CommandTest {};

}  // namespace

// Every maker whose answer is lost, or that is stopped while the server holds its request, names
// the listing that shows whether the server made the thing, narrowed by the flags it was given: a
// stop is no proof that nothing was made. An answer cut after its 2xx status says the server made
// it: the listing shows it.
TEST_F(SentOnceTest, AMakerWhoseAnswerIsLostOrStoppedSaysWhereToLook) {
    ZELK_NEEDS_CLOSING_SERVER();
    test::TempDir files;
    // Input for the commands that read local files: a project to deploy, a model's weights, an
    // image and an import package.
    files.write("new-shop/zelk.yaml", "name: new-shop\ntype: faas\nruntime: python\nhandler: app.handler\n");
    files.write("new-shop/app.py", "def handler(event):\n    return 'ok'\n");
    files.write("weights/w.bin", "weights");
    files.write("q.wasm", "wasm bytes");
    files.write("acme.zelkpkg", "0123456789");
    const std::string wasm = files.file("q.wasm");
    // The path is the one POST that goes unanswered or is cut; requests before it are served
    // normally. The answer is a good one, kept for a second POST to that path: a command that did
    // send again would get it and could succeed, which the exit code and the count would show. The
    // warning is the text for a lost answer, from which the one for a cut answer is derived.
    const struct {
        std::vector<std::string> args;
        std::string path, answer, warning;
    } cases[] = {
        {{"workflows", "run", "process-order", "-p", "shop"},
         "/api/projects/p1/workflows/process-order/runs",
         R"({"created":true,"data":{"id":"run-z-2","status":"queued"}})",
         "Warning: the run of process-order may have been started; `zelk workflows runs process-order -p shop` "
         "shows whether it was\n"},
        {{"workflows", "run", "process-order", "-p", "shop", "--env", "staging"},
         "/api/projects/p1/workflows/process-order/runs",
         R"({"created":true,"data":{"id":"run-z-2","status":"queued"}})",
         "Warning: the run of process-order may have been started; `zelk workflows runs process-order -p shop "
         "--env staging` shows whether it was\n"},
        {{"workflows", "run", "replay", "run-old-1", "-p", "shop"},
         "/api/projects/p1/workflow-runs/run-old-1/replay",
         R"({"data":{"id":"run-z-3","status":"queued"}})",
         "Warning: the replay of run-old-1 may have been started; `zelk workflows runs -p shop` shows whether it was\n"},
        {{"loadtest", "run", "--no-wait", "-p", "shop"},
         "/api/projects/p1/load-tests",
         R"({"data":{"id":"lt-2","status":"queued"}})",
         "Warning: the load test may have been started; `zelk loadtest ls -p shop` shows whether it was\n"},
        {{"sandbox", "create", "--region", "eu-1", "--runtime", "python"},
         "/api/sandboxes",
         R"({"data":{"id":"sbx-2","status":"running"}})",
         "Warning: the sandbox may have been created; `zelk sandbox ls --region eu-1 --runtime python` shows whether "
         "it was\n"},
        {{"sandbox", "run", "--code", "print(1)", "--lang", "python"},
         "/api/sandboxes",
         R"({"data":{"id":"sbx-2","status":"running"}})",
         "Warning: the sandbox may have been created; `zelk sandbox ls` shows whether it was\n"},
        {{"sandbox", "pools", "create", "--region", "eu-1", "--runtime", "python", "--size", "2"},
         "/api/sandbox-pools",
         R"({"data":{"id":"pool-2","runtime":"python","size":2}})",
         "Warning: the pool may have been created; `zelk sandbox pools ls` shows whether it was\n"},
        {{"sandbox", "start", "sb1", "--", "sleep", "9"},
         "/api/sandboxes/sb1/processes",
         R"({"data":{"id":"proc-2","sandbox_id":"sb1","status":"running"}})",
         "Warning: the process may have been started; `zelk sandbox ps sb1` shows whether it was\n"},
        {{"tokens", "create", "ci"},
         "/api/tokens",
         R"({"plain_token":"zk_2","token":{"id":2,"name":"ci"}})",
         "Warning: the API token \"ci\" may have been created; `zelk tokens ls` shows whether it was\n"},
        {{"mcp", "token", "create", "--preset", "full"},
         "/api/tokens",
         R"({"plain_token":"zk_2","token":{"id":2,"name":"mcp-agent"}})",
         "Warning: the API token \"mcp-agent\" may have been created; `zelk tokens ls` shows whether it was\n"},
        {{"models", "deploy", "minilm", "--region", "eu-1"},
         "/api/model-services",
         R"({"id":"ms-2","name":"minilm-eu","status":"deploying"})",
         "Warning: the model service may have been created; `zelk models services ls --region eu-1` shows whether it "
         "was\n"},
        {{"models", "services", "start", "svc"},
         "/api/model-services/s1/deploy",
         R"({"id":"s1","name":"svc","status":"deploying"})",
         "Warning: the model service svc may have been started; `zelk models services ls` shows whether it was\n"},
        {{"models", "snapshot", "minilm", "--region", "eu-1"},
         "/api/models/m1/snapshots",
         R"({"id":"snap-2","status":"pending","region_name":"eu-1"})",
         "Warning: the offline copy of minilm in eu-1 may have been created; `zelk models snapshots minilm` shows "
         "whether it was\n"},
        {{"models", "upload", "-q", files.file("weights"), "--model", "emb", "--task", "feature-extraction", "--region",
          "eu-1"},
         "/api/models",
         R"({"data":{"id":"m2","name":"emb","source":"upload"}})",
         "Warning: the model emb may have been created; `zelk models ls` shows whether it was\n"},
        {{"org", "export", "--no-wait"},
         "/api/org-transfers/export",
         R"({"data":{"id":"exp-2","kind":"export","status":"queued"}})",
         "Warning: the export may have been started; `zelk org transfers` shows whether it was\n"},
        {{"org", "import", "-q", files.file("acme.zelkpkg"), "--plan-only"},
         "/api/org-transfers/import",
         R"({"data":{"id":"imp-2","kind":"import","status":"uploading"}})",
         "Warning: the import may have been started; `zelk org transfers` shows whether it was\n"},
        {{"deploy", "-q", files.file("new-shop")},
         "/api/projects",
         R"({"data":{"id":"p2","name":"new-shop","service_type":"faas"}})",
         "Warning: the project new-shop may have been created; `zelk projects ls` shows whether it was\n"},
        {{"runtimes", "test-deploy", "lua", "--region", "eu-1"},
         "/api/runtimes/lua/test-deploy",
         R"({"data":{"id":"p3","name":"rt-lua-1","service_type":"xaas"}})",
         "Warning: the test project of lua may have been created; `zelk projects ls` shows whether it was\n"},
        {{"images", "push", "-q", wasm, "--region", "eu-1"},
         "/api/images/uploads",
         R"({"id":"up-2","status":"ready","chunk_size":1048576,"uploaded_bytes":0})",
         "Warning: the upload of " + wasm + " may have been started; `zelk images uploads` shows whether it was\n"},
        // The upload went on to its completion, whose answer is lost: the image may be there.
        {{"images", "push", "-q", wasm, "--region", "eu-1"},
         "/api/images/uploads/up-1/complete",
         R"({"id":"up-1","status":"completed"})",
         "Warning: the upload up-1 is left on the server; `zelk images uploads rm up-1 --yes` removes it\n"
         "Warning: the image may have been pushed; `zelk images ls --region eu-1` shows whether it was\n"},
    };
    // Lost closes the connection without a byte of answer, Stopped holds the request while the
    // command is cancelled, and Cut sends a 201 and then part of the body.
    enum Mode { Lost, Stopped, Cut };
    for (const auto& c : cases) {
        for (const Mode mode : {Lost, Stopped, Cut}) {
            const bool stopped = mode == Stopped;
            SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.path + (stopped ? ", stopped" : mode == Cut ? ", cut" : ""));
            std::stop_source stop;
            // Picks only the first POST to the path, so that a repeat would be answered. The stop
            // is requested here, from the server's side, because the request has then certainly
            // been received: a stop on a timer could come before it was sent. The stop source is
            // declared first, since this callback refers to it.
            ClosingServer srv([&](const test::Seen& r) {
                const bool picked = r.Method == "POST" && r.Path == c.path && r.Nth == 1;
                if (picked && stopped) stop.request_stop();
                return picked;
            });
            if (stopped) srv.HoldPicked();
            // The header promises 100 bytes and the body breaks off after the 8 of `{"data":`,
            // which is where the 92 remaining bytes in the expected error come from.
            if (mode == Cut) srv.CutPicked("HTTP/1.1 201 Created\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{\"data\":");
            // These replies carry each command as far as its POST. Several turn a name from the
            // command line into the ID in the path: shop into p1, minilm into m1 and svc into s1.
            // Others let an image upload get through its chunk to the completion request.
            srv.On("GET", "/api/projects", 200, R"({"data":[{"id":"p1","name":"shop","slug":"shop","service_type":"faas"}]})");
            srv.On("GET", "/api/projects/p1/workflows/process-order", 200, R"({"data":{"id":"w1","name":"process-order"}})");
            srv.On("GET", "/api/knative-regions", 200, R"({"data":[{"id":"r1","name":"eu-1","is_active":true}]})");
            srv.On("GET", "/api/models", 200, R"({"data":[{"id":"m1","name":"minilm","source":"hub"}]})");
            srv.On("GET", "/api/model-services", 200, R"([{"id":"s1","name":"svc","status":"stopped"}])");
            srv.On("GET", "/api/mcp", 200, R"({"endpoint":"https://c.example/mcp"})");
            srv.On("GET", "/api/org-transfers", 200, R"({"data":[]})");
            srv.On("GET", "/api/images/uploads", 200, R"({"data":[]})");
            srv.On("POST", "/api/images/uploads", 201,
                   R"({"id":"up-1","status":"ready","chunk_size":1048576,"uploaded_bytes":0})");
            // Ten bytes is the size of q.wasm, so the upload counts as fully sent and the command
            // goes on to complete it.
            srv.On("PUT", "/api/images/uploads/up-1/chunk", 200, R"({"uploaded_bytes":10})");
            srv.On("POST", c.path, 200, c.answer);
            // Each round has a server of its own, so the address has to be set again each time.
            url.set(srv.URL().c_str());
            tok.set("tok");

            test::TestApp app;
            app.app->AnswerAfterStop = std::chrono::milliseconds(100);  // sandbox run's wait for the answer
            // Exit code 8 means that the outcome is unknown, which holds for a stop as well as for
            // a lost answer. A cut answer exits with 1, because its status has already settled
            // that the POST was carried out.
            EXPECT_EQ(stopped ? test::runStoppable(app, c.args, stop.get_token()) : app.run(c.args), mode == Cut ? 1 : 8);
            EXPECT_EQ(srv.Count("POST", c.path), 1);
            // Standard output stays empty, so a script reading an ID or a token from it doesn't
            // take a partial result for a real one.
            EXPECT_EQ(app.outText(), "");
            // The error for a cut answer gives the path without its "/api" prefix, which substr(4)
            // removes: "/api/tokens" becomes "/tokens". In the other two modes the error gives the
            // full URL.
            if (mode == Cut)
                EXPECT_EQ(app.errText(), carriedOutWarning(c.warning) + "Error: read POST " + c.path.substr(4) +
                                             ": transfer closed with 92 bytes remaining to read\n" + kCarriedOut);
            else
                EXPECT_EQ(app.errText(), c.warning + "Error: POST " + srv.URL() + c.path + ": " +
                                             (stopped ? "context canceled" : "Empty reply from server") + "\n" + kMayHaveRun);
        }
    }
}

// Login makes its token with a POST too, under the same rule. Its warning differs from that of
// `tokens create`: this login didn't finish, so the listing can be used only "once logged in", and
// the user is also told how to revoke a token whose value nobody received.
TEST_F(SentOnceTest, LoginTokenWhoseAnswerIsLost) {
    ZELK_NEEDS_CLOSING_SERVER();
    ClosingServer srv(test::dropFirst("POST", "/api/tokens"));
    srv.On("POST", "/api/auth/login", 200, R"({"token":"sess","user":{"username":"u"}})");
    // Waits for a second POST, which must not come: if login tried again, it would get this token
    // and succeed, leaving two on the server.
    srv.On("POST", "/api/tokens", 201, R"({"plain_token":"second","token":{"id":8,"name":"ci"}})");
    srv.On("POST", "/api/auth/logout", 200, "{}");

    test::TestApp login("pw\n");
    EXPECT_EQ(login.run({"login", srv.URL(), "--with-password", "--username", "u", "--password-stdin", "--token-name", "ci"}),
              8);
    EXPECT_EQ(srv.Count("POST", "/api/tokens"), 1);
    EXPECT_EQ(srv.Count("POST", "/api/auth/logout"), 1);  // the session still ends
    EXPECT_EQ(login.errText(),
              "Warning: the API token \"ci\" may have been created; once logged in, `zelk tokens ls` lists it and "
              "`zelk tokens rm ID` revokes it\n"
              "Error: create an API token: POST " + srv.URL() + "/api/tokens: Empty reply from server\n" + kMayHaveRun);
    EXPECT_TRUE(config::LoadFrom(cfgPath).Contexts.empty());  // nothing saved
}

// A 303 after a making POST says "done, see there": when the GET it asks for fails, the thing was
// made all the same and the listing shows it.
TEST_F(SentOnceTest, ASeeOtherWhoseGetFailsNamesWhatWasMade) {
    // Nothing listens on this port, so the redirect's GET fails to connect, after the POST has had
    // its answer.
    const std::string nowhere = "http://127.0.0.1:" + std::to_string(test::closedPort()) + "/api/tokens/2";
    api.On("POST", "/tokens", test::Reply::json(303, "").header("Location", nowhere));
    url.set(api.URL().c_str());
    tok.set("tok");
    // The exit code is 8 although the message says that the POST was carried out; in the table
    // above, an answer cut after its status exits with 1.
    EXPECT_EQ(t.run({"tokens", "create", "ci"}), 8);
    // Following the 303 must be a GET: a count of 2 would mean that the POST had been repeated.
    EXPECT_EQ(api.Count("POST", "/tokens"), 1);
    EXPECT_EQ(t.outText(), "");
    const std::string err = t.errText();
    // Searching backwards from position 0 can match only at the very start, so this checks the
    // beginning of the text, and the check after it the end. The connection error between them is
    // left out of the comparison.
    EXPECT_EQ(err.rfind("Warning: the API token \"ci\" was created, but the answer naming it was lost; `zelk tokens ls` "
                        "shows it\nError: POST " + api.APIURL() + "/tokens: ",
                        0),
              0u)
        << err;
    EXPECT_TRUE(err.ends_with(kCarriedOut)) << err;
}
