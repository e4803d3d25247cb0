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

TEST_F(SentOnceTest, WorkflowRunWhoseAnswerIsLost) {
    ZELK_NEEDS_CLOSING_SERVER();
    const std::string runs = "/api/projects/p1/workflows/process-order/runs";
    ClosingServer srv(test::dropFirst("POST", runs));
    srv.On("GET", "/api/projects", 200, R"({"data":[{"id":"p1","name":"shop","slug":"shop","service_type":"faas"}]})");
    srv.On("GET", "/api/projects/p1/workflows/process-order", 200, R"({"data":{"id":"w1","name":"process-order"}})");
    srv.On("POST", runs, 200, R"({"created":true,"data":{"id":"run-z-2","status":"queued"}})");
    url.set(srv.URL().c_str());
    tok.set("tok");

    EXPECT_EQ(t.run({"workflows", "run", "process-order", "-p", "shop"}), 8);
    EXPECT_EQ(srv.Count("POST", runs), 1);
    EXPECT_EQ(t.outText(), "");
    EXPECT_EQ(t.errText(), "Error: POST " + srv.URL() + runs + ": Empty reply from server\n" + kMayHaveRun);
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
