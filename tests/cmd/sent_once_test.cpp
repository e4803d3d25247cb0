// Commands whose request makes something, against a server that reads it on a kept-alive
// connection, does the work and closes without answering: the request is seen once, and the
// command fails as a network error that says the server may have carried it out.
#include <gtest/gtest.h>

#include "config/config.hpp"
#include "support/closing_server.hpp"
#include "support/command_test.hpp"

using namespace zelk;
using test::ClosingServer;

namespace {

const char* kMayHaveRun =
    "The server may have carried out the POST before its answer was lost; it was not sent again. List what this "
    "command makes to see whether it did before running the command again.\n";

class SentOnceTest : public test::CommandTest {};

}  // namespace

// A maker whose answer is lost names where the thing would be listed.
TEST_F(SentOnceTest, AMakerWhoseAnswerIsLostSaysWhereToLook) {
    ZELK_NEEDS_CLOSING_SERVER();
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        ClosingServer srv(test::dropFirst("POST", c.path));
        srv.On("GET", "/api/projects", 200, R"({"data":[{"id":"p1","name":"shop","slug":"shop","service_type":"faas"}]})");
        srv.On("GET", "/api/projects/p1/workflows/process-order", 200, R"({"data":{"id":"w1","name":"process-order"}})");
        srv.On("POST", c.path, 200, c.answer);
        url.set(srv.URL().c_str());
        tok.set("tok");

        test::TestApp app;
        EXPECT_EQ(app.run(c.args), 8);
        EXPECT_EQ(srv.Count("POST", c.path), 1);
        EXPECT_EQ(app.outText(), "");
        EXPECT_EQ(app.errText(), c.warning + "Error: POST " + srv.URL() + c.path + ": Empty reply from server\n" + kMayHaveRun);
    }
}

TEST_F(SentOnceTest, LoginTokenWhoseAnswerIsLost) {
    ZELK_NEEDS_CLOSING_SERVER();
    ClosingServer srv(test::dropFirst("POST", "/api/tokens"));
    srv.On("POST", "/api/auth/login", 200, R"({"token":"sess","user":{"username":"u"}})");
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
