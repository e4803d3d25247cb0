// zelk git and zelk git status: the status view with its labels, the deploy table and its
// notes, and the machine form.
#include <gtest/gtest.h>

#include <sstream>

#include "api/git/git_types.hpp"
#include "api/projects/projects_types.hpp"
#include "cmd/git/git.hpp"
#include "cmd/git/git_fixture.hpp"
#include "output/printer.hpp"

using namespace zelk;
using test::Reply;

namespace {

// The values are picked so that each line of the view has something to show. The overrides are
// listed B before A to prove that the view sorts them, and push is false so that it must be
// missing from the access line.
const char* kLinked = R"({"remote_url":"https://console.example/git/shop.git","remote_ready":true,
    "remote_head":"0123456789abcdef0123456789abcdef01234567","read_only":true,
    "settings":{"deploy_branch":"main","root_dir":"services/api","auto_deploy":true,"allow_force_push":false,
      "previews_enabled":true,"preview_limit":3,"preview_ttl_hours":48,"preview_env":{"B":"2","A":"1"},
      "fork_previews":true,"fork_secrets":true},
    "connection":{"id":"c1","provider_id":"g1","provider_type":"gitlab","provider_name":"GitLab",
      "repo_full_name":"team/orders","auth_mode":"pat","webhook_registered":false},
    "providers":[{"id":"g1","type":"gitlab","name":"GitLab"}],
    "abilities":{"pull":true,"push":false,"manage":true,"manage_previews":true}})";

// The first deploy has no short_sha, so its commit cell is cut from sha. Its message has a line
// break that must become a blank, and is long enough to be cut. The second has neither branch,
// author, message nor creation time, which gives dashes in those columns.
const char* kDeploys = R"({"data":[
    {"id":"d2","kind":"preview","pr_number":12,"sha":"fedcba9876543210","branch":"feature/x","status":"building",
     "author_name":"Ann","message":"Add the orders endpoint\nwith paging and a much longer explanation of it",
     "created_at":"yesterday"},
    {"id":"d1","kind":"production","short_sha":"abc1234","sha":"abc1234ffff","status":"failed",
     "status_message":"build failed: exit 1","version":{"id":"v1","number":7,"label":"v7"}}]})";

class GitStatusTest : public test::GitTest {};

// Runs one view function against a fresh table writer and returns the text, so labels can be
// tested without a server or a command line.
std::string render(const std::function<void(output::TableWriter&)>& fill) {
    output::TableWriter t;
    fill(t);
    std::ostringstream out;
    t.Render(out);
    return out.str();
}

}  // namespace

TEST_F(GitStatusTest, GoldenTableAndJSON) {
    gitInfo(kLinked);
    api.On("GET", "/projects/p1/git/deploys", Reply::json(200, kDeploys));
    // The message cell ends after 50 characters, the ellipsis included. The creation time
    // "yesterday" is not a timestamp and is shown as it came. The failed deploy's status message
    // does not fit a column and follows the table as a note.
    const std::string want =
        "Project:          shop\n"
        "Remote:           https://console.example/git/shop.git (read-only)\n"
        "Deploy branch:    main (head 0123456)\n"
        "Root directory:   services/api\n"
        "Auto-deploy:      on\n"
        "Force pushes:     refused\n"
        "Repository:       team/orders on GitLab, access token, no webhook\n"
        "Previews:         on, at most 3 live, deleted after 48 h without a commit; forks too (with the secret "
        "variables)\n"
        "Preview env:      A, B\n"
        "Your access:      pull, manage, previews\n"
        "\n"
        "CREATED     COMMIT    KIND          BRANCH      STATUS     VERSION   AUTHOR   MESSAGE\n"
        "yesterday   fedcba9   preview #12   feature/x   building   -         Ann      Add the orders endpoint with "
        "paging and a much lo…\n"
        "-           abc1234   production    -           failed     v7        -        -\n"
        "abc1234 failed: build failed: exit 1\n";
    // The bare group and its status subcommand must give the same text and ask for the same number
    // of deploys, 5 when no flag is given.
    for (auto args : {std::vector<std::string>{"git"}, {"git", "status"}}) {
        auto t = app();
        ASSERT_EQ(t->run(args), 0) << t->errText();
        EXPECT_EQ(t->outText(), want);
        // The deploys are requested after the git settings, so the last recorded request is the
        // one with the page size.
        EXPECT_EQ(api.Last().RawQuery, "per_page=5");
    }

    auto j = app();
    ASSERT_EQ(j->run({"git", "status", "-o", "json", "--deploys", "2"}), 0);
    EXPECT_EQ(api.Last().RawQuery, "per_page=2");
    auto out = J(j->outText());
    EXPECT_EQ(out["git"]["connection"]["repo_full_name"], "team/orders");
    EXPECT_EQ(out["git"]["settings"]["preview_env"], J(R"({"A":"1","B":"2"})"));
    // The canned reply has two deploys whatever page size is asked for, so this count shows that
    // both are printed, not that a limit was applied.
    EXPECT_EQ(out["deploys"].size(), 2u);
    EXPECT_EQ(out["deploys"][0]["pr_number"], 12);
    // The first deploy has no version, and the machine form leaves the key out.
    EXPECT_FALSE(out["deploys"][0].contains("version"));
}

TEST_F(GitStatusTest, WithoutDeploys) {
    // Most settings are absent here. Missing switches read as off or refused, missing texts as a
    // dash, and the line for the preview variables is dropped altogether.
    gitInfo(R"({"remote_url":"https://r","remote_ready":false,"settings":{"deploy_branch":"trunk"},"connection":null})");
    api.On("GET", "/projects/p1/git/deploys", Reply::json(200, R"({"data":[]})"));
    auto t = app();
    ASSERT_EQ(t->run({"git"}), 0) << t->errText();
    // An empty deploy list replaces the table with a hint, and the push command in it names the
    // project's own deploy branch, trunk.
    EXPECT_EQ(t->outText(),
              "Project:          shop\n"
              "Remote:           https://r\n"
              "Deploy branch:    trunk (nothing pushed)\n"
              "Root directory:   -\n"
              "Auto-deploy:      off\n"
              "Force pushes:     refused\n"
              "Repository:       -\n"
              "Previews:         off\n"
              "Your access:      -\n"
              "\n"
              "No git deploys yet: `zelk git remote --add`, then `git push zelk trunk`.\n");

    // --deploys 0 asks for none and says nothing about them; JSON still holds an empty list.
    for (auto n : {"0", "-1"}) {
        // This also drops the reply for the deploys route. None is registered again, since neither
        // command in the loop may ask for it.
        reset();
        gitInfo(R"({"settings":{"deploy_branch":"trunk"}})");
        auto none = app();
        // The value -1 stands as a word of its own and is still taken as the value of --deploys,
        // not as another flag.
        ASSERT_EQ(none->run({"git", "status", "--deploys", n}), 0);
        EXPECT_EQ(none->outText().find("No git deploys"), std::string::npos);
        auto j = app();
        ASSERT_EQ(j->run({"git", "status", "--deploys", n, "-o", "json"}), 0);
        EXPECT_EQ(J(j->outText())["deploys"], J("[]"));
        EXPECT_TRUE(J(j->outText())["git"]["connection"].is_null());
        // Covers both runs above, the table and the JSON one.
        EXPECT_EQ(api.Count("GET", "/projects/p1/git/deploys"), 0);
    }

    // The group has no flags of its own, and neither takes arguments.
    for (auto args : {std::vector<std::string>{"git", "--deploys", "2"}, {"git", "status", "extra"}}) {
        auto bad = app();
        EXPECT_EQ(bad->run(args), 2) << bad->errText();
    }
}

// Calls the label functions directly, for combinations that would be tedious to produce through
// whole server replies.
TEST_F(GitStatusTest, Labels) {
    struct Head {
        std::string head;
        bool ready;
        std::string line;
    };
    // A full 40-character head is shown by its first seven characters even when the remote is not
    // marked ready. The six-character "abcdef" is not shown at all: then the ready flag alone
    // decides between no remark and "nothing pushed".
    for (const auto& c : std::vector<Head>{{std::string(40, 'a'), false, "main (head aaaaaaa)"},
                                           {"abcdef", true, "main"},
                                           {"abcdef", false, "main (nothing pushed)"},
                                           {"", false, "main (nothing pushed)"}}) {
        api::GitInfo info;
        info.Settings.DeployBranch = "main";
        info.RemoteHead = c.head;
        info.RemoteReady = c.ready;
        // The project is left empty because only the deploy branch line is searched for.
        std::string out = render([&](output::TableWriter& t) { cmd::gitStatusDetail(t, api::Project{}, info); });
        // The line break in the searched text matters: without it the plain "main" would also
        // match "main (nothing pushed)".
        EXPECT_NE(out.find("Deploy branch:    " + c.line + "\n"), std::string::npos) << c.head << "\n" << out;
    }

    struct Conn {
        std::string type, name, mode;
        bool webhook;
        std::string label;
    };
    // The provider's own name is added in brackets only when it says more than the label of its
    // type, so "gitlab-internal" appears and "GitHub" is not repeated. An unknown type is printed
    // as it stands, an empty mode is skipped, and a missing webhook is always spelled out in these
    // rows.
    for (const auto& c : std::vector<Conn>{
             {"github", "GitHub", "app", true, "o/r on GitHub, GitHub App"},
             {"gitlab", "gitlab-internal", "oauth", true, "o/r on GitLab (gitlab-internal), GitLab sign-in"},
             {"forgejo", "", "", false, "o/r on Forgejo/Gitea, no webhook"},
             {"bitbucket", "bitbucket", "webhook", true, "o/r on bitbucket, webhook"},
         }) {
        // Designated initializers have to follow the order in which the struct declares its
        // members, and members not named keep their defaults.
        api::GitConnection conn{.ProviderType = c.type, .ProviderName = c.name, .RepoFullName = "o/r",
                                .AuthMode = c.mode, .WebhookRegistered = c.webhook};
        EXPECT_EQ(cmd::gitConnectionLabel(conn), c.label);
    }

    // ForkSecrets is not set, which selects the "without" wording. The golden table above covers
    // the other one.
    api::GitSettings s{.PreviewsEnabled = true, .PreviewLimit = 2, .PreviewTTLHours = 24, .ForkPreviews = true};
    EXPECT_EQ(cmd::gitPreviewsLabel(s), "on, at most 2 live, deleted after 24 h without a commit; forks too (without "
                                        "the secret variables)");

    struct Cell {
        api::GitDeploy d;
        std::string sha, kind;
    };
    // A long SHA is cut to seven characters and a shorter one is kept whole. A blank SHA gives way
    // to ShortSHA, and with neither there is a dash. The pull request number is added only when it
    // is set and the kind is exactly "preview" in lower case.
    for (const auto& c : std::vector<Cell>{
             {{.Kind = "preview", .SHA = "abcdef1234"}, "abcdef1", "preview"},
             {{.Kind = "preview", .SHA = "abc", .PRNumber = 12}, "abc", "preview #12"},
             {{.Kind = "Preview", .PRNumber = 12}, "-", "Preview"},
             {{.Kind = " ", .SHA = " ", .ShortSHA = "s1"}, "s1", "-"},
         }) {
        EXPECT_EQ(cmd::gitDeploySHA(c.d), c.sha);
        EXPECT_EQ(cmd::gitDeployKind(c.d), c.kind);
    }

    // Only failed and skipped deploys with a message get a note.
    std::string notes = render([](output::TableWriter& t) {
        cmd::gitDeployRows(t, {{.SHA = "1111111aa", .Status = "failed"},
                               {.ShortSHA = "abcdef1", .Status = "skipped", .StatusMessage = "no changes"},
                               {.ShortSHA = "2222222", .Status = "active", .StatusMessage = "fine"}});
    });
    // The leading line break ties the note to the start of a line, so a table row cannot satisfy
    // the check.
    EXPECT_NE(notes.find("\nabcdef1 skipped: no changes\n"), std::string::npos) << notes;
    // The first deploy still has its row in the table, with commit and status in separate columns.
    // Only the form with the colon would be a note, and without a message there must be none.
    EXPECT_EQ(notes.find("1111111 failed:"), std::string::npos) << notes;
    EXPECT_EQ(notes.find("fine"), std::string::npos) << notes;
}
