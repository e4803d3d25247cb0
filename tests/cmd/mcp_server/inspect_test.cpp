// zelk mcp-server inspect: the session's messages and their inspector bodies, the result
// matching, the views and the failures, on the fake API.
#include <gtest/gtest.h>

#include "api/errors.hpp"
#include "api/mcp/servers.hpp"
#include "support/command_test.hpp"
#include "support/error_text.hpp"
#include "util/json.hpp"
#include "version/version.hpp"
#include "support/json_value.hpp"

using namespace zelk;
using test::Reply;

namespace {

const char* kInspector = "/projects/p1/mcp-server/inspector";

using zelk::test::J;

// Builds the inspector's envelope. The status in it is what the MCP server answered, apart from
// the HTTP status given to Reply::json, so a test can have the API succeed while the server fails.
// The messages are pasted in as JSON text, and extra goes right before the closing brace, so it
// has to start with a comma.
std::string answer(int status, const std::string& messages, const std::string& extra = "") {
    return R"({"status":)" + std::to_string(status) + R"(,"messages":)" + messages + extra + "}";
}

// The version agreed here, 2025-06-18, differs on purpose of the checks from the 2025-11-25 that
// the client offers: a later message carrying the wrong one of the two is noticed.
const std::string kInit = answer(200, R"([{"jsonrpc":"2.0","id":1,"result":{"protocolVersion":"2025-06-18",
    "serverInfo":{"name":"weather","version":"1.2"}}}])",
                                 R"(,"session_id":"s-1")");
// A notification has no id and gets no JSON-RPC answer, so its message list is empty.
const std::string kNotified = answer(202, "[]");

class MCPInspectTest : public test::LoggedInTest {
protected:
    // Resolves the project name to p1 and gives it a server. Tests call this again after
    // api.Reset(), because the routes have to be registered anew.
    void SetUp() override {
        api.On("GET", "/projects", Reply::json(200, R"({"data":[{"id":"p1","name":"weather"}]})"));
        api.On("GET", "/projects/p1/mcp-server",
               Reply::json(200, R"({"data":{"id":"m1","project_id":"p1","handle":"weather","access_mode":"token"}})"));
    }
    // One app object serves all runs of a test. Clearing it first keeps the output checks to the
    // latest run.
    int run(std::vector<std::string> args) {
        t.clear();
        args.insert(args.begin(), {"mcp-server", "inspect", "-p", "weather"});
        return t.run(args);
    }
    // Holds the bodies of all runs since the last api.Reset(), in the order sent. That is why a
    // second run is checked at index 1 or with back().
    std::vector<nlohmann::json> bodies() {
        std::vector<nlohmann::json> out;
        for (const auto& r : api.Requests("POST", kInspector)) out.push_back(J(r.Body));
        return out;
    }
};

}  // namespace

TEST_F(MCPInspectTest, DefaultRunInitializesAndListsTools) {
    // The replies are handed out in order, so they have to match the handshake: initialize, the
    // initialized notification, then tools/list under id 2.
    api.OnSeq("POST", kInspector,
              {Reply::json(200, kInit), Reply::json(200, kNotified),
               Reply::json(200, answer(200, R"([{"jsonrpc":"2.0","id":2,"result":{"tools":[
                   {"name":"forecast","description":"Weather for a city"},{"name":"raw"}]}}])"))});
    ASSERT_EQ(run({}), 0) << t.errText();
    auto b = bodies();
    ASSERT_EQ(b.size(), 3u);
    // The first message has neither session_id nor protocol_version beside it, since nothing has
    // been agreed yet.
    EXPECT_EQ(b[0], J(R"({"message":{"jsonrpc":"2.0","id":1,"method":"initialize","params":{
        "protocolVersion":"2025-11-25","capabilities":{},"clientInfo":{"name":"zelk-cli","version":")" +
                      version::Version() + R"("}}}})"));
    // The session id and the agreed version go with every later message.
    EXPECT_EQ(b[1], J(R"({"message":{"jsonrpc":"2.0","method":"notifications/initialized"},
        "session_id":"s-1","protocol_version":"2025-06-18"})"));
    EXPECT_EQ(b[2], J(R"({"message":{"jsonrpc":"2.0","id":2,"method":"tools/list"},
        "session_id":"s-1","protocol_version":"2025-06-18"})"));
    EXPECT_EQ(t.outText(),
              "Server:     weather 1.2\n"
              "Protocol:   2025-06-18\n"
              "Session:    s-1\n"
              "\n"
              "TOOL       DESCRIPTION\n"
              "forecast   Weather for a city\n"
              "raw        <nil>\n");

    // This run needs the same three replies again, from the first one on: the server name comes
    // from the initialize answer and the tools from the last.
    ASSERT_EQ(run({"-o", "json"}), 0);
    auto out = J(t.outText());
    EXPECT_EQ(out["exchanges"].size(), 3u);
    EXPECT_EQ(out["server"], "weather");
    EXPECT_EQ(out["exchanges"][1]["request"]["method"], "notifications/initialized");
    EXPECT_EQ(out["result"]["tools"][0]["name"], "forecast");
}

TEST_F(MCPInspectTest, SessionAndProtocolVersion) {
    // An initialize answer without a session id keeps --session; without protocolVersion none is sent.
    api.OnSeq("POST", kInspector,
              {Reply::json(200, answer(200, R"([{"id":1,"result":{}}])")), Reply::json(200, kNotified),
               Reply::json(200, answer(200, R"([{"id":2,"result":{"resources":[]}}])", R"(,"session_id":"s-2")"))});
    // An empty --params object is still sent as "params":{}. Without the flag the key is left out,
    // as the tools/list bodies show.
    ASSERT_EQ(run({"--session", "s-0", "--method", "resources/list", "--params", "{}"}), 0) << t.errText();
    auto b = bodies();
    ASSERT_EQ(b.size(), 3u);
    EXPECT_EQ(b[0]["session_id"], "s-0");
    EXPECT_FALSE(b[1].contains("protocol_version"));
    EXPECT_EQ(b[1]["session_id"], "s-0");
    EXPECT_EQ(b[2]["message"], J(R"({"jsonrpc":"2.0","id":2,"method":"resources/list","params":{}})"));
    // The header shows s-2, the id from the last answer, though the messages were sent with s-0.
    // The empty initialize result gives the <nil> name and version. A resources/list result is
    // printed as JSON, where tools/list gets a table.
    EXPECT_EQ(t.outText(), "Server:     <nil> <nil>\nProtocol:   -\nSession:    s-2\n{\n  \"resources\": []\n}\n");

    // --no-init: one request with id 1 and no protocol version unless one is given.
    api.Reset();
    // The reset also empties the request log, so bodies() starts again at index 0.
    SetUp();
    api.On("POST", kInspector, Reply::json(200, answer(200, R"([{"id":1,"result":{"tools":[]}}])")));
    ASSERT_EQ(run({"--no-init", "--method", "tools/list"}), 0) << t.errText();
    ASSERT_EQ(bodies().size(), 1u);
    EXPECT_EQ(bodies()[0], J(R"({"message":{"jsonrpc":"2.0","id":1,"method":"tools/list"}})"));
    // Without initialize there is nothing to say about server, protocol or session, so the table
    // stands alone.
    EXPECT_EQ(t.outText(), "TOOL   DESCRIPTION\n");
    // With no method given the request still lists tools, so the same reply with id 1 fits.
    ASSERT_EQ(run({"--no-init", "--protocol-version", "2025-03-26"}), 0);
    EXPECT_EQ(bodies()[1]["protocol_version"], "2025-03-26");
}

TEST_F(MCPInspectTest, ToolCalls) {
    api.On("POST", kInspector, Reply::json(200, answer(200, R"([{"id":1,"result":{"content":[
        {"type":"text","text":"Sunny"},{"type":"image","data":"…"}]}}])")));
    // A tool call without --args sends an empty arguments object. Text content is printed as it
    // is, and an image becomes a placeholder line.
    ASSERT_EQ(run({"--no-init", "--tool", "forecast"}), 0) << t.errText();
    EXPECT_EQ(bodies()[0]["message"]["params"], J(R"({"name":"forecast","arguments":{}})"));
    EXPECT_EQ(t.outText(), "Sunny\n[image content]\n");

    api.On("POST", kInspector, Reply::json(200, answer(200, R"([{"id":1,"result":{"isError":true,
        "content":[{"type":"text","text":"no such city"}]}}])")));
    // A tool that reports isError gives exit code 6. Its content still goes to stdout, and the
    // text is repeated as the reason on stderr.
    EXPECT_EQ(run({"--no-init", "--tool", "forecast", "--args", R"({"city":"X"})"}), 6);
    EXPECT_EQ(bodies().back()["message"]["params"]["arguments"], J(R"({"city":"X"})"));
    EXPECT_EQ(t.outText(), "no such city\n");
    EXPECT_EQ(t.errText(), "Error: tool forecast failed: no such city\n");

    api.On("POST", kInspector, Reply::json(200, answer(200, R"([{"id":1,"result":{"isError":true}}])")));
    // A tools/call sent through --method is judged like --tool. No params were given, so the tool
    // name is empty, which leaves two spaces in the error, and without content there is no reason
    // to quote. The JSON is written before the command fails.
    EXPECT_EQ(run({"--no-init", "--method", "tools/call", "-o", "json"}), 6);
    EXPECT_EQ(J(t.outText())["result"]["isError"], true);
    EXPECT_EQ(t.errText(), "Error: tool  failed: no reason given\n");

    // An answer without the request's id: the status view, not a tool error.
    api.On("POST", kInspector, Reply::json(200, answer(200, R"([{"id":7,"result":{"isError":true}}])")));
    // Ids decide what counts as the answer: the request has id 1 and the message id 7, so its
    // isError is not looked at and the exit code is 0.
    ASSERT_EQ(run({"--no-init", "--tool", "forecast"}), 0) << t.errText();
    EXPECT_EQ(t.outText(), "Status:   200\n[\n  {\n    \"id\": 7,\n    \"result\": {\n      \"isError\": true\n    }\n  }\n]\n");
}

TEST_F(MCPInspectTest, FailuresAndRawMessages) {
    // Each pair is a set of flags and the error it must give. "[1]" is valid JSON of the wrong
    // type, while "{x" does not parse, and the two get different messages.
    const std::pair<std::vector<std::string>, std::string> usage[] = {
        {{"--tool", "a", "--method", "b"}, "give one of --method, --tool and --message"},
        {{"--tool", "a", "--message", "{}"}, "give one of --method, --tool and --message"},
        {{"--args", "{}"}, "--args goes with --tool"},
        {{"--params", "{}", "--tool", "x"}, "--params goes with --method"},
        {{"--message", "[1]"}, "--message must be a JSON object: cannot unmarshal array into an object"},
        {{"--message", "{x"}, "--message is not valid JSON"},
    };
    for (const auto& [flags, error] : usage) {
        EXPECT_EQ(run(flags), 2) << error;
        EXPECT_EQ(t.errText(), "Error: " + error + "\n");
    }
    // All of these are refused before anything reaches the inspector.
    EXPECT_EQ(api.Count("POST", kInspector), 0);

    // --args is read after the session was opened.
    api.OnSeq("POST", kInspector, {Reply::json(200, kInit), Reply::json(200, kNotified)});
    EXPECT_EQ(run({"--tool", "forecast", "--args", "[]"}), 2);
    EXPECT_EQ(t.errText(), "Error: --args must be a JSON object: cannot unmarshal array into an object\n");
    // The two requests are initialize and its notification. The tools/call itself is not sent.
    EXPECT_EQ(api.Count("POST", kInspector), 2);

    // A status of 400 or more to initialize.
    api.Reset();
    SetUp();
    // The API answers 200 and only the envelope says 404, so the failure is read from the
    // envelope. The line break in raw becomes a space to keep the error on one line.
    api.On("POST", kInspector, Reply::json(200, answer(404, "[]", R"(,"raw":"not\nfound")")));
    EXPECT_EQ(run({}), 6);
    EXPECT_EQ(t.outText(), "");
    EXPECT_EQ(t.errText(), "Error: MCP server request initialize failed: the server answered 404: not found\n");

    // A JSON-RPC error to a request.
    api.On("POST", kInspector,
           Reply::json(200, answer(200, R"([{"id":1,"error":{"code":-32601,"message":"Method not found"}}])")));
    // The number in the error is the id of the request, 1 here because --no-init makes it the
    // first message.
    EXPECT_EQ(run({"--no-init", "--method", "nope"}), 6);
    EXPECT_EQ(t.outText(), "");
    EXPECT_EQ(t.errText(), "Error: MCP request 1 failed: Method not found\n");

    // A raw message is sent as given, without initialize, and its error answer is printed.
    api.Reset();
    SetUp();
    api.On("POST", kInspector,
           Reply::json(200, answer(200, R"([{"id":"x","error":{"code":1,"message":"bad"}}])", R"(,"session_id":"s-9")")));
    // The string id "x" must arrive unchanged. Unlike the --method case above, an error in the
    // answer leaves the exit code at 0.
    ASSERT_EQ(run({"--message", R"({"jsonrpc":"2.0","id":"x","method":"ping"})"}), 0) << t.errText();
    ASSERT_EQ(bodies().size(), 1u);
    EXPECT_EQ(bodies()[0], J(R"({"message":{"jsonrpc":"2.0","id":"x","method":"ping"}})"));
    EXPECT_EQ(t.outText(),
              "Session:   s-9\nStatus:    200\n[\n  {\n    \"id\": \"x\",\n    \"error\": {\n      \"code\": 1,\n"
              "      \"message\": \"bad\"\n    }\n  }\n]\n");
    ASSERT_EQ(run({"--message", "{}", "-o", "json"}), 0);
    // The message has no id to match an answer by, and the result is null although the reply holds
    // an error.
    EXPECT_TRUE(J(t.outText())["result"].is_null());

    api.On("GET", "/projects/p1/mcp-server", Reply::json(404, "{}"));
    // A project without an MCP server exits with 4, apart from the 6 of a failing server.
    EXPECT_EQ(run({}), 4);
}

TEST(MCPInspectorResult, ResultMatchesIdsInTheirPlainForm) {
    // The ids mix strings and numbers, and the first message has none. Of the two answers under
    // "2", the one whose result is an object is returned.
    auto r = Json::parse(R"({"status":200,"messages":[{"method":"notifications/progress"},{"id":"2","result":"x"},
        {"id":"2","result":{"b":1}},{"id":3,"error":{"code":-1,"message":"no"}}]})")
                 .get<api::MCPInspectorResult>();
    EXPECT_EQ(r.Result(2), Json::parse(R"({"b":1})"));
    // An id without an answer gives null and does not throw.
    EXPECT_TRUE(r.Result(5).is_null());
    // The string "3" matches the number 3, and that message holds an error, so the call throws.
    // The text names the id without quotes.
    EXPECT_EQ(test::errorText([&] { r.Result("3"); }), "MCP request 3 failed: no");
    // A null id asks for no particular answer: it gives the object result, and the error under id
    // 3 is not raised.
    EXPECT_EQ(r.Result(nullptr), Json::parse(R"({"b":1})"));
}
