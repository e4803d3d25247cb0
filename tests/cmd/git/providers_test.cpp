// zelk git providers: secret files and their trimming, the create and update checks, the
// lookup of a provider by reference, and the list and detail views.
#include <gtest/gtest.h>

#include "api/git/providers.hpp"
#include "cmd/git/git_fixture.hpp"

using namespace zelk;
using test::Reply;

namespace {

class GitProvidersTest : public test::GitTest {
protected:
    GitProvidersTest() {
        api.On("POST", "/git-providers", Reply::json(201, R"({"data":{"id":"gp1","name":"GH","type":"github"}})"));
        api.On("GET", "/git-providers", Reply::json(200, R"({"data":[
            {"id":"gp1","name":"GitHub","type":"github"},
            {"id":"gp2","name":"Lab A","type":"gitlab"},
            {"id":"gp3","name":"Lab B","type":"gitlab"},
            {"id":"gp4","name":"Codeberg","type":"forgejo"}]})"));
        api.On("PUT", "/git-providers/gp4", Reply::json(200, R"({"data":{"id":"gp4","name":"Codeberg"}})"));
        api.On("DELETE", "/git-providers/gp4", Reply::json(204, ""));
    }
    // A gitlab create with one secret file holding `content`.
    std::string secretFile(const std::string& name, const std::string& content) {
        dir.write(name, content);
        return dir.file(name);
    }
};

}  // namespace

TEST_F(GitProvidersTest, SecretFiles) {
    struct Case {
        const char* name;
        const char* flag;
        std::string content;
        std::string sent;  // the member sent, or empty when refused
        std::string err;
    };
    const std::string pem = "-----BEGIN RSA PRIVATE KEY-----\nMIIB\n-----END RSA PRIVATE KEY-----";
    const Case cases[] = {
        {"CRLF end", "--client-secret-file", " s3cret \r\n", " s3cret ", ""},
        {"PEM with blank lines", "--private-key-file", "\n\n  " + pem + "\n\n\n", pem + "\n", ""},
        {"webhook of 16", "--webhook-secret-file", "0123456789abcdef\r\n", "0123456789abcdef", ""},
        {"webhook of 15", "--webhook-secret-file", "0123456789abcde\n", "", "the webhook secret needs at least 16 characters"},
        {"only line ends", "--client-secret-file", "\r\n\n", "", "--client-secret-file is empty"},
        {"only spaces", "--private-key-file", "   \n", "", "--private-key-file is empty"},
    };
    const std::map<std::string, std::string> member = {{"--client-secret-file", "client_secret"},
                                                       {"--private-key-file", "private_key"},
                                                       {"--webhook-secret-file", "webhook_secret"}};
    for (const auto& c : cases) {
        reset();
        api.On("POST", "/git-providers", Reply::json(201, R"({"data":{"id":"gp9","name":"L"}})"));
        auto t = app();
        int code = t->run({"git", "providers", "create", "--type", "gitlab", "--name", "L", c.flag,
                           secretFile("secret", c.content)});
        if (c.sent.empty()) {
            EXPECT_EQ(code, 2) << c.name;
            EXPECT_EQ(t->errText(), "Error: " + c.err + "\n") << c.name;
            EXPECT_TRUE(api.Requests().empty()) << c.name;
            continue;
        }
        ASSERT_EQ(code, 0) << c.name << t->errText();
        EXPECT_EQ(J(api.Last().Body)[member.at(c.flag)], c.sent) << c.name;
        EXPECT_EQ(t->outText().find(c.sent), std::string::npos) << c.name;  // never shown
    }

    // Standard input serves one secret, and two "-" are refused before anything is read.
    auto both = app("secret\n");
    EXPECT_EQ(both->run({"git", "providers", "create", "--type", "gitlab", "--name", "L", "--client-secret-file", "-",
                         "--private-key-file", "-"}),
              2);
    EXPECT_EQ(both->errText(), "Error: only one secret can come from stdin (-)\n");
    auto one = app("from-stdin-secret\n");
    ASSERT_EQ(one->run({"git", "providers", "create", "--type", "gitlab", "--name", "L", "--client-secret-file", "-"}),
              0);
    EXPECT_EQ(J(api.Last().Body)["client_secret"], "from-stdin-secret");

    auto missing = app();
    EXPECT_EQ(missing->run({"git", "providers", "create", "--type", "gitlab", "--name", "L", "--client-secret-file",
                            dir.file("nope")}),
              1);
}

TEST_F(GitProvidersTest, CreateChecks) {
    const std::string key = secretFile("key.pem", "KEY\n");
    struct Case {
        std::vector<std::string> flags;
        std::string err;   // usage error, or empty for success
        std::string body;  // body sent on success
    };
    const Case cases[] = {
        {{"--name", "X"}, "--type must be github, gitlab or forgejo", ""},
        {{"--type", "bitbucket", "--name", "X"}, "--type must be github, gitlab or forgejo", ""},
        {{"--type", "gitlab", "--name", " "}, "give --name", ""},
        {{"--type", "gitlab", "--name", " Lab ", "--enable", "--disable"}, "--enable and --disable exclude each other",
         ""},
        {{"--type", "GitHub", "--name", "GH", "--app-id", "1", "--client-id", "c", "--private-key-file", key},
         "a GitHub App needs --app-slug, --client-secret-file, --webhook-secret-file", ""},
        {{"--type", "gitea", "--name", "F"}, "a Forgejo/Gitea provider needs --base-url", ""},
        {{"--type", "forgejo", "--name", "F", "--base-url", "  "}, "a Forgejo/Gitea provider needs --base-url", ""},
        {{"--type", "gitlab", "--name", " Lab "}, "", R"({"type":"gitlab","name":"Lab"})"},
        {{"--type", "Gitea", "--name", "F", "--base-url", "https://codeberg.org ", "--enable"},
         "",
         R"({"type":"forgejo","name":"F","base_url":"https://codeberg.org","is_enabled":true})"},
    };
    for (const auto& c : cases) {
        auto t = app();
        std::vector<std::string> args = {"git", "providers", "create"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        const size_t before = api.Requests().size();
        std::string label = ::testing::PrintToString(c.flags);
        if (!c.err.empty()) {
            EXPECT_EQ(t->run(args), 2) << label;
            EXPECT_EQ(t->errText(), "Error: " + c.err + "\n") << label;
            EXPECT_EQ(api.Requests().size(), before) << label;
            continue;
        }
        ASSERT_EQ(t->run(args), 0) << label << t->errText();
        EXPECT_EQ(J(api.Last().Body), J(c.body)) << label;
        EXPECT_EQ(t->errText(), "Added git provider GH.\n");
    }
}

TEST_F(GitProvidersTest, UpdateSendsOnlyWhatWasGiven) {
    auto t = app();
    ASSERT_EQ(t->run({"git", "providers", "update", "codeberg", "--enable"}), 0) << t->errText();
    EXPECT_EQ(J(api.Last().Body), J(R"({"is_enabled":true})"));
    EXPECT_EQ(t->errText(), "Updated git provider Codeberg.\n");

    auto empty = app();
    ASSERT_EQ(empty->run({"git", "providers", "update", "GITEA", "--name="}), 0);
    EXPECT_EQ(J(api.Last().Body), J(R"({"name":""})"));

    for (auto flags : {std::vector<std::string>{}, {"--disable=false"}}) {
        auto none = app();
        flags.insert(flags.begin(), {"git", "providers", "update", "gp4"});
        EXPECT_EQ(none->run(flags), 2);
        EXPECT_EQ(none->errText(), "Error: give at least one setting to change\n");
    }
    EXPECT_EQ(api.Count("PUT", "/git-providers/gp4"), 2);
}

TEST_F(GitProvidersTest, PickByReference) {
    struct Case {
        std::string ref;
        int code;
        std::string found;  // the name shown, or the error
    };
    const Case cases[] = {
        {" gp2 ", 0, "Lab A"},
        {"lab b", 0, "Lab B"},
        {"GITEA", 0, "Codeberg"},
        {"github", 0, "GitHub"},
        {"gitlab", 1, "Error: several gitlab providers exist (Lab A, Lab B): name one\n"},
        {"nope", 4, "Error: git provider \"nope\" not found\n"},
    };
    for (const auto& c : cases) {
        auto t = app();
        EXPECT_EQ(t->run({"git", "providers", "get", c.ref}), c.code) << c.ref;
        if (c.code == 0) EXPECT_EQ(t->outText().rfind("Name:             " + c.found + "\n", 0), 0u) << t->outText();
        else EXPECT_EQ(t->errText(), c.found);
    }
}

TEST_F(GitProvidersTest, Views) {
    api.On("GET", "/git-providers", Reply::json(200, R"({"data":[
        {"id":"gp1","name":"GitHub","type":"github","web_url":"https://github.com","base_url":"https://x",
         "app_id":123,"app_slug":"zelk-deploy","client_id":"Iv1","is_enabled":true,"configured":true,
         "connect_modes":["app"],"has_private_key":true,"has_client_secret":true,"links_count":4,
         "urls":{"webhook":"https://c/hook","setup":"https://c/setup","callback":"https://c/cb"}},
        {"id":"gp2","name":"Lab","type":"gitlab","base_url":" ","urls":[]}]})"));
    auto ls = app();
    ASSERT_EQ(ls->run({"git", "providers"}), 0) << ls->errText();
    EXPECT_EQ(ls->outText(),
              "NAME     TYPE     URL                  ENABLED   CONFIGURED   CONNECTS WITH   PROJECTS   ID\n"
              "GitHub   GitHub   https://github.com   yes       yes          app             4          gp1\n"
              "Lab      GitLab   -                                           -               0          gp2\n");

    auto get = app();
    ASSERT_EQ(get->run({"git", "providers", "get", "gp1"}), 0);
    EXPECT_EQ(get->outText(),
              "Name:             GitHub\n"
              "Type:             GitHub\n"
              "ID:               gp1\n"
              "URL:              https://github.com\n"
              "GitHub App:       zelk-deploy (id 123)\n"
              "Client id:        Iv1\n"
              "Enabled:          yes\n"
              "Configured:       yes\n"
              "Connects with:    app\n"
              "Stored secrets:   private key, client secret\n"
              "Projects:         4\n"
              "\n"
              "Enter at the provider:\n"
              "  callback URL https://c/cb\n"
              "  setup URL https://c/setup\n"
              "  webhook URL https://c/hook\n");
    auto bare = app();
    ASSERT_EQ(bare->run({"git", "providers", "get", "Lab"}), 0);
    EXPECT_EQ(bare->outText().find("Enter at"), std::string::npos);
    EXPECT_NE(bare->outText().find("Stored secrets:   -\n"), std::string::npos);

    api.On("GET", "/git-providers", Reply::json(200, R"({"data":[]})"));
    auto none = app();
    ASSERT_EQ(none->run({"git", "providers", "ls", "-o", "json"}), 0);
    EXPECT_EQ(none->outText(), "[]\n");
}

TEST_F(GitProvidersTest, Remove) {
    auto noTerm = app();
    EXPECT_EQ(noTerm->run({"git", "providers", "rm", "codeberg"}), 2);
    EXPECT_EQ(noTerm->errText(),
              "Error: Remove git provider Codeberg and its linked installations: pass --yes to confirm in a "
              "non-interactive session\n");
    auto declined = app("n\n");
    declined->terminal = true;
    EXPECT_EQ(declined->run({"git", "providers", "rm", "codeberg"}), 1);
    EXPECT_EQ(api.Count("DELETE", "/git-providers/gp4"), 0);

    auto t = app();
    ASSERT_EQ(t->run({"git", "providers", "delete", "codeberg", "-y", "-o", "json"}), 0);
    EXPECT_EQ(J(t->outText()), J(R"({"deleted":true,"id":"gp4","name":"Codeberg"})"));
    EXPECT_EQ(t->errText(), "Removed git provider Codeberg.\n");
    auto table = app();
    ASSERT_EQ(table->run({"git", "providers", "rm", "gp4", "--yes"}), 0);
    EXPECT_EQ(table->outText(), "");
}
