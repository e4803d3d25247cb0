// zelk login against the fake API with a temporary contexts file.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "config/config.hpp"
#include "cmd/root/errors.hpp"
#include "platform/platform.hpp"
#include "cmd/login.hpp"
#include "cmd/login_fixture.hpp"
#include "support/command_test.hpp"
#include "support/fake_api.hpp"
#include "support/run_stoppable.hpp"
#include "support/test_app.hpp"
#include "util/json.hpp"
#include "util/timefmt.hpp"

using namespace zelk;
using namespace std::chrono;
using test::EnvGuard;
using test::FakeAPI;
using test::Reply;

namespace {

// The id is a number here, yet the -o json output is expected to print it as the string "5". The
// username, not the name, is what the "as alice" line and the saved context hold.
const char* kMe = R"({"id":5,"name":"Alice A","username":"alice","email":"a@example.com"})";

// A test registers its replies on api, runs one or more TestApps and then compares exit code, both
// output streams, the recorded requests and the contexts file. The replies, the request log and
// the file outlive a single run, so tests that loop over cases clear what could leak from one case
// into the next.
class LoginTest : public test::ContextsFileTest {
protected:
    // The context name a login picks without --name: the host of api.URL() with neither scheme nor
    // port. Tests use it to plant an earlier context under the name the next login will write, and
    // to find the result.
    std::string host() const { return "127.0.0.1"; }
    // The server of a password login: session "sess", new token id 7 "new-secret".
    void passwordServer(const std::string& expiresAt = "") {
        // "sess" is good for creating the API token and for logging out; calls after that are
        // expected to carry "new-secret". The two differing values let a test tell from the
        // Authorization header which credential a request used.
        api.On("POST", "/auth/login", Reply::json(200, R"({"token":"sess","user":{"username":"alice"}})"));
        // Without an argument the record has no expires_at key at all, which a login saves as a
        // context without expiry. With one, the fragment brings its own opening and closing quote,
        // and the last "}" closes the record in both cases.
        std::string rec = R"({"id":7,"name":"ci","abilities":[])" +
                          (expiresAt.empty() ? std::string() : R"(,"expires_at":")" + expiresAt + "\"") + "}";
        api.On("POST", "/tokens", Reply::json(201, R"({"plain_token":"new-secret","token":)" + rec + "}"));
        api.On("POST", "/auth/logout", Reply::json(204, ""));
        api.On("GET", "/auth/me", Reply::json(200, kMe));
        // The pattern takes in the new token 7 as well as an older one such as old-id, so a
        // deletion that should not happen also succeeds here. Tests must therefore count the
        // DELETE requests to notice it.
        api.On("DELETE", "/tokens/*", Reply::json(204, ""));
    }
};

// Joins method, path and Authorization header per request, in the order recorded, so one
// comparison checks both the sequence and the credential of each step. A request without the
// header leaves a trailing blank, as in "POST /auth/login ".
std::vector<std::string> methodsAndPaths(const FakeAPI& api) {
    std::vector<std::string> out;
    for (const auto& r : api.Requests()) out.push_back(r.Method + " " + r.Path + " " + r.Header("Authorization"));
    return out;
}

}  // namespace

// Whatever way the token comes in, the outcome must be the same: equal output, the same two
// requests and the same saved context. Only the token value and the prompt differ between cases.
TEST_F(LoginTest, TokenRoads) {
    struct Case {
        const char* name;
        std::vector<std::string> extra;
        const char* input;
        const char* envToken;
        bool terminal;
        std::vector<std::string> secrets;
        const char* wantToken;
    };
    // Blanks and the line end around a token are dropped, from stdin and from the prompt alike: "
    // tok-stdin \n" is sent and saved as "tok-stdin". With both sources present, --token-stdin
    // beats ZELK_TOKEN.
    const Case cases[] = {
        {"stdin", {"--token-stdin"}, "  tok-stdin \n", nullptr, false, {}, "tok-stdin"},
        {"stdin without line end", {"--token-stdin"}, "tok-eof", nullptr, false, {}, "tok-eof"},
        {"environment", {}, "", "tok-env", false, {}, "tok-env"},
        {"stdin wins over environment", {"--token-stdin"}, "tok-stdin\n", "tok-env", false, {}, "tok-stdin"},
        {"prompt", {}, "", nullptr, true, {" tok-prompt "}, "tok-prompt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        api.Reset();
        // Takes away the file the previous case saved, so a case cannot pass on an old record. In
        // the first case there is no file yet, which remove reports by returning false, not as an
        // error.
        std::filesystem::remove(test::fsPath(cfgPath));
        api.On("GET", "/auth/me", Reply::json(200, kMe));
        // The two entries give the "(2)" in the expected scope line, and token_scoped false gives
        // its wording "all permissions of the user".
        api.On("GET", "/auth/permissions", Reply::json(200, R"({"permissions":["b","a"],"token_scoped":false})"));
        EnvGuard token("ZELK_TOKEN", c.envToken);
        test::TestApp t(c.input);
        t.terminal = c.terminal;
        for (const auto& s : c.secrets) t.secrets.push_back(s);
        std::vector<std::string> args = {"login", api.URL()};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        ASSERT_EQ(t.run(args), 0) << t.errText();
        EXPECT_EQ(t.outText(), "Logged in to " + api.URL() + " as alice (context \"127.0.0.1\", saved in " + cfgPath +
                                   ").\nToken scopes: all permissions of the user (2).\n");
        EXPECT_EQ(t.errText(), "");
        EXPECT_EQ(t.prompts, c.terminal ? std::vector<std::string>{"API token: "} : std::vector<std::string>{});
        auto reqs = api.Requests();
        // An assertion that ends the test, because the lines below index into reqs.
        ASSERT_EQ(reqs.size(), 2u);
        EXPECT_EQ(reqs[0].Path, "/auth/me");
        EXPECT_EQ(reqs[0].Header("Authorization"), std::string("Bearer ") + c.wantToken);
        auto f = saved();
        EXPECT_EQ(f.CurrentContext, "127.0.0.1");
        const auto& rec = f.Contexts.at("127.0.0.1");
        EXPECT_EQ(rec.APIURL, api.URL());
        EXPECT_EQ(rec.Token, c.wantToken);
        EXPECT_EQ(rec.User, "alice");
        // A token that was handed in has no known id. A later password login relies on this gap:
        // with no id there is nothing it could revoke, as the "pasted token before" case of
        // PasswordLoginRevocationRules shows.
        EXPECT_EQ(rec.TokenID, "");
    }
}

TEST_F(LoginTest, AddressFromEnvironmentNameFlagAndJSON) {
    // The address is given with a trailing "/api/" and must be saved and printed without it, equal
    // to plain api.URL(). No address argument is passed, so the variable is the only source.
    EnvGuard u("ZELK_API_URL", (api.URL() + "/api/").c_str());
    api.On("GET", "/auth/me", Reply::json(200, kMe));
    test::TestApp t("tok\n");
    ASSERT_EQ(t.run({"login", "--token-stdin", "--name", "dev", "-o", "json"}), 0) << t.errText();
    // No permissions endpoint: no permissions key and no scope line.
    EXPECT_EQ(t.outText(), "{\n  \"api_url\": \"" + api.URL() + "\",\n  \"context\": \"dev\",\n  \"user\": {\n"
                           "    \"id\": \"5\",\n    \"name\": \"Alice A\",\n    \"username\": \"alice\",\n"
                           "    \"email\": \"a@example.com\"\n  }\n}\n");
    EXPECT_EQ(saved().Contexts.at("dev").APIURL, api.URL());
}

// The address is read as a line of standard input, the token through the hidden prompt. Only the
// address question shows up in errText(); TestApp records hidden prompts in prompts instead.
TEST_F(LoginTest, PromptsForAddressAndTokenOnATerminal) {
    api.On("GET", "/auth/me", Reply::json(200, kMe));
    test::TestApp h(api.URL() + "\n");
    h.terminal = true;
    h.secrets = {"tok"};
    ASSERT_EQ(h.run({"login", "--name", "local"}), 0) << h.errText();
    EXPECT_EQ(h.errText(), "Zelk URL: ");
    EXPECT_EQ(saved().Contexts.at("local").APIURL, api.URL());
}

// Exit codes tell the failures apart: 2 for wrong usage, 3 for a token the API rejects, 8 for a
// server error and 1 for stdin that ends before a token.
TEST_F(LoginTest, Failures) {
    struct Case {
        const char* name;
        std::vector<std::string> args;  // "URL" stands for the fake server
        const char* input;
        bool terminal;
        Reply me;
        int code;
        const char* err;  // beginning of standard error
    };
    const Reply ok = Reply::json(200, kMe);
    // The two stdin cases look alike but differ: " \n" is a line that was read and is blank after
    // trimming, hence a usage error with code 2, while "" ends at once, hence a read error with
    // code 1.
    const Case cases[] = {
        {"no address", {"login"}, "", false, ok, 2,
         "Error: give the API URL: zelk login https://zelk.example.com\n"},
        {"bad address", {"login", "ftp://x"}, "", false, ok, 2,
         "Error: invalid Zelk API URL \"ftp://x\": scheme must be http or https\n"},
        {"no token on a pipe", {"login", "URL"}, "tok\n", false, ok, 2,
         "Error: no token: pipe it with --token-stdin or set ZELK_TOKEN\n"},
        {"empty stdin", {"login", "URL", "--token-stdin"}, " \n", false, ok, 2, "Error: stdin held no token\n"},
        {"no stdin", {"login", "URL", "--token-stdin"}, "", false, ok, 1,
         "Error: read the token from stdin: EOF\n"},
        {"empty prompt", {"login", "URL"}, "", true, ok, 2, "Error: no token entered\n"},
        {"ttl without password", {"login", "URL", "--token-ttl", "1h"}, "", false, ok, 2,
         "Error: --token-ttl sets the lifetime of the API token --with-password creates\n"},
        {"bad ttl", {"login", "URL", "--with-password", "--token-ttl", "soon"}, "", false, ok, 2,
         "Error: --token-ttl: invalid duration \"soon\"\n"},
        {"username needed", {"login", "URL", "--with-password", "--password-stdin"}, "pw\n", false, ok, 2,
         "Error: pass --username\n"},
        {"password needs stdin", {"login", "URL", "--with-password", "--username", "alice"}, "", false, ok, 2,
         "Error: pass --password-stdin in a non-interactive session\n"},
        {"blank username", {"login", "URL", "--with-password", "--username", " ", "--password-stdin"}, "pw\n", false,
         ok, 2, "Error: give the user name or e-mail address (--username)\n"},
        {"rejected token", {"login", "URL", "--token-stdin"}, "bad\n", false,
         Reply::json(401, R"({"message":"Unauthenticated."})"), 3,
         "Error: the API rejected the token: GET /auth/me: 401 Unauthenticated.\n"},
        {"server down", {"login", "URL", "--token-stdin"}, "tok\n", false, Reply::json(500, R"({"message":"boom"})"),
         8, "Error: GET /auth/me: 500 boom\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        api.Reset();
        api.On("GET", "/auth/me", c.me);
        test::TestApp t(c.input);
        t.terminal = c.terminal;
        // Two blanks rather than an empty string: the prompt's answer has to be trimmed before it
        // is judged, or the blanks would go out as a token instead of giving "no token entered".
        if (c.terminal) t.secrets = {"  "};
        std::vector<std::string> args;
        for (const auto& a : c.args) args.push_back(a == "URL" ? api.URL() : a);
        EXPECT_EQ(t.run(args), c.code);
        // rfind with position 0 can match only at the start, so this is a prefix test. The message
        // may go on after the expected text, but nothing, such as a warning, may come before it.
        EXPECT_EQ(t.errText().rfind(c.err, 0), 0u) << t.errText();
        EXPECT_EQ(t.outText(), "");
        // Holds for the whole loop without any cleanup, since a failed login must not create the
        // file. One case that did would also make the cases after it fail here.
        EXPECT_FALSE(std::filesystem::exists(test::fsPath(cfgPath)));
        // Usage errors have to be found before the first request, so a mistyped command never
        // touches the server. The reply for /auth/me is registered all the same; the empty log
        // shows it was not asked for.
        if (c.code == 2) {
            EXPECT_TRUE(api.Requests().empty());
        }
    }
}

TEST_F(LoginTest, StdinTokenIsTheCommandsOneStdinReader) {
    // After reading the token, standard input is taken: a second reader in the same command
    // would be refused.
    struct Case {
        std::vector<std::string> args;
        const char* reader;
    };
    const Case cases[] = {
        {{"login", api.URL(), "--token-stdin"}, "--token-stdin"},
        {{"login", api.URL(), "--with-password", "--username", "a", "--password-stdin"}, "--password-stdin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reader);
        test::TestApp t("secret\n");
        // No replies are registered in this test and the exit code is ignored. What counts is the
        // claim on standard input, which is kept in t.app after the run and names the flag that
        // took it.
        t.run(c.args);
        try {
            t.app->claimStdin("a file \"-\"");
            // Reached only when claimStdin returns normally; without this line a missing refusal
            // would let the test pass unnoticed.
            ADD_FAILURE() << "second reader accepted";
        } catch (const cmd::usageError& e) {
            EXPECT_EQ(std::string(e.what()),
                      std::string(c.reader) + " and a file \"-\" both read standard input; only one of them can");
        }
    }
}

// The order of requests is the point here. The session token creates the API token and is then
// logged out, the new token proves itself on /auth/me, and only then is the old one deleted, so a
// failure before that leaves the earlier login usable.
TEST_F(LoginTest, PasswordLoginRotatesThePreviousToken) {
    // The previous password login of this context: same address, not expired.
    save(host(), {api.URL(), "old-secret", "old-id", system_clock::now() + hours(5), "alice"});
    passwordServer("2030-01-02T03:04:05Z");
    // A 404 for the permissions must not fail the login; it only drops the scope line from the
    // output.
    api.On("GET", "/auth/permissions", Reply::json(404, "{}"));
    test::TestApp t("pw \n");
    ASSERT_EQ(t.run({"login", api.URL(), "--with-password", "--username", " alice ", "--password-stdin",
                     "--token-name", "ci", "--token-ttl", "30d"}),
              0)
        << t.errText();

    std::vector<std::string> want = {
        "POST /auth/login ",           "POST /tokens Bearer sess",          "POST /auth/logout Bearer sess",
        "GET /auth/me Bearer new-secret", "DELETE /tokens/old-id Bearer new-secret",
        "GET /auth/permissions Bearer new-secret"};
    EXPECT_EQ(methodsAndPaths(api), want);
    auto reqs = api.Requests();
    // The password keeps its blanks; the user name is trimmed.
    EXPECT_EQ(Json::parse(reqs[0].Body), Json::parse(R"({"login":"alice","password":"pw "})"));
    Json created = Json::parse(reqs[1].Body);
    EXPECT_EQ(created["name"], "ci");
    // Without a choice of abilities the key is left out of the request altogether, not sent as an
    // empty list.
    EXPECT_FALSE(created.contains("abilities"));
    auto exp = util::parseRFC3339(created["expires_at"].get<std::string>());
    ASSERT_TRUE(exp);
    // 30d means 30 times 24 hours, 720 hours from now. The command read its clock a little earlier
    // than this line does, and the text form may drop fractions of a second, so up to 5 seconds
    // either way are accepted.
    auto want30d = system_clock::now() + hours(24 * 30);
    EXPECT_LE(abs(duration_cast<seconds>(*exp - want30d).count()), 5);

    auto f = saved();
    const auto& c = f.Contexts.at(host());
    EXPECT_EQ(c.Token, "new-secret");
    EXPECT_EQ(c.TokenID, "7");
    // The server has the last word on the expiry: 30 days were asked for, the answer said
    // 2030-01-02T03:04:05Z, and the answer's value is what gets saved and printed.
    EXPECT_EQ(util::formatRFC3339(*c.TokenExpiresAt), "2030-01-02T03:04:05Z");
    // The days left are worked out from the clock, since the expiry is a fixed date. Half an hour
    // is added before cutting to whole hours, then hours are cut to whole days: 49h40m becomes
    // 50h10m, 50 hours, "2d".
    EXPECT_EQ(t.outText(), "Logged in to " + api.URL() + " as alice (context \"127.0.0.1\", saved in " + cfgPath +
                               ").\nThe API token \"ci\" expires " +
                               util::formatRFC3339Local(*c.TokenExpiresAt) + " (in " +
                               std::to_string(duration_cast<hours>(*c.TokenExpiresAt - system_clock::now() + 30min).count() / 24) +
                               "d); log in again then (--token-ttl sets its lifetime).\n");
    EXPECT_EQ(t.errText(), "");
}

TEST_F(LoginTest, PasswordLoginRevocationRules) {
    struct Case {
        const char* name;
        std::optional<config::Context> previous;  // under the same context name
        bool revoked;
    };
    auto future = system_clock::now() + hours(1);
    auto past = system_clock::now() - hours(1);
    // The earlier token is revoked only if its id is known, it belongs to the same address, it has
    // not expired and it is not the token just created. No expiry counts as not expired. Going by
    // this, only "without expiry" leads to a DELETE; in "same id" a DELETE would kill the new
    // token 7.
    const Case cases[] = {
        {"no previous context", std::nullopt, false},
        {"pasted token before", config::Context{"URL", "t", "", std::nullopt, "a"}, false},
        {"other address", config::Context{"http://elsewhere:1", "t", "old-id", future, "a"}, false},
        {"expired", config::Context{"URL", "t", "old-id", past, "a"}, false},
        {"without expiry", config::Context{"URL", "t", "old-id", std::nullopt, "a"}, true},
        {"same id", config::Context{"URL", "t", "7", std::nullopt, "a"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        api.Reset();
        std::filesystem::remove(test::fsPath(cfgPath));
        if (c.previous) {
            auto p = *c.previous;
            if (p.APIURL == "URL") p.APIURL = api.URL();
            save(host(), p);
        }
        passwordServer();
        test::TestApp t("pw\n");
        ASSERT_EQ(t.run({"login", api.URL(), "--with-password", "--username", "alice", "--password-stdin",
                         "--token-name", "ci", "--token-ttl", "never"}),
                  0)
            << t.errText();
        EXPECT_EQ(api.Count("DELETE", "/tokens/old-id"), c.revoked ? 1 : 0);
        EXPECT_EQ(api.Count("DELETE", "/tokens/7"), 0);
        // "never" is expressed by leaving expires_at out of the request. The output then calls the
        // same choice "--token-ttl 0".
        EXPECT_FALSE(Json::parse(api.Requests("POST", "/tokens").at(0).Body).contains("expires_at"));
        EXPECT_NE(t.outText().find("The API token \"ci\" does not expire (--token-ttl 0).\n"), std::string::npos);
        EXPECT_FALSE(saved().Contexts.at(host()).TokenExpiresAt.has_value());
    }
}

TEST_F(LoginTest, RevocationFailureOfThePreviousTokenOnlyWarns) {
    save(host(), {api.URL(), "old", "old-id", std::nullopt, "alice"});
    passwordServer();
    api.On("DELETE", "/tokens/old-id", Reply::json(403, R"({"message":"nope"})"));
    test::TestApp t("pw\n");
    // The new login is complete by the time the old token is revoked, so the 403 may not turn the
    // exit code into a failure. The warning has to appear even under -q, because the user is left
    // with a live token.
    ASSERT_EQ(t.run({"login", api.URL(), "--with-password", "--username", "alice", "--password-stdin", "-q"}), 0);
    EXPECT_EQ(t.errText(),
              "Warning: could not revoke the API token of the previous login (id old-id): DELETE /tokens/old-id: "
              "403 nope\n");
    // No --token-name: the token is named after this machine.
    EXPECT_EQ(Json::parse(api.Requests()[1].Body)["name"], cmd::defaultTokenName(platform::hostName()));
    EXPECT_EQ(saved().Contexts.at(host()).TokenID, "7");
}

// Valid UTF-8 passes unchanged, and bytes that do not form a character become U+FFFD (EF BF BD).
// In "h\xE9st" the E9 is not followed by continuation bytes, so it alone is replaced; the
// surrogate ED A0 80 gives three replacements, one per byte. An empty name falls back to "cli".
// The literals are split before "b" because a hex escape would otherwise take it in as a digit.
TEST(DefaultTokenName, IsTextWhateverBytesTheHostNameHolds) {
    // The system takes any bytes for a host name; the label the program makes of it is always
    // text the request can carry.
    const std::pair<std::string, std::string> cases[] = {
        {"build-01", "zelk-cli@build-01"},
        {"", "zelk-cli@cli"},
        {"caf\xC3\xA9", "zelk-cli@caf\xC3\xA9"},
        {"h\xE9st", "zelk-cli@h\xEF\xBF\xBDst"},      // Latin-1
        {"\xC3", "zelk-cli@\xEF\xBF\xBD"},             // a sequence cut short
        {"a\xED\xA0\x80" "b", "zelk-cli@a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" "b"},  // a surrogate's bytes
    };
    for (const auto& [host, want] : cases) EXPECT_EQ(cmd::defaultTokenName(host), want) << host;
}

TEST_F(LoginTest, TwoFactor) {
    // The handler keeps no state: a request without the right code gets the demand for one,
    // whichever attempt it is. That lets the piped and the terminal run below share it.
    api.OnFunc("POST", "/auth/login", [](const test::Recorded& r) {
        Json b = Json::parse(r.Body);
        if (b.value("two_factor_code", "") == "123456") return Reply::json(200, R"({"token":"sess"})");
        return Reply::json(200, R"({"requires_2fa":true})");
    });
    api.On("POST", "/tokens", Reply::json(201, R"({"plain_token":"new-secret","token":{"id":7,"name":"n"}})"));
    api.On("POST", "/auth/logout", Reply::json(204, ""));
    api.On("GET", "/auth/me", Reply::json(200, kMe));

    // On a pipe without --otp: a usage error, and no token is created.
    test::TestApp pipe("pw\n");
    EXPECT_EQ(pipe.run({"login", api.URL(), "--with-password", "--username", "alice", "--password-stdin"}), 2);
    EXPECT_EQ(pipe.errText(), "Error: the account uses two-factor authentication: pass --otp\n");
    // Must be checked before the terminal run, which does create a token on the same fake API.
    EXPECT_EQ(api.Count("POST", "/tokens"), 0);

    // On a terminal: the password without echo, then the code with echo.
    test::TestApp term("123456\n");
    term.terminal = true;
    term.secrets = {"pw"};
    ASSERT_EQ(term.run({"login", api.URL(), "--with-password", "--username", "alice"}), 0) << term.errText();
    EXPECT_EQ(term.prompts, std::vector<std::string>{"Password: "});
    EXPECT_EQ(term.errText(), "Two-factor code: ");
    // The log still holds the piped run: index 0 is its single attempt, index 1 the terminal run's
    // first attempt without a code and index 2 its repeat with the code typed in.
    auto logins = api.Requests("POST", "/auth/login");
    ASSERT_EQ(logins.size(), 3u);
    EXPECT_FALSE(Json::parse(logins[1].Body).contains("two_factor_code"));
    EXPECT_EQ(Json::parse(logins[2].Body)["two_factor_code"], "123456");

    // --otp is sent with the first attempt; a wrong code fails with the server's demand.
    api.Reset();
    api.On("POST", "/auth/login", Reply::json(200, R"({"requires_2fa":true})"));
    test::TestApp wrong("pw\n");
    EXPECT_EQ(wrong.run({"login", api.URL(), "--with-password", "--username", "a", "--password-stdin", "--otp", "1"}),
              2);
    // The login being the last request also shows that nothing followed the refused code: no token
    // request and no second attempt.
    EXPECT_EQ(Json::parse(api.Last().Body)["two_factor_code"], "1");
}

// A token that a password login created is revoked when the login then fails, so none stays
// behind on the server without being recorded.
TEST_F(LoginTest, FailedPasswordLoginRevokesTheTokenItCreated) {
    struct Case {
        const char* name;
        Reply me;
        bool brokenConfig;
        int code;
        const char* err;
    };
    const Case cases[] = {
        {"check fails", Reply::json(500, R"({"message":"boom"})"), false, 8, "Error: GET /auth/me: 500 boom\n"},
        {"token rejected", Reply::json(401, R"({"message":"no"})"), false, 3,
         "Error: the API rejected the token: GET /auth/me: 401 no\n"},
        {"save fails", Reply::json(200, kMe), true, 1, "Error: write "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        api.Reset();
        passwordServer();
        // Replaces the good answer passwordServer registered, so it has to come after that call.
        api.On("GET", "/auth/me", c.me);
        // A name so long that no temporary name beside it is possible makes the save fail.
        std::string longPath = dir.file("zelk/" + std::string(250, 'c'));
        // The guard lives for one pass of the loop. In the "save fails" case it points the login
        // away from cfgPath, to a name of 250 characters.
        EnvGuard broken("ZELK_CONFIG", c.brokenConfig ? longPath.c_str() : cfgPath.c_str());
        test::TestApp t("pw\n");
        EXPECT_EQ(t.run({"login", api.URL(), "--with-password", "--username", "alice", "--password-stdin"}), c.code);
        EXPECT_EQ(t.errText().rfind(c.err, 0), 0u) << t.errText();
        auto del = api.Requests("DELETE", "/tokens/7");
        ASSERT_EQ(del.size(), 1u);
        // By now the session has been logged out, so the new token is used to delete itself.
        EXPECT_EQ(del[0].Header("Authorization"), "Bearer new-secret");
        EXPECT_FALSE(std::filesystem::exists(test::fsPath(cfgPath)));
        // A failed save can leave the config folder behind. Removing it gives the next case the
        // same start, with no folder at all.
        std::filesystem::remove_all(test::fsPath(dir.file("zelk")));
    }
}

TEST_F(LoginTest, FailedTokenCreationEndsTheSession) {
    passwordServer();
    // Overrides the 201 of passwordServer. The session is already open when this 422 arrives, so
    // the login still has to log out with "sess", and that must be its last request.
    api.On("POST", "/tokens", Reply::json(422, R"({"message":"bad name"})"));
    test::TestApp t("pw\n");
    EXPECT_EQ(t.run({"login", api.URL(), "--with-password", "--username", "alice", "--password-stdin"}), 5);
    EXPECT_EQ(t.errText(), "Error: create an API token: POST /tokens: 422 bad name\n");
    EXPECT_EQ(api.Count("POST", "/auth/logout"), 1);
    EXPECT_EQ(api.Last().Header("Authorization"), "Bearer sess");
}

// A stop while the login's token is being made: the server may make it all the same. Its answer
// is still taken for a moment and the token it names revoked; without an answer in that time, or
// after a second stop, the login says the token may exist and how to find it. The session ends
// either way and nothing is saved. The long waits are never reached.
TEST_F(LoginTest, AStopWhileTheTokenIsMadeRevokesWhatTheAnswerNames) {
    using namespace std::chrono_literals;
    // Used both as a waiting time and as a reply delay that must never run out. Whichever short
    // event a case is about has to end the run long before.
    constexpr Duration kLong = 10min;
    struct Case {
        const char* name;
        bool answers;
        Duration await;
        bool again;
        int revokes;
        std::string err;
    };
    // In the first case the answer comes 300ms after the stop, well inside the 10 minutes allowed.
    // In the second the wait is 300ms and the reply 10 minutes away, so the wait runs out. In the
    // third both are 10 minutes and only the second stop can end it.
    const std::vector<Case> cases = {
        {"the answer in time", true, kLong, false, 1, "Error: "},
        {"no answer in time", false, 300ms, false, 0,
         "Warning: the API token \"ci\" may have been created; once logged in, `zelk tokens ls` lists it"},
        {"a second stop", false, kLong, true, 0, "Warning: the API token \"ci\" may have been created"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        api.Reset();
        passwordServer();
        std::stop_source stop, again;
        std::atomic<bool> stopped{false};
        // Asking for the stop inside the handler makes sure that the token request has reached the
        // server by then. A stop sent by a timer could come before it or after the answer.
        api.OnFunc("POST", "/tokens", [&](const test::Recorded&) {
            stop.request_stop();
            // Set after the stop request, so the second thread cannot get ahead of the first stop.
            // It is atomic because the handler and that thread run concurrently.
            stopped = true;
            if (c.answers)
                return Reply::json(201, R"({"plain_token":"new-secret","token":{"id":7,"name":"ci","abilities":[]}})")
                    .delay(300ms);
            return Reply::json(201, "{}").delay(std::chrono::duration_cast<std::chrono::milliseconds>(kLong));  // no status, ever
        });
        // The 200ms give the command time to take in the first stop and begin waiting for the
        // answer, so the second request counts as a second stop.
        std::thread second([&] {
            while (!stopped) std::this_thread::sleep_for(5ms);
            std::this_thread::sleep_for(200ms);
            if (c.again) again.request_stop();
        });
        test::TestApp t("pw\n");
        t.app->AnswerAfterStop = c.await;
        const auto start = std::chrono::steady_clock::now();
        // EXPECT, not ASSERT: the test must go on to the join below, because destroying a
        // std::thread that is still joinable ends the process.
        EXPECT_NE(test::runStoppable(t, {"login", api.URL(), "--with-password", "--username", "alice", "--password-stdin",
                                         "--token-name", "ci"},
                                     stop.get_token(), again.get_token()),
                  0);
        // Also needed before the pass ends, since the thread uses the loop's local variables by
        // reference.
        second.join();
        if (c.again) {
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));  // the transfer's limit is a minute
        }
        EXPECT_EQ(api.Count("POST", "/tokens"), 1);
        EXPECT_EQ(api.Count("DELETE", "/tokens/7"), c.revokes);
        EXPECT_EQ(api.Count("POST", "/auth/logout"), 1);
        EXPECT_NE(t.errText().find(c.err), std::string::npos) << t.errText();
        EXPECT_FALSE(std::filesystem::exists(test::fsPath(cfgPath)));
    }
}

TEST_F(LoginTest, SecretsNeverReachTheTraceOrTheOutput) {
    // Gives the login an earlier token to revoke, so "old-secret" is loaded by the command and
    // could leak as well.
    save(host(), {api.URL(), "old-secret", "old-id", std::nullopt, "alice"});
    passwordServer();
    api.On("GET", "/auth/permissions", Reply::json(200, R"({"permissions":["*"]})"));
    for (const char* format : {"table", "json"}) {
        SCOPED_TRACE(format);
        test::TestApp t("pass-word-1\n");
        ASSERT_EQ(t.run({"login", api.URL(), "--with-password", "--username", "alice", "--password-stdin", "--debug",
                         "-o", format}),
                  0)
            << t.errText();
        const std::string all = t.outText() + t.errText();
        // Shows that the trace was really written. Without it, a --debug that printed nothing
        // would pass the search for secrets below.
        EXPECT_NE(t.errText().find("> POST " + api.URL() + "/api/tokens"), std::string::npos);
        // A plain substring search over both streams: "sess" also matches inside a word such as
        // "session", so text the command prints here has to do without such words.
        for (const char* secret : {"pass-word-1", "sess", "new-secret", "old-secret"})
            EXPECT_EQ(all.find(secret), std::string::npos) << secret << "\n" << all;
    }
}

// A user's own folders and a contexts file in a folder named with letters outside ASCII and
// outside any one ANSI code page: the login is saved there and read back by the next run.
TEST_F(LoginTest, ProfileAndContextsFileNamedOutsideASCII) {
    api.On("GET", "/auth/me", Reply::json(200, kMe));
    const std::string profile = dir.file("Jürgen Ζωή 日本");
    struct Case {
        const char* name;
        const char* config;  // ZELK_CONFIG, none for the user's configuration folder
        std::string saved;
    } cases[] = {
        {"the user's folder", nullptr, profile + test::nativePath("/zelk/config.yaml")},
        {"ZELK_CONFIG", "Zoë/config.yaml", dir.file("Zoë/config.yaml")},
    };
    // On Windows the user's configuration folder comes from APPDATA, on systems that follow the
    // XDG rules from XDG_CONFIG_HOME. Setting both lets one test serve either.
    EnvGuard appData("APPDATA", profile.c_str()), xdg("XDG_CONFIG_HOME", profile.c_str());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // ZELK_CONFIG takes precedence over the user's folder, so it has to be cleared for the
        // first case, where the fixture's own path would otherwise be used.
        if (c.config) cfg.set(dir.file(c.config).c_str());
        else cfg.set(nullptr);
        test::TestApp in("tok\n");
        ASSERT_EQ(in.run({"login", api.URL(), "--token-stdin", "--name", "dev"}), 0) << in.errText();
        // Reading by the expected path proves where the file went. The whoami run after it is a
        // fresh TestApp that has to find the same file by itself, so writing and looking up must
        // agree on the path.
        EXPECT_EQ(config::LoadFrom(c.saved).Contexts.at("dev").APIURL, api.URL());
        test::TestApp who;
        EXPECT_EQ(who.run({"whoami"}), 0) << who.errText();
        EXPECT_NE(who.outText().find("alice"), std::string::npos) << who.outText();
    }
}
