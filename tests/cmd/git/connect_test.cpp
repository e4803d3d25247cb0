// zelk git connect, disconnect, repos and installations: the credential choice, the GitHub App
// installation page, the GitLab sign-in, the settings sent after connecting, and undoing it.
#include <gtest/gtest.h>

#include "cmd/git/git_fixture.hpp"
#include "util/errors.hpp"

using namespace zelk;
using test::Reply;

namespace {

// One provider of each type, with an id, type and name that all differ, so a test can tell which
// of them a flag was matched against. Only the GitLab entry lists connect_modes, and its oauth
// entry is what permits the browser sign-in.
const char* kProviders = R"([{"id":"gh","type":"github","name":"GitHub"},
    {"id":"gl","type":"gitlab","name":"Lab","connect_modes":["pat","oauth"]},
    {"id":"fj","type":"forgejo","name":"OSS"}])";

// Serves both as the state of a project that is already connected and as the answer to a connect
// or settings request. It names GitHub whichever provider a test connects.
const char* kConnected = R"({"remote_url":"https://r","read_only":true,"settings":{"deploy_branch":"main"},
    "connection":{"id":"c1","provider_type":"github","provider_name":"GitHub","repo_full_name":"acme/api",
      "auth_mode":"app","webhook_registered":true}})";

// The tests start from a project without a connection, set up by unlinked(), or from a connected
// one through gitInfo(kConnected). Answers have to be registered again after each reset().
class GitConnectTest : public test::GitTest {
protected:
    // Registers a project without a connection that offers the given providers, and lets both the
    // connect and the settings request succeed. A test that wants one of them to fail must
    // register its own answer after this call.
    void unlinked(const std::string& providers = kProviders) {
        gitInfo(R"({"remote_url":"https://r","settings":{"deploy_branch":"main"},"connection":null,"providers":)" +
                providers + "}");
        api.On("POST", "/projects/p1/git/connect", Reply::json(201, std::string(R"({"data":)") + kConnected + "}"));
        api.On("PUT", "/projects/p1/git", Reply::json(200, std::string(R"({"data":)") + kConnected + "}"));
    }
};

}  // namespace

TEST_F(GitConnectTest, CredentialRoads) {
    // Each case ends in one of two ways, told apart by code: with 0, want is the JSON body of the
    // connect request; otherwise it is the error text without its prefix, and no connect request
    // may have been sent.
    struct Case {
        const char* name;
        std::vector<std::string> args;  // after `git connect`
        std::string installs;           // answer of the installation list
        std::string input;
        bool terminal = false;
        std::string want;  // the connect body, or the error
        int code = 0;
        // Stays 0 where the list must not be fetched: when --installation settles the choice, when
        // an access token is used, or when the flags are refused first.
        int lookups = 0;   // installation lists requested
    };
    const std::string one = R"([{"id":"i1","installation_id":99,"account_login":"acme"}])";
    // One installation_id is a number and the other a string; the error must print both alike, as
    // 99 and 7.
    const std::string two = R"([{"id":"i1","installation_id":99,"account_login":"acme"},
                                {"id":"i2","installation_id":"7","account_login":"ann","account_type":"User"}])";
    // A provider is found by type, name or id, without regard to case in names, and gitea finds
    // the forgejo entry. A sole installation is taken by itself, but two need a choice. Of piped
    // input only the first line counts, trimmed: blanks and a carriage return around s3cret vanish
    // and the next line is ignored. An empty first line is a usage error with 2, whereas input
    // that ends at once is a read error with 1.
    const Case cases[] = {
        {"one installation", {"--provider", "github", "--repo", "acme/api"}, one, "", false,
         R"({"provider_id":"gh","installation_id":"99","repository":"acme/api"})", 0, 1},
        {"several installations", {"--provider", "GitHub", "--repo", "acme/api"}, two, "", false,
         "several GitHub App installations are linked (acme (99), ann (7)): pick one with --installation", 2, 1},
        {"installation given", {"--provider", "gh", "--repo", "acme/api", "--installation", "42"}, one, "", false,
         R"({"provider_id":"gh","installation_id":"42","repository":"acme/api"})", 0, 0},
        {"token on GitHub", {"--provider", "github", "--repo", "acme/api", "--token-stdin"}, one, "tok\n", false,
         "GitHub connects through the GitHub App: use --installation, not --token-stdin", 2, 0},
        {"token piped", {"--provider", "gitea", "--repo", "acme/api", "--token-stdin"}, "", " s3cret \r\nrest\n",
         false, R"({"provider_id":"fj","access_token":"s3cret","repository":"acme/api"})"},
        {"empty token", {"--provider", "oss", "--repo", "acme/api", "--token-stdin"}, "", "\nlater\n", false,
         "no access token given", 2},
        {"nothing piped", {"--provider", "oss", "--repo", "acme/api", "--token-stdin"}, "", "", false,
         "read the access token from stdin: EOF", 1},
        {"prompt on a terminal", {"--provider", "forgejo", "--repo", "acme/api"}, "", "", true,
         R"({"provider_id":"fj","access_token":"typed","repository":"acme/api"})"},
        {"no terminal", {"--provider", "gitlab", "--repo", "acme/api"}, "", "", false,
         "GitLab needs an access token: pipe it with --token-stdin", 2},
        {"installation on GitLab", {"--provider", "gitlab", "--repo", "acme/api", "--installation", "5"}, "", "",
         false, "--installation applies to GitHub; GitLab connects with an access token (--token-stdin)", 2},
        {"no provider", {"--repo", "acme/api"}, "", "", false,
         "--provider is required (github, gitlab, forgejo, or a provider's name or id)", 2},
        {"no repository", {"--provider", "github"}, "", "", false, "--repo OWNER/NAME is required", 2},
        {"unknown provider", {"--provider", "bitbucket", "--repo", "acme/api"}, "", "", false,
         R"x(git provider "bitbucket (available: GitHub (github), Lab (gitlab), OSS (forgejo))" not found)x", 4},
    };
    for (const auto& c : cases) {
        reset();
        unlinked();
        // Registered for every case, so a needless lookup shows up as a wrong count below rather
        // than as some other failure.
        api.On("GET", "/projects/p1/git/installations", Reply::json(200, c.installs));
        auto t = app(c.input);
        t->terminal = c.terminal;
        // The scripted reply to a hidden prompt has blanks and a newline around it, and the body
        // must carry just typed. It is set in every case, but only the terminal case may use it.
        t->secrets = {" typed \n"};
        std::vector<std::string> args = {"git", "connect"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        int code = t->run(args);
        EXPECT_EQ(code, c.code) << c.name << ": " << t->errText();
        EXPECT_EQ(api.Count("GET", "/projects/p1/git/installations"), c.lookups) << c.name;
        if (c.code == 0) {
            auto sent = api.Requests("POST", "/projects/p1/git/connect");
            ASSERT_EQ(sent.size(), 1u) << c.name;
            EXPECT_EQ(J(sent[0].Body), J(c.want)) << c.name;
            EXPECT_EQ(api.Count("PUT", "/projects/p1/git"), 0) << c.name;  // no settings flag given
            // The label comes from the provider that was chosen, not from the answer, which says
            // GitHub each time. The test picks the expected label by looking for gh in the body,
            // so a new successful case for another provider must not contain those letters
            // anywhere.
            EXPECT_EQ(t->errText(), "Connected shop to acme/api on " +
                                        std::string(c.want.find("gh") != std::string::npos ? "GitHub" : "Forgejo/Gitea") +
                                        ".\n")
                << c.name;
            EXPECT_EQ(t->outText().rfind("Project:", 0), 0u) << c.name;
            // The access token must not turn up in the printed result.
            EXPECT_EQ(t->outText().find("s3cret"), std::string::npos) << c.name;
        } else {
            EXPECT_EQ(t->errText(), "Error: " + c.want + "\n") << c.name;
            EXPECT_EQ(api.Count("POST", "/projects/p1/git/connect"), 0) << c.name;
        }
        // The question is asked once, names the provider by its configured name, and appears only
        // when there is a terminal.
        EXPECT_EQ(t->prompts, c.terminal ? std::vector<std::string>{"Access token for OSS: "}
                                         : std::vector<std::string>{})
            << c.name;
    }
}

TEST_F(GitConnectTest, GitHubAppNotInstalled) {
    // connect and repos both show and open the installation page and stop; the opener's
    // refusal changes nothing of that.
    for (bool refuse : {false, true}) {
        for (auto args : {std::vector<std::string>{"git", "connect", "--provider", "github", "--repo", "a/b"},
                          {"git", "repos", "--provider", "github"}}) {
            reset();
            unlinked();
            // The empty list comes wrapped in a data object, while the credential cases above
            // serve a bare array; the command reads both forms.
            api.On("GET", "/projects/p1/git/installations", Reply::json(200, R"({"data":[]})"));
            api.On("POST", "/projects/p1/git/github/install", Reply::json(200, R"({"url":"https://gh/apps/zelk"})"));
            auto t = app();
            // This replaces the fixture's opener, which records addresses, so opened stays empty
            // in the refusing runs. The thrown error must not appear in the text checked below.
            if (refuse) t->app->OpenURL = [](const std::string&) { throw Error("refusing to open"); };
            EXPECT_EQ(t->run(args), 1);
            EXPECT_EQ(t->errText(),
                      "Install the GitHub App GitHub for the accounts whose repositories Zelk deploys:\n"
                      "  https://gh/apps/zelk\n"
                      "Error: no installation of the GitHub App is linked to your organization yet: finish the "
                      "installation in the browser, then run the command again\n");
            EXPECT_EQ(t->opened, refuse ? std::vector<std::string>{} : std::vector<std::string>{"https://gh/apps/zelk"});
            EXPECT_EQ(J(api.Last().Body), J(R"({"provider_id":"gh"})"));
            // The sum is zero only if both counts are, so one line covers either command: neither
            // may go on to connect or list repositories without an installation.
            EXPECT_EQ(api.Count("POST", "/projects/p1/git/connect") + api.Count("POST", "/projects/p1/git/repos"), 0);
        }
    }
    // Runs on the answers left by the last round of the loop, so no reset may come in between.
    // With -q the address and its introduction are dropped, and the error has to be the first
    // thing printed.
    auto quiet = app();
    EXPECT_EQ(quiet->run({"git", "repos", "--provider", "github", "-q"}), 1);
    EXPECT_EQ(quiet->errText().rfind("Error: no installation", 0), 0u) << quiet->errText();
}

TEST_F(GitConnectTest, OAuthSignIn) {
    unlinked();
    api.On("POST", "/projects/p1/git/gitlab/authorize", Reply::json(200, R"({"url":"https://lab/oauth?state=x"})"));
    auto t = app();
    // No provider is named: the only GitLab entry of the three is chosen by its type.
    ASSERT_EQ(t->run({"git", "connect", "--oauth"}), 0) << t->errText();
    // The address stands alone on standard output, so a script can read it, while the instruction
    // goes to the error stream.
    EXPECT_EQ(t->outText(), "https://lab/oauth?state=x\n");
    EXPECT_EQ(t->errText(), "Sign in to GitLab in the browser; the project's Git tab then lists the repositories to connect.\n");
    EXPECT_EQ(t->opened, std::vector<std::string>{"https://lab/oauth?state=x"});
    EXPECT_EQ(J(api.Last().Body), J(R"({"provider_id":"gl"})"));

    // An address the opener refuses is still printed, and the command ends as it would.
    api.On("POST", "/projects/p1/git/gitlab/authorize", Reply::json(200, R"({"url":"file:///etc/passwd"})"));
    auto j = app();
    // This opener throws for whatever address it is given. The run must still succeed and report
    // the address in its JSON.
    j->app->OpenURL = [](const std::string&) { throw Error("refusing to open"); };
    ASSERT_EQ(j->run({"git", "connect", "--oauth", "-o", "json"}), 0) << j->errText();
    EXPECT_EQ(J(j->outText()), J(R"({"provider_id":"gl","url":"file:///etc/passwd"})"));

    struct Case {
        std::string providers;
        std::vector<std::string> flags;
        std::string error;
        int code;
    };
    // Two GitLab entries without a choice end with 1 and a list of names and ids. The other two
    // cases end with 2: the mode is compared exactly, so OAUTH does not count as oauth, and a
    // provider named by flag must itself support the sign-in.
    const Case cases[] = {
        {R"([{"id":"1","type":"gitlab","name":"A"},{"id":"2","type":"gitlab","name":"B"}])", {},
         "several gitlab providers are configured (A [1], B [2]): name one with --provider", 1},
        {R"([{"id":"1","type":"gitlab","name":"A","connect_modes":["OAUTH"]}])", {},
         "--oauth needs a GitLab provider with an OAuth application; A connects with an access token "
         "(--token-stdin)",
         2},
        {kProviders, {"--provider", "OSS"},
         "--oauth needs a GitLab provider with an OAuth application; OSS connects with an access token "
         "(--token-stdin)",
         2},
    };
    for (const auto& c : cases) {
        reset();
        unlinked(c.providers);
        auto bad = app();
        std::vector<std::string> args = {"git", "connect", "--oauth"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        EXPECT_EQ(bad->run(args), c.code) << c.error;
        EXPECT_EQ(bad->errText(), "Error: " + c.error + "\n");
        EXPECT_EQ(api.Count("POST", "/projects/p1/git/gitlab/authorize"), 0);
    }
}

TEST_F(GitConnectTest, SettingsAfterConnecting) {
    struct Case {
        std::vector<std::string> flags;
        std::string body;  // of the settings change, "" for none
    };
    // Slashes and blanks at the ends of the directory are removed, but inner slashes stay:
    // /services/api/ becomes services/api. --path and --root-dir fill the same setting and the
    // later flag wins, as the two cases with swapped order show. An empty --branch is sent as an
    // empty string, which differs from leaving the flag out.
    const Case cases[] = {
        {{"--root-dir", "/services/api/"}, R"({"root_dir":"services/api"})"},
        {{"--path", " /web/ "}, R"({"root_dir":"web"})"},
        {{"--root-dir", "a", "--path", "b"}, R"({"root_dir":"b"})"},
        {{"--path", "b", "--root-dir", "a"}, R"({"root_dir":"a"})"},
        {{"--previews=false"}, R"({"previews_enabled":false})"},
        {{"--branch", "", "--previews"}, R"({"deploy_branch":"","previews_enabled":true})"},
        {{}, ""},
    };
    for (const auto& c : cases) {
        reset();
        unlinked();
        auto t = app();
        // Giving the installation avoids the lookup, for which this test registers no answer.
        std::vector<std::string> args = {"git", "connect", "--provider", "github", "--installation", "1",
                                         "--repo", "acme/api"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        ASSERT_EQ(t->run(args), 0) << t->errText();
        auto puts = api.Requests("PUT", "/projects/p1/git");
        // Settings travel in one PUT however many flags are given, and without such a flag there
        // is none at all.
        ASSERT_EQ(puts.size(), c.body.empty() ? 0u : 1u) << c.body;
        if (!c.body.empty()) {
            EXPECT_EQ(J(puts[0].Body), J(c.body));
        }
    }

    // A refused settings change fails the command; the connection stays made.
    reset();
    unlinked();
    // Must follow unlinked(), which registers a successful answer for the same request.
    api.On("PUT", "/projects/p1/git", Reply::json(422, R"({"message":"no such branch"})"));
    auto t = app();
    // The connect request has already succeeded when the settings are refused, and the command
    // does not undo it. The exit code 5 therefore does not mean that the project is unconnected.
    EXPECT_EQ(t->run({"git", "connect", "--provider", "gh", "--installation", "1", "--repo", "a/b", "--branch", "x"}), 5);
    EXPECT_EQ(api.Count("POST", "/projects/p1/git/connect"), 1);

    // Already connected: refused before anything is sent.
    reset();
    gitInfo(kConnected);
    auto again = app();
    EXPECT_EQ(again->run({"git", "connect", "--provider", "github", "--repo", "a/b"}), 5);
    // The text reads like a server's 409, but the command builds it from the state it has read:
    // just two requests were made, and neither was the POST it mentions.
    EXPECT_EQ(again->errText(),
              "Error: POST /projects/p1/git/connect: 409 shop is already connected to acme/api; run `zelk git "
              "disconnect` first\n");
    EXPECT_EQ(api.Requests().size(), 2u);  // the project and its git link
}

TEST_F(GitConnectTest, Disconnect) {
    // Nothing to disconnect counts as success: the command says so, prints the current state, and
    // needs no confirmation. With -q the remark is left out.
    gitInfo(R"({"remote_url":"https://r","settings":{"deploy_branch":"main"},"connection":null})");
    auto t = app();
    ASSERT_EQ(t->run({"git", "disconnect"}), 0);
    EXPECT_EQ(t->errText(), "shop is not connected to a repository.\n");
    EXPECT_EQ(t->outText().rfind("Project:          shop\n", 0), 0u);
    auto quiet = app();
    ASSERT_EQ(quiet->run({"git", "disconnect", "-q"}), 0);
    EXPECT_EQ(quiet->errText(), "");

    reset();
    gitInfo(kConnected);
    api.On("DELETE", "/projects/p1/git/connect",
           Reply::json(200, R"({"data":{"remote_url":"https://r","settings":{"deploy_branch":"main"}}})"));
    auto noTerm = app();
    // Without a terminal the question cannot be asked, so it becomes the error text with a hint to
    // pass --yes, and the exit code is 2.
    EXPECT_EQ(noTerm->run({"git", "disconnect"}), 2);
    EXPECT_EQ(noTerm->errText(), "Error: Disconnect shop from acme/api (its previews are deleted): pass --yes to "
                                 "confirm in a non-interactive session\n");
    auto declined = app("n\n");
    // With a terminal the same question is asked, including the warning that previews are deleted,
    // and a no ends the command with 1.
    declined->terminal = true;
    EXPECT_EQ(declined->run({"git", "disconnect"}), 1);
    EXPECT_EQ(declined->errText(), "Disconnect shop from acme/api (its previews are deleted) [y/N] Aborted.\n");
    // Covers both runs above: neither the missing terminal nor the refusal may reach the server.
    EXPECT_EQ(api.Count("DELETE", "/projects/p1/git/connect"), 0);

    auto yes = app();
    ASSERT_EQ(yes->run({"git", "disconnect", "-y", "-o", "json"}), 0) << yes->errText();
    EXPECT_EQ(yes->errText(), "Disconnected; the Zelk remote of shop accepts pushes again.\n");
    EXPECT_TRUE(J(yes->outText())["connection"].is_null());
    EXPECT_EQ(api.Count("DELETE", "/projects/p1/git/connect"), 1);
}

TEST_F(GitConnectTest, ReposAndInstallations) {
    unlinked();
    // The second repository tests the gaps: a default branch of one blank and a missing url both
    // show as a dash, while an absent private flag leaves its cell empty.
    api.On("POST", "/projects/p1/git/repos",
           Reply::json(200, R"({"data":[{"id":"1","full_name":"team/orders","default_branch":"main","private":true,
               "url":"https://lab/team/orders"},{"id":"2","full_name":"team/web","default_branch":" "}]})"));
    auto t = app("tok\n");
    ASSERT_EQ(t->run({"git", "repositories", "--provider", "gitlab", "--token-stdin", "--search", "team"}), 0)
        << t->errText();
    EXPECT_EQ(t->outText(),
              "REPOSITORY    DEFAULT BRANCH   PRIVATE   URL\n"
              "team/orders   main             yes       https://lab/team/orders\n"
              "team/web      -                          -\n");
    // The token and the search text travel in the body of a POST, so neither becomes part of the
    // address.
    EXPECT_EQ(J(api.Last().Body), J(R"({"provider_id":"gl","access_token":"tok","search":"team"})"));

    // An empty result is no error. The table keeps its header and the JSON form is an empty array,
    // so a script can treat it like any other list.
    api.On("POST", "/projects/p1/git/repos", Reply::json(200, "[]"));
    auto empty = app("tok\n");
    ASSERT_EQ(empty->run({"git", "repos", "--provider", "gitlab", "--token-stdin"}), 0);
    EXPECT_EQ(empty->outText(), "REPOSITORY   DEFAULT BRANCH   PRIVATE   URL\n");
    auto ej = app("tok\n");
    ASSERT_EQ(ej->run({"git", "repos", "--provider", "gitlab", "--token-stdin", "-o", "json"}), 0);
    EXPECT_EQ(J(ej->outText()), J("[]"));

    api.On("GET", "/projects/p1/git/installations", Reply::json(200, R"({"data":[]})"));
    auto none = app();
    // Without --provider the GitHub entry is used, as the query below shows.
    ASSERT_EQ(none->run({"git", "installations"}), 0);
    // The hint is part of the table form only; with -o json the output is just the empty array.
    EXPECT_EQ(none->outText(),
              "ACCOUNT   TYPE   INSTALLATION\n"
              "No installation yet: `zelk git connect --provider github --repo OWNER/NAME` opens the installation "
              "page.\n");
    EXPECT_EQ(api.Last().RawQuery, "provider_id=gh");
    auto nj = app();
    ASSERT_EQ(nj->run({"git", "installations", "-o", "json"}), 0);
    EXPECT_EQ(J(nj->outText()), J("[]"));

    // The provider's type is not checked; an unknown one is not found.
    auto other = app();
    ASSERT_EQ(other->run({"git", "installations", "--provider", "OSS"}), 0);
    EXPECT_EQ(api.Last().RawQuery, "provider_id=fj");
    auto missing = app();
    EXPECT_EQ(missing->run({"git", "installations", "--provider", "nope"}), 4);
}
