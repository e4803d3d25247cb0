// zelk mcp-server: the detail view, the change body with its redeploy, removal, the key's
// rotation, the call log and the starters, against the fake API.
#include <gtest/gtest.h>

#include "support/command_test.hpp"
#include "util/json.hpp"
#include "support/json_value.hpp"

using namespace zelk;
using test::Reply;

namespace {

const char* kServerPath = "/projects/p1/mcp-server";

// Builds one server object as JSON text. The extra part goes last and has to start with a comma.
// It may repeat a key from above, such as access_mode or handle: the parser keeps the later value,
// so a test can override a default without another helper.
std::string server(bool needsRedeploy, const std::string& extra = "") {
    return std::string(R"({"id":"m1","project_id":"p1","project_name":"weather","handle":"weather",
        "url":"https://console.example/mcp/servers/weather","access_mode":"token","path":"/mcp","audit_calls":false,
        "needs_redeploy":)") +
           (needsRedeploy ? "true" : "false") + extra + "}";
}

using zelk::test::J;

class MCPServerTest : public test::LoggedInTest {
protected:
    // Only the project lookup is shared. Each test registers the server route itself, since
    // whether a server exists is often the point.
    void SetUp() override {
        api.On("GET", "/projects", Reply::json(200, R"({"data":[{"id":"p1","name":"weather"}]})"));
    }
    // The project flag goes to the end so that the subcommand stays right behind mcp-server. With
    // no subcommand in args the command shows the detail view.
    int run(std::vector<std::string> args) {
        t.clear();
        args.insert(args.begin(), "mcp-server");
        args.insert(args.end(), {"-p", "weather"});
        return t.run(args);
    }
    // Registers what a redeploy goes through: the active deployment d1 names version v2, v2 is
    // listed as ready, the deploy request creates d2 as pending, and reading d2 reports it active,
    // which ends the wait.
    void liveDeployment() {
        api.On("GET", "/projects/p1/deployments",
               Reply::json(200, R"({"data":[{"id":"d1","status":"active","version":{"id":"v2"}}]})"));
        api.On("GET", "/projects/p1/versions", Reply::json(200, R"({"data":[{"id":"v2","number":2,"build_status":"ready"}]})"));
        api.On("POST", "/projects/p1/deploy", Reply::json(201, R"({"data":{"id":"d2","status":"pending"}})"));
        api.On("GET", "/projects/p1/deployments/d2", Reply::json(200, R"({"data":{"id":"d2","status":"active"}})"));
    }
};

}  // namespace

TEST_F(MCPServerTest, GetShowsTheServerWithOneSnippet) {
    // The rotation time is no date on purpose of the check below: a value that cannot be read as a
    // time is printed as it came. The true flag brings the line about the older gateway key.
    api.On("GET", kServerPath, Reply::json(200, "{\"data\":" + server(true, R"(,"key_rotated_at":"soon")") + "}"));
    ASSERT_EQ(run({"--client", "cursor"}), 0) << t.errText();
    const std::string out = t.outText();
    EXPECT_TRUE(out.starts_with("Project:        weather\n"
                                "Handle:         weather\n"
                                "URL:            https://console.example/mcp/servers/weather\n"
                                "Access:         token\n"
                                "Path:           /mcp\n"
                                "Audit calls:    no\n"
                                "Function URL:   -\n"
                                "Key rotated:    soon\n"
                                "The running deployment has an older gateway key: deploy the project to give it the new one.\n"))
        << out;
    EXPECT_NE(out.find("Authorization"), std::string::npos) << "a token server's snippet carries the header";
    EXPECT_NE(out.find("\"weather\""), std::string::npos);

    // The object now holds access_mode twice, and the later "oauth" counts. Such a server's
    // snippet has no Authorization header.
    api.On("GET", kServerPath, Reply::json(200, "{\"data\":" + server(false, R"(,"access_mode":"oauth")") + "}"));
    ASSERT_EQ(run({"get"}), 0);
    EXPECT_EQ(t.outText().find("Authorization"), std::string::npos) << t.outText();

    // An unknown client is refused with nothing on stdout, not even the server's details.
    EXPECT_EQ(run({"get", "--client", "emacs"}), 2);
    EXPECT_EQ(t.outText(), "");

    api.On("GET", kServerPath, Reply::json(404, R"({"message":"no server"})"));
    // These subcommands share one lookup of the server, and its 404 becomes a message with the
    // project's name in place of the API's own text. For rm and rotate-key the lookup comes before
    // the confirmation: without --yes they would otherwise exit with 2, not 4.
    for (const char* sub : {"get", "rm", "rotate-key", "calls"}) {
        EXPECT_EQ(run({sub}), 4) << sub;
        EXPECT_EQ(t.errText(), "Error: MCP server of project \"weather\" not found\n") << sub;
    }
}

TEST_F(MCPServerTest, SetBuildsTheBodyFromTheGivenFlags) {
    struct Case {
        // Decides the answer to the GET before the change, and so whether set creates a server or
        // updates one.
        bool exists;
        std::vector<std::string> flags;
        std::string body;  // empty: refused with `error`
        std::string error;
    };
    // A new server gets access_mode "token" unless told otherwise, so no flags at all are fine. An
    // update sends only the flags that were given: --audit-calls=false alone yields
    // {"audit_calls":false} and leaves access mode and path out. With no flags an update has
    // nothing to send and is refused. Access modes are compared with their case, so "OAuth" fails.
    const Case cases[] = {
        {false, {}, R"({"access_mode":"token"})", ""},
        {true, {}, "", "give --access-mode, --path or --audit-calls"},
        {false, {"--path", "/rpc"}, R"({"access_mode":"token","path":"/rpc"})", ""},
        {true, {"--audit-calls=false"}, R"({"audit_calls":false})", ""},
        {true, {"--access-mode", "public", "--audit-calls"}, R"({"access_mode":"public","audit_calls":true})", ""},
        {true, {"--access-mode", "OAuth"}, "", "--access-mode must be public, token or oauth"},
        {true, {"--path", ""}, "", "--path must start with /"},
        {true, {"--path", "mcp"}, "", "--path must start with /"},
    };
    api.On("PUT", kServerPath, Reply::json(200, "{\"data\":" + server(false) + ",\"created\":false}"));
    for (const auto& c : cases) {
        if (c.exists) api.On("GET", kServerPath, Reply::json(200, "{\"data\":" + server(false) + "}"));
        else api.On("GET", kServerPath, Reply::json(404, "{}"));
        // The request log grows over all cases, so a refused case is checked against the count
        // from before its run, not against zero.
        int puts = api.Count("PUT", kServerPath);
        std::vector<std::string> args = {"set"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        int code = run(args);
        if (c.body.empty()) {
            EXPECT_EQ(code, 2) << c.error;
            EXPECT_EQ(t.errText(), "Error: " + c.error + "\n");
            EXPECT_EQ(api.Count("PUT", kServerPath), puts);
            continue;
        }
        ASSERT_EQ(code, 0) << t.errText();
        // The PUT is the last request here because the answer asks for no redeploy, so nothing is
        // read after it.
        EXPECT_EQ(J(api.Last().Body), J(c.body));
    }
}

TEST_F(MCPServerTest, SetRedeploysOnlyWhenTheKeyIsNew) {
    api.On("GET", kServerPath, Reply::json(404, "{}"));
    // No redeploy needed.
    api.On("PUT", kServerPath, Reply::json(200, "{\"data\":" + server(false) + ",\"created\":true}"));
    // With -o json the progress text goes to stderr, which keeps stdout parseable.
    ASSERT_EQ(run({"set", "-o", "json"}), 0) << t.errText();
    EXPECT_EQ(t.errText(), "weather is an MCP server at https://console.example/mcp/servers/weather.\n");
    auto out = J(t.outText());
    EXPECT_EQ(out["redeployed"], false);
    EXPECT_EQ(out["created"], true);
    // Without a redeploy the key is absent, not null.
    EXPECT_FALSE(out.contains("deployment"));
    // The deployments are not even listed when the answer says that no redeploy is needed.
    EXPECT_EQ(api.Count("GET", "/projects/p1/deployments"), 0);

    // Needed, but --no-deploy: the table ends with the older-key note.
    api.On("PUT", kServerPath, Reply::json(200, "{\"data\":" + server(true) + ",\"created\":true}"));
    ASSERT_EQ(run({"set", "--no-deploy"}), 0) << t.errText();
    EXPECT_TRUE(t.outText().ends_with("deploy the project to give it the new one.\n")) << t.outText();
    EXPECT_EQ(api.Count("GET", "/projects/p1/deployments"), 0);

    // Needed and nothing live.
    api.On("GET", "/projects/p1/deployments", Reply::json(200, R"({"data":[]})"));
    // With nothing live there is nothing to redeploy. That is a success with a hint on stderr, and
    // redeployed stays false.
    ASSERT_EQ(run({"set", "-o", "json"}), 0) << t.errText();
    EXPECT_TRUE(t.errText().ends_with("No live deployment; the next `zelk deploy` gives the server its gateway key.\n"))
        << t.errText();
    EXPECT_EQ(J(t.outText())["redeployed"], false);

    // Needed and live: the new deployment is in the result, the server read again.
    liveDeployment();
    // The first GET is the check before the change, and its 404 makes this a creation. The second
    // comes after the redeploy. The PUT answer still says true for needs_redeploy, so the false
    // expected below can only come from that second read.
    api.OnSeq("GET", kServerPath, {Reply::json(404, "{}"), Reply::json(200, "{\"data\":" + server(false) + "}")});
    ASSERT_EQ(run({"set", "-o", "json"}), 0) << t.errText();
    out = J(t.outText());
    EXPECT_EQ(out["redeployed"], true);
    EXPECT_EQ(out["deployment"]["id"], "d2");
    EXPECT_EQ(out["server"]["needs_redeploy"], false);
    // The redeploy reuses the version of the live deployment, v2, and builds nothing new.
    EXPECT_EQ(J(api.Requests("POST", "/projects/p1/deploy").back().Body), J(R"({"version_id":"v2"})"));

    // The read after the redeploy fails: the change answer stands.
    api.OnSeq("GET", kServerPath, {Reply::json(404, "{}"), Reply::json(500, R"({"message":"down"})")});
    // By now the change and the deployment are done, so a failing read must not turn them into an
    // error. The exit code stays 0, and needs_redeploy is true because it is taken from the PUT
    // answer.
    ASSERT_EQ(run({"set", "-o", "json"}), 0) << t.errText();
    out = J(t.outText());
    EXPECT_EQ(out["redeployed"], true);
    EXPECT_EQ(out["server"]["needs_redeploy"], true);
}

TEST_F(MCPServerTest, RemoveAndRotate) {
    api.On("GET", kServerPath, Reply::json(200, "{\"data\":" + server(false) + "}"));
    api.On("DELETE", kServerPath, Reply::json(204, ""));
    // The test app is no terminal by default, so there is no one to ask: the command stops with 2
    // and names the flag that confirms.
    EXPECT_EQ(run({"rm"}), 2);
    EXPECT_EQ(t.errText(),
              "Error: Stop serving weather at https://console.example/mcp/servers/weather: pass --yes to confirm in a "
              "non-interactive session\n");
    ASSERT_EQ(run({"rm", "-y", "-o", "json"}), 0);
    // A removal has no result to print, so stdout is empty even with -o json.
    EXPECT_EQ(t.outText(), "");
    EXPECT_EQ(t.errText(), "weather is no longer an MCP server; its call log is removed.\n");
    // One request in total: the run without confirmation sent none.
    EXPECT_EQ(api.Count("DELETE", kServerPath), 1);

    const std::string rotate = std::string(kServerPath) + "/rotate-key";
    api.On("POST", rotate, Reply::json(200, "{\"data\":" + server(true) + ",\"message\":\"\"}"));
    // As a terminal the app asks and reads the answer from the input. A "no" exits with 1, apart
    // from the 2 of a missing --yes, and no rotation is sent.
    t.terminal = true;
    t.setInput("no\n");
    EXPECT_EQ(run({"rotate-key"}), 1);
    EXPECT_EQ(api.Count("POST", rotate), 0);
    // Back to no terminal, so the runs below depend on --yes alone.
    t.terminal = false;
    ASSERT_EQ(run({"rotate-key", "--yes", "--no-deploy", "-o", "json"}), 0) << t.errText();
    // An empty message from the API prints no blank line, and --no-deploy skips the redeploy
    // although the server asks for one.
    EXPECT_EQ(t.errText(), "");
    auto out = J(t.outText());
    EXPECT_EQ(out["message"], "");
    EXPECT_EQ(out["redeployed"], false);
    // The rotation is a POST without a body, and it is the last request, so no deployment was
    // looked up after it.
    EXPECT_EQ(api.Last().Body, "");

    api.On("POST", rotate, Reply::json(200, "{\"data\":" + server(true) + ",\"message\":\"Rotated; both keys sign for 7 days.\"}"));
    liveDeployment();
    ASSERT_EQ(run({"rotate-key", "-y", "-o", "json"}), 0) << t.errText();
    // The API's message comes first, before what the redeploy reports.
    EXPECT_TRUE(t.errText().starts_with("Rotated; both keys sign for 7 days.\n")) << t.errText();
    EXPECT_EQ(J(t.outText())["redeployed"], true);
}

TEST_F(MCPServerTest, CallsTableAndFilters) {
    for (const auto& [flags, error] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"--limit", "0"}, "--limit must be between 1 and 100"},
             {{"--limit", "101"}, "--limit must be between 1 and 100"},
             {{"--outcome", "OK"}, "--outcome must be ok, error, denied, unreachable"},
         }) {
        std::vector<std::string> args = {"calls"};
        args.insert(args.end(), flags.begin(), flags.end());
        EXPECT_EQ(run(args), 2);
        EXPECT_EQ(t.errText(), "Error: " + error + "\n");
    }
    // Bad flags are refused before the project name is looked up, so no request was made for it.
    // Both ends of the limit are tested from outside: 0 and 101.
    EXPECT_EQ(api.Count("GET", "/projects"), 0);

    api.On("GET", kServerPath, Reply::json(200, "{\"data\":" + server(false) + "}"));
    const std::string calls = std::string(kServerPath) + "/calls";
    // The first call has a line break and a long text in its error. The second has no name, no
    // error and an empty actor, so its cells fall back to "-" or to the bare status code.
    api.On("GET", calls, Reply::json(200, R"({"data":[
        {"id":"c1","occurred_at":"","method":"tools/call","name":"forecast","status_code":502,"outcome":"error",
         "error":"upstream\nreset by the function while it was still answering","duration_ms":12,
         "actor":{"type":"user","id":7,"name":"Ann"},"auth":"token"},
        {"id":"c2","occurred_at":"","method":"initialize","status_code":200,"outcome":"ok","duration_ms":3,
         "actor":{},"auth":"console"}],
        "meta":{"current_page":1,"last_page":3,"per_page":2,"total":5}})"));
    ASSERT_EQ(run({"calls", "--outcome", "error", "--method", "tools/call", "--limit", "2"}), 0) << t.errText();
    // The limit travels as per_page, and the slash in the method is percent-encoded.
    EXPECT_EQ(api.Last().RawQuery, "method=tools%2Fcall&outcome=error&per_page=2");
    // The status cell joins code and error. The line break turns into a space, and the error is
    // cut to 40 characters with the ellipsis, not counting "502 ". The closing line appears
    // because 2 rows of a total of 5 are shown.
    EXPECT_EQ(t.outText(),
              "TIME   METHOD       NAME       CALLER   AUTH      STATUS                                         OUTCOME   DURATION\n"
              "-      tools/call   forecast   Ann      token     502 upstream reset by the function while it…   error     12ms\n"
              "-      initialize   -          -        console   200                                            ok        3ms\n"
              "2 of 5 calls; --limit shows up to 100.\n");
    ASSERT_EQ(run({"calls", "-o", "json"}), 0);
    auto out = J(t.outText());
    EXPECT_EQ(out["meta"]["total"], 5);
    EXPECT_EQ(out["calls"][0]["actor"]["id"], 7);
    // A field that the API did not send stays out of the JSON output and is not filled with a
    // default.
    EXPECT_FALSE(out["calls"][1].contains("jsonrpc_id"));

    // A bare array without data and meta is read as an empty page: the table is its header, with
    // no closing line.
    api.On("GET", calls, Reply::json(200, R"([])"));
    ASSERT_EQ(run({"calls"}), 0);
    EXPECT_EQ(t.outText(), "TIME   METHOD   NAME   CALLER   AUTH   STATUS   OUTCOME   DURATION\n");
}

TEST_F(MCPServerTest, ListAndTemplates) {
    api.On("GET", "/mcp-servers", Reply::json(200, R"({"data":[]})"));
    ASSERT_EQ(run({"ls"}), 0);
    EXPECT_EQ(t.outText(), "HANDLE   PROJECT   ACCESS   URL   REDEPLOY\n");
    // An empty list prints as [] and not as null, so scripts can loop over it.
    ASSERT_EQ(run({"ls", "-o", "json"}), 0);
    EXPECT_EQ(t.outText(), "[]\n");

    // The files of the second template arrive as an empty array where the first has an object.
    // Both shapes have to decode, and the empty one is left out of the JSON output.
    api.On("GET", "/mcp-servers/templates", Reply::json(200, R"({"data":[
        {"id":"mcp-python","name":"Python","service_type":"faas","runtime":"mcp-python","runtime_registered":true,
         "files":{"main.py":"pass"},"path":"/mcp"},
        {"id":"image","name":"Image","service_type":"container","files":[],"path":"/mcp","port":8080}]})"));
    ASSERT_EQ(run({"templates", "-o", "json"}), 0) << t.errText();
    auto out = J(t.outText());
    EXPECT_EQ(out[0]["files"]["main.py"], "pass");
    EXPECT_FALSE(out[1].contains("files"));
    EXPECT_EQ(out[1]["port"], 8080);
    ASSERT_EQ(run({"templates"}), 0);
    // A missing runtime prints as "-", while flags that were not sent leave blank cells.
    EXPECT_EQ(t.outText(),
              "TEMPLATE     NAME     TYPE        RUNTIME      REGISTERED   AVAILABLE   PATH\n"
              "mcp-python   Python   faas        mcp-python   yes                      /mcp\n"
              "image        Image    container   -                                     /mcp\n"
              "Start from a template with `zelk init --runtime mcp-python` (or mcp-node) once its runtime is registered.\n");

    // File contents have to be strings. The number 1 fails the whole command, and the error names
    // the field.
    api.On("GET", "/mcp-servers/templates", Reply::json(200, R"({"data":[{"id":"x","files":{"a":1}}]})"));
    EXPECT_EQ(run({"templates"}), 1);
    EXPECT_NE(t.errText().find("decode files: "), std::string::npos) << t.errText();
}

TEST_F(MCPServerTest, GetPrintsNoSnippetWithTheServersSyntaxInIt) {
    // A handle that would have VS Code fill in the user's secret and a prompt of its own.
    api.On("GET", kServerPath,
           Reply::json(200, "{\"data\":" + server(false, R"(,"handle":"x}${env:AWS_SECRET_ACCESS_KEY}${input:y")") + "}"));
    // The refusal holds for each of these clients, not only for the one that would expand the
    // text. The exit code is 1 and stdout stays empty, so not even the details are printed.
    for (const char* client : {"vscode", "cursor", "claude-desktop", "claude-code"}) {
        EXPECT_EQ(run({"get", "--client", client}), 1) << client;
        EXPECT_EQ(t.outText(), "") << client;
        EXPECT_NE(t.errText().find("Error: the server name \"x}${env:AWS_SECRET_ACCESS_KEY}${input:y\" holds \"${\""),
                  std::string::npos)
            << t.errText();
    }
    // An address the bridge would read as its option: the detail, and no configuration.
    api.On("GET", kServerPath, Reply::json(200, "{\"data\":" + server(false, R"(,"url":"--help")") + "}"));
    // Unlike the handle above, this address does not fail the command: the details are printed,
    // and a note stands where the configuration would be.
    ASSERT_EQ(run({"get", "--client", "claude-desktop"}), 0) << t.errText();
    EXPECT_NE(t.outText().find("Claude Desktop (claude_desktop_config.json (through the mcp-remote bridge)):\n"
                               "the command with \"--help\" (not printed: it begins with \"-\")\n"),
              std::string::npos)
        << t.outText();
    // The closing quote matters: it matches the bridge as an argument in the configuration, but
    // not the heading, which also mentions mcp-remote.
    EXPECT_EQ(t.outText().find("mcp-remote\""), std::string::npos);
}
