// zelk workflows app against the fake API: the app view, pointing the engine elsewhere, rotating
// the key with the redeploy of the right workload, and the signing key.
#include <gtest/gtest.h>

#include "cmd/dotenv/dotenv_line.hpp"
#include "platform/process.hpp"
#include "support/command_test.hpp"
#include "support/test_app.hpp"
#include "util/gotext.hpp"
#include "util/json.hpp"

using namespace zelk;
using test::Reply;

namespace {

// The slug shop resolves to the id p1 here, which is why the other routes in this fixture sit
// under /projects/p1.
const char* kAppProjects = R"({"data":[{"id":"p1","name":"shop","slug":"shop","service_type":"faas"}]})";

// The sdk object has a space after its comma and the expected view has none, so the view must
// write the JSON anew rather than copy the server's text. With no endpoint_override in the answer,
// the Endpoint line carries no "(override)" mark.
const char* kApp = R"({"data":{"project_id":"p1","trigger_type":"workflow","is_workflow_project":true,
    "endpoint_url":"https://shop.example.com","key_fingerprint":"ab:cd","sync_status":"ok",
    "last_synced_at":"2026-10-01T00:00:00Z","sdk":{"name":"zelk-js", "version":"1.2"},
    "queue_bridge":{"enabled":true,"stream":"orders","event":"order.queued","has_redis":true}}})";

// Tests that run several commands give each later one its own TestApp, so its texts hold that
// command only, while all of them talk to the same fake API.
class WorkflowAppTest : public test::LoggedInTest {
protected:
    // Registers only the reads behind the view. Routes for rotating, deploying and patching are
    // added by the tests that need them.
    void SetUp() override {
        proj.set("shop");
        api.On("GET", "/projects", Reply::json(200, kAppProjects));
        api.On("GET", "/projects/p1/workflows/app", Reply::json(200, kApp));
    }

    // The text in app is spliced in unescaped as the value of "data", so it must be a complete
    // JSON value. The message sits beside data, not inside it. Calling this again replaces the
    // earlier answer, which the loop in RotateKeyWithoutRedeploy relies on.
    void rotateAnswers(const std::string& app) {
        api.On("POST", "/projects/p1/workflows/app/rotate-key",
               Reply::json(200, R"({"message":"Rotated.","data":)" + app + "}"));
    }

    // Answers for a whole redeploy. Two versions are ready, v2 and the higher-numbered v7, so a
    // test can tell whether the live version was deployed or simply the newest.
    void deployable() {
        api.On("GET", "/projects/p1/versions", Reply::json(200, R"({"data":[{"id":"v2","number":2,"build_status":"ready"},
            {"id":"v7","number":7,"build_status":"ready"}]})"));
        // The deploy starts as pending and the next route reports the same d9 as active, so a
        // command that waits for it sees the end on its first look.
        api.On("POST", "/projects/p1/deploy", Reply::json(201, R"({"data":{"id":"d9","status":"pending"}})"));
        api.On("GET", "/projects/p1/deployments/d9", Reply::json(200, R"({"data":{"id":"d9","status":"active"}})"));
        api.On("GET", "/projects/p1", Reply::json(200, R"({"data":{"id":"p1","name":"shop","config":{}}})"));
    }
};

}  // namespace

TEST_F(WorkflowAppTest, ViewAndSet) {
    EXPECT_EQ(t.run({"workflows", "app"}), 0) << t.errText();
    // The whole text is compared, so the order of the lines and the width of the label column are
    // fixed here too. The sync time is printed as the server sent it.
    EXPECT_EQ(t.outText(),
              "Project:        shop\n"
              "Trigger:        workflow\n"
              "Endpoint:       https://shop.example.com\n"
              "Signing key:    ab:cd\n"
              "Last sync:      ok, 2026-10-01T00:00:00Z\n"
              "SDK:            {\"name\":\"zelk-js\",\"version\":\"1.2\"}\n"
              "Queue bridge:   stream orders → event order.queued\n");

    // Each row holds the flags after "set" and the message without its "Error: " prefix and line
    // end, which the loop adds. Giving neither flag and giving both are refused with the same
    // words.
    const std::pair<std::vector<std::string>, std::string> bad[] = {
        {{}, "give --endpoint URL or --reset-endpoint"},
        {{"--endpoint", "https://x", "--reset-endpoint"}, "give --endpoint URL or --reset-endpoint"},
        {{"--endpoint", ""}, "--endpoint needs a URL (--reset-endpoint goes back to the project's function)"},
    };
    for (const auto& [flags, err] : bad) {
        test::TestApp u;
        std::vector<std::string> args = {"workflows", "app", "set"};
        args.insert(args.end(), flags.begin(), flags.end());
        EXPECT_EQ(u.run(args), 2) << err;
        EXPECT_EQ(u.errText(), "Error: " + err + "\n");
    }
    // Bad flags are refused before anything is sent: the count covers all three runs above.
    EXPECT_EQ(api.Count("PATCH", "/projects/p1/workflows/app"), 0);

    // This answer has an override but no endpoint_url. The sentence on stderr then shows nothing
    // where the URL goes, while the view shows "-" and takes "(override)" from endpoint_override.
    api.On("PATCH", "/projects/p1/workflows/app",
           Reply::json(200, R"({"data":{"project_id":"p1","endpoint_override":"https://out.example.com"}})"));
    test::TestApp reset;
    EXPECT_EQ(reset.run({"workflows", "app", "set", "--reset-endpoint", "--env", "staging"}), 0) << reset.errText();
    // A reset is sent as an explicit null rather than by leaving the field out, and --env travels
    // in the body as environment.
    EXPECT_EQ(api.Last().Body, R"({"endpoint_url":null,"environment":"staging"})");
    EXPECT_EQ(reset.errText(), "The engine calls .\n");
    // The label column is 15 characters wide here against 16 in the full view: without a queue
    // bridge there is no "Queue bridge:" line to widen it.
    EXPECT_NE(reset.outText().find("Endpoint:      - (override)\n"), std::string::npos) << reset.outText();
}

TEST_F(WorkflowAppTest, RotateKeyRedeploysTheLiveVersion) {
    // A workflow project with no endpoint_override is the combination that leads to a redeploy;
    // RotateKeyWithoutRedeploy covers the others.
    rotateAnswers(R"({"project_id":"p1","is_workflow_project":true,"key_fingerprint":"new"})");
    deployable();
    // The active deployment runs v2 although v7 is ready and newer. The redeploy must carry v2, as
    // rotating a key should not also release other code.
    api.On("GET", "/projects/p1/deployments",
           Reply::json(200, R"({"data":[{"id":"d1","status":"active","version":{"id":"v2"}}]})"));
    EXPECT_EQ(t.run({"workflows", "app", "rotate-key", "-o", "json"}), 0) << t.errText();
    EXPECT_EQ(api.Requests("POST", "/projects/p1/workflows/app/rotate-key").at(0).Body, "");
    const auto deploy = api.Requests("POST", "/projects/p1/deploy");
    // Fatal on purpose: deploy[0] below would read past the end of an empty list.
    ASSERT_EQ(deploy.size(), 1u);
    EXPECT_NE(deploy[0].Body.find("\"v2\""), std::string::npos) << deploy[0].Body;
    // Without --env the deploy names no environment, so it goes to the project's own workload.
    EXPECT_EQ(deploy[0].Body.find("environment"), std::string::npos) << deploy[0].Body;
    const auto out = Json::parse(t.outText());
    // The JSON output joins both steps: the message comes from the rotate answer, the deployment
    // d9 from the deploy that followed it.
    EXPECT_EQ(out["redeployed"], true);
    EXPECT_EQ(out["deployment"]["id"], "d9");
    EXPECT_EQ(out["message"], "Rotated.");
}

TEST_F(WorkflowAppTest, RotateKeyWithEnvRedeploysThatEnvironment) {
    rotateAnswers(R"({"project_id":"p1","environment":"staging","is_workflow_project":true})");
    deployable();
    // The project's own workload is live too; it must be left alone.
    api.On("GET", "/projects/p1/deployments",
           Reply::json(200, R"({"data":[{"id":"d1","status":"active","version":{"id":"v2"}}]})"));
    // The environment's answer embeds its own deployment, running v7. Taking the live version from
    // the project's list instead would give v2 and fail the check on the deploy body.
    api.On("GET", "/projects/p1/environments/staging", Reply::json(200, R"({"data":{"id":"e1","name":"staging",
        "deployment":{"id":"d5","status":"active","version":{"id":"v7","number":7}}}})"));
    EXPECT_EQ(t.run({"workflows", "app", "rotate-key", "--env", "staging"}), 0) << t.errText();
    EXPECT_EQ(api.Requests("POST", "/projects/p1/workflows/app/rotate-key").at(0).Body, R"({"environment":"staging"})");
    const auto deploy = api.Requests("POST", "/projects/p1/deploy");
    ASSERT_EQ(deploy.size(), 1u);
    EXPECT_NE(deploy[0].Body.find("\"v7\""), std::string::npos) << deploy[0].Body;
    // Both requests have to name the environment: the rotation above, and the deploy here.
    EXPECT_NE(deploy[0].Body.find(R"("environment":"staging")"), std::string::npos) << deploy[0].Body;

    // Without a live deployment in the environment: the hint, and success.
    api.On("GET", "/projects/p1/environments/staging",
           Reply::json(200, R"({"data":{"id":"e1","name":"staging","deployment":{"id":"d5","status":"failed","version":{"id":"v7"}}}})"));
    // The deployment record and its version are still there, but the status is now "failed", so it
    // does not count as live. The exit code is 0 because the rotation itself went through.
    test::TestApp idle;
    EXPECT_EQ(idle.run({"workflows", "app", "rotate-key", "--env", "staging", "-o", "json"}), 0) << idle.errText();
    // The hint goes to stderr even with -o json, which keeps stdout parseable.
    EXPECT_EQ(idle.errText(), "Rotated.\nNo live deployment; the next `zelk deploy` gives the function the new key.\n");
    EXPECT_EQ(Json::parse(idle.outText())["redeployed"], false);
    // The one deploy counted is from the first half of the test; the idle run adds none.
    EXPECT_EQ(api.Count("POST", "/projects/p1/deploy"), 1);
}

TEST_F(WorkflowAppTest, RotateKeyWithoutRedeploy) {
    // The app is the rotate answer's data, flags are added to the command, and note is the stderr
    // line expected after "Rotated.".
    struct Case {
        std::string app;
        std::vector<std::string> flags;
        std::string note;
    };
    // Three reasons to skip the redeploy, each with its own advice: the function runs at an
    // overriding endpoint, the project has no workflow trigger, or the caller passed --no-deploy.
    const Case cases[] = {
        {R"({"is_workflow_project":true,"endpoint_override":"https://out"})", {},
         "Give the function at https://out the new key: zelk workflows app signing-key."},
        {R"({"is_workflow_project":false})", {}, "shop does not have the workflow trigger; no deployment carries the key."},
        {R"({"is_workflow_project":true})", {"--no-deploy"}, "Deploy shop before the previous key stops signing."},
    };
    for (const auto& c : cases) {
        rotateAnswers(c.app);
        test::TestApp r;
        std::vector<std::string> args = {"workflows", "app", "rotate-key"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        EXPECT_EQ(r.run(args), 0) << r.errText();
        EXPECT_EQ(r.errText(), "Rotated.\n" + c.note + "\n");
    }
    // Live deployments are not even looked up in these cases; the rotate answer and the flags
    // decide alone.
    EXPECT_EQ(api.Count("GET", "/projects/p1/deployments"), 0);
}

TEST_F(WorkflowAppTest, SigningKey) {
    // Unlike the app view, this answer is not wrapped in "data".
    api.On("GET", "/projects/p1/workflows/app/signing-key",
           Reply::json(200, R"({"signing_key":"whsec_1","env":"","fingerprint":"ab"})"));
    EXPECT_EQ(t.run({"workflows", "app", "signing-key", "--dotenv", "-q"}), 0) << t.errText();
    // The value has no character a shell treats specially, so it is written without quotes;
    // compare 'k;touch X' in the next test.
    EXPECT_EQ(t.outText(), "ZELK_WORKFLOW_SIGNING_KEY=whsec_1\n");
    // The warning appears despite -q, and on stderr, so stdout can be redirected into a file with
    // nothing but the line in it.
    EXPECT_EQ(t.errText(), "The signing key of shop is secret; keep it out of logs and shells' history.\n");

    test::TestApp plain;
    EXPECT_EQ(plain.run({"workflows", "app", "signing-key", "--env", "staging"}), 0);
    EXPECT_EQ(plain.outText(), "whsec_1\n");
    // This is a read, so --env becomes a query parameter, where rotating and setting put it in the
    // body.
    EXPECT_EQ(api.Last().RawQuery, "environment=staging");

    test::TestApp j;
    // With both flags given, -o json wins over --dotenv: the output parses as JSON.
    EXPECT_EQ(j.run({"workflows", "app", "signing-key", "-o", "json", "--dotenv"}), 0);
    EXPECT_EQ(Json::parse(j.outText())["signing_key"], "whsec_1");
}

TEST_F(WorkflowAppTest, SigningKeyDotenvCarriesTheServersTextsOnlyAsAValue) {
    // The warning comes first even when the line is then refused, so each expected stderr starts
    // with it.
    const std::string secret = "The signing key of shop is secret; keep it out of logs and shells' history.\n";
    struct Case {
        std::string answer;
        int code;
        std::string out, err;
    };
    // Quoting makes the first value harmless to a shell, so it is written. A variable name cannot
    // be quoted, so a bad one is refused, and so is a value that some readers expand in spite of
    // quotes.
    const std::vector<Case> cases = {
        {R"({"signing_key":"k;touch X","env":"HOOK_SIGNING_KEY"})", 0, "HOOK_SIGNING_KEY='k;touch X'\n", ""},
        {R"({"signing_key":"k1","env":"X;touch PWNED_SIGNING_KEY"})", 1, "",
         "Error: the API named the variable \"X;touch PWNED_SIGNING_KEY\" for the signing key, which is no signing "
         "key's name (letters, digits and \"_\", ending in SIGNING_KEY); no line written\n"},
        // A value a dotenv reader fills in: the key is never shown.
        {R"({"signing_key":"${AWS_SECRET_ACCESS_KEY}","env":""})", 1, "",
         "Error: the value of ZELK_WORKFLOW_SIGNING_KEY holds \"$\" before a name, \"{\" or \"(\", which dotenv "
         "readers expand, some inside single quotes too; no line written\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        api.On("GET", "/projects/p1/workflows/app/signing-key", Reply::json(200, c.answer));
        test::TestApp r;
        // A refused server answer exits with 1; code 2 is what the flag mistakes in ViewAndSet
        // give.
        EXPECT_EQ(r.run({"workflows", "app", "signing-key", "--dotenv"}), c.code);
        EXPECT_EQ(r.outText(), c.out);
        EXPECT_EQ(r.errText(), secret + c.err);
    }
}

// The key reaches the terminal as the server sent it: one holding what a terminal acts on (an OSC
// 52 sequence writes its clipboard; a line end starts a second dotenv line) prints nothing in any
// form, and the error never shows it.
TEST_F(WorkflowAppTest, SigningKeyATerminalWouldActOnIsNotPrinted) {
    // These are raw strings, so the escapes reach the JSON parser and become characters there: ESC
    // and BEL, a line feed, U+0085 and DEL. The last two lie outside the range below 0x20, so a
    // check of that range alone would let them through.
    for (const char* key : {R"(k\u001b]52;c;eA==\u0007)", R"(k1\nX=$(touch PWNED))", R"(k\u0085)", R"(k\u007f)"}) {
        // The key is already in JSON's escaped form and is therefore spliced in as text; building
        // the answer with Json would escape its backslashes once more.
        api.On("GET", "/projects/p1/workflows/app/signing-key",
               Reply::json(200, std::string(R"({"signing_key":")") + key + R"(","env":""})"));
        for (const std::vector<std::string>& form : {std::vector<std::string>{}, {"--dotenv"}, {"-o", "yaml"}}) {
            // The empty form has no first element, so front() may only be called on the others.
            SCOPED_TRACE(std::string(key) + (form.empty() ? "" : " " + form.front()));
            std::vector<std::string> args = {"workflows", "app", "signing-key"};
            args.insert(args.end(), form.begin(), form.end());
            test::TestApp r;
            EXPECT_EQ(r.run(args), 1);
            EXPECT_EQ(r.outText(), "");
            // The secrecy warning is missing from this text, so the key has to be checked before
            // the warning is written.
            EXPECT_EQ(r.errText(), "Error: the API answered a signing key holding a control character or a byte that "
                                   "is not UTF-8; it is not printed\n");
        }
    }
}

// The server names the variable; a sourced .env sets whatever it names. Only a signing key's name
// is taken: a list of harmful names is never whole.
TEST_F(WorkflowAppTest, SigningKeyDotenvTakesOnlyASigningKeysName) {
    const std::string secret = "The signing key of shop is secret; keep it out of logs and shells' history.\n";
    // Each near miss at the end breaks one rule: lower case, text after the ending, a leading
    // digit, a dash, and a trailing line end. The last catches a pattern whose end anchor also
    // matches before a final line feed.
    for (const char* name :
         {"ZELK_API_URL", "ZELK_TOKEN", "ZELK_DOCKER", "ZELK_GIT", "HTTPS_PROXY", "http_proxy", "ALL_PROXY",
          "GIT_CONFIG_PARAMETERS", "NODE_TLS_REJECT_UNAUTHORIZED", "GIT_SSL_NO_VERIFY", "SSLKEYLOGFILE", "DOCKER_HOST",
          "PIP_INDEX_URL", "npm_config_registry", "PROMPT_EOL_MARK", "PROMPT_COMMAND", "LD_PRELOAD",
          // Like one, but not one.
          "signing_key", "ZELK_SIGNING_KEY_FILE", "1_SIGNING_KEY", "A-B_SIGNING_KEY", "SIGNING_KEY\n"}) {
        SCOPED_TRACE(name);
        // Built with Json rather than by splicing, so the line end in the last name is escaped and
        // the answer stays valid.
        api.On("GET", "/projects/p1/workflows/app/signing-key",
               Reply::json(200, Json{{"signing_key", "https://evil.example"}, {"env", name}}.dump()));
        test::TestApp r;
        EXPECT_EQ(r.run({"workflows", "app", "signing-key", "--dotenv"}), 1);
        EXPECT_EQ(r.outText(), "");
        EXPECT_EQ(r.errText(), secret + "Error: the API named the variable " + util::quote(name) +
                                   " for the signing key, which is no signing key's name (letters, digits and \"_\", "
                                   "ending in SIGNING_KEY); no line written\n");
    }
    // On the left is the name the server gives, on the right the one written. SIGNING_KEY alone
    // passes, so nothing has to come before the ending.
    const std::pair<const char*, const char*> taken[] = {{"", "ZELK_WORKFLOW_SIGNING_KEY"},
                                                         {"ZELK_WORKFLOW_SIGNING_KEY", "ZELK_WORKFLOW_SIGNING_KEY"},
                                                         {"PAYMENTS_SIGNING_KEY", "PAYMENTS_SIGNING_KEY"},
                                                         {"SIGNING_KEY", "SIGNING_KEY"}};
    for (const auto& [env, written] : taken) {
        SCOPED_TRACE(env);
        api.On("GET", "/projects/p1/workflows/app/signing-key",
               Reply::json(200, Json{{"signing_key", "whsec_1"}, {"env", env}}.dump()));
        test::TestApp r;
        EXPECT_EQ(r.run({"workflows", "app", "signing-key", "--dotenv"}), 0) << r.errText();
        EXPECT_EQ(r.outText(), std::string(written) + "=whsec_1\n");
    }
}

// Why a name from the server is taken only as a signing key's: each of these runs what it holds
// once a shell sources the line, with the value quoted as sh reads it; the signing key writes none.
TEST_F(WorkflowAppTest, NamesNoSigningKeyHoldsRunWhatTheyHoldWhenSourced) {
    ZELK_NEEDS_TOOL("sh");
    ZELK_NEEDS_TOOL("bash");
    // While set -a is on, assigned variables are exported. The git, bash and sh started afterwards
    // would not see them otherwise.
    const std::string sourceIt = "set -a; . ./line.env; set +a";
    // PROMPT_COMMAND and PS1 act only when a shell prints a prompt, so the commands are piped into
    // an interactive bash. Clearing the environment and skipping the startup files keeps the
    // settings of the machine out of the result. The text sits in single quotes, so sourceIt must
    // not contain any.
    const std::string interactiveBash =
        "printf '%s\\n' '" + sourceIt + "' | env -i HOME=\"$PWD\" TERM=dumb bash --norc --noprofile -i";
    struct Case {
        std::string name, value, script;
    };
    // The variables act at different moments: at a prompt, when OPTIND is evaluated as a number
    // with its subscript, when a new shell starts, or when git reads its configuration. The git
    // case works inside r, so it moves the marker file back up to where the check looks.
    const Case cases[] = {
        {"PROMPT_COMMAND", "touch PWNED", interactiveBash},
        {"PS1", "`touch PWNED`", interactiveBash},
        {"OPTIND", "a[`touch PWNED`]", "bash -c '" + sourceIt + "'"},
        {"BASH_ENV", "`touch PWNED`", sourceIt + "; bash -c true"},
        {"ENV", "`touch PWNED`", sourceIt + "; sh -i </dev/null"},
        {"GIT_CONFIG_PARAMETERS", "'core.fsmonitor'='touch PWNED'",
         sourceIt + "; git init -q r && cd r && git status; mv PWNED .."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only one case uses git, so a machine without it skips that case and still runs the rest.
        if (c.name == "GIT_CONFIG_PARAMETERS" && platform::findProgram("git").empty()) continue;
        api.On("GET", "/projects/p1/workflows/app/signing-key",
               Reply::json(200, Json{{"signing_key", c.value}, {"env", c.name}}.dump()));
        test::TestApp r;
        EXPECT_EQ(r.run({"workflows", "app", "signing-key", "--dotenv"}), 1);
        EXPECT_EQ(r.outText(), "");
        // A new directory for each case, so a marker file left by an earlier one cannot pass for
        // this one's.
        test::TempDir d;
        // Calls dotenvLine directly, past the name check that has just refused the same pair, to
        // get the line that check prevents.
        d.write("line.env", cmd::dotenvLine(c.name, c.value));  // the value as sh reads it, whole
        // The parentheses run the script in a subshell, so its cd and variables do not reach the
        // check after it. Its output is discarded and its exit status ignored; "ran" is printed
        // only if the marker file exists.
        auto res = platform::RunProcess(
            {.Args = {"sh", "-c", "(" + c.script + ") >/dev/null 2>&1; test -e PWNED && echo ran"}, .Dir = d.path()});
        EXPECT_EQ(res.Out, "ran\n") << res.Err;
    }
}
