// zelk runtimes sources and zelk runtimes catalog: the flags turned into a request (with the
// first usage error before any request), secrets from the environment or stdin, key files, the
// views, the read outcomes and exit codes, and the built-in runtime selection.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>

#include "api/runtimes/runtime_sources.hpp"
#include "cmd/runtimes/runtimes_sources_views.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/runtimes/runtimes.hpp"
#include "output/printer.hpp"
#include "output/subtable.hpp"
#include "platform/process.hpp"
#include "support/command_test.hpp"
#include "support/fake_api.hpp"
#include "support/test_app.hpp"
#include "util/json.hpp"

using namespace zelk;
using test::Reply;

namespace {

const char* const kSources = R"({"data":[
    {"id":"rs0","name":"zelk","kind":"oci-catalog","scope":"platform","is_default":true,"url":"reg/zelk:1","status":"ok","is_enabled":true,"runtimes_count":12},
    {"id":"rs1","name":"acme","kind":"git","scope":"organization","url":"https://git.example.com/acme.git","ref":"v2","path":"rt","status":"auth_failed","is_enabled":false,"runtimes_count":3}],
    "catalog":{"mode":"bundle","runtimes":12}})";

class RuntimeSourcesTest : public test::LoggedInTest {
protected:
    test::EnvGuard tz{"TZ", "UTC0"};
    test::EnvGuard token{"ACME_TOKEN", nullptr};
    void SetUp() override {
        tzset();
        api.On("GET", "/runtime-sources", Reply::json(200, kSources));
        const char* answer = R"({"data":{"id":"rs1","name":"acme","kind":"git","scope":"organization","status":"ok"}})";
        api.On("POST", "/runtime-sources", Reply::json(201, answer));
        api.On("PUT", "/runtime-sources/rs1", Reply::json(200, answer));
        api.On("POST", "/runtime-sources/test", Reply::json(200, R"({"data":{"ok":true,"status":"ok"}})"));
    }
    void TearDown() override { tzset(); }

    std::string file(const std::string& name, const std::string& content) {
        dir.write(name, content);
        return dir.file(name);
    }
    static std::string body(const test::FakeAPI& a) { return a.Last().Body; }
};

std::string table(const std::function<void(output::TableWriter&)>& fill) {
    output::TableWriter t;
    fill(t);
    std::ostringstream out;
    t.Render(out);
    return out.str();
}

}  // namespace

TEST_F(RuntimeSourcesTest, FlagsToBodyOrFirstError) {
    const std::string pub = file("cosign.pub", "-----BEGIN PUBLIC KEY-----\r\nMFkw\r\n-----END PUBLIC KEY-----\r\n");
    const std::string pair = file("pair.pem", "-----BEGIN PUBLIC KEY-----\nMFkw\n-----END PUBLIC KEY-----\n"
                                              "-----BEGIN EC PRIVATE KEY-----\nMHcC\n-----END EC PRIVATE KEY-----\n");
    const std::string hosts = file("known_hosts", "\r\ngit.example.com ssh-ed25519 AAAA\r\n\r\n");
    token.set("  s3cret  ");
    struct Case {
        std::vector<std::string> args;
        std::string result;  // the body sent (JSON), or "Error: …" with exit code 2
    };
    const Case cases[] = {
        {{"add", "--name", "", "--kind", " git ", "--url", "https://g/x.git"},
         R"({"name":"","kind":"git","url":"https://g/x.git"})"},
        {{"add", "--name", "a", "--kind", "git"}, "Error: give --name, --kind and --url"},
        {{"add", "--name", "a", "--kind", "GIT", "--url", "u"}, "Error: --kind must be git or oci-catalog"},
        {{"add", "--name", "a", "--kind", "git", "--url", "https://ci:tok3n@g/x.git"},
         "Error: --url holds a password: give the URL without it and the token with --git-token-env"},
        {{"add", "--name", "a", "--kind", "git", "--url", "https://ci@g/x.git", "--disabled", "--git-token-env",
          "ACME_TOKEN"},
         R"({"name":"a","kind":"git","url":"https://ci@g/x.git","is_enabled":false,"git_token":"s3cret"})"},
        {{"add", "--name", "a", "--kind", "oci-catalog", "--url", "r/c:1", "--public-key-file", pub},
         R"({"name":"a","kind":"oci-catalog","url":"r/c:1","public_key":"-----BEGIN PUBLIC KEY-----\nMFkw\n-----END PUBLIC KEY-----"})"},
        {{"add", "--name", "a", "--kind", "oci-catalog", "--url", "r/c:1", "--public-key-file", pair},
         "Error: --public-key-file " + pair + " holds a private key: give the public key"},
        {{"update", "acme", "--interval", "30"}, R"({"interval_minutes":30})"},
        {{"update", "acme", "--interval", "0"}, "Error: --interval is in minutes, at least 1"},
        {{"update", "acme"}, "Error: nothing to change: give the flags to change (zelk runtimes sources update --help)"},
        {{"update", "acme", "--ssh-key-file", ""},
         "Error: nothing to change: give the flags to change (zelk runtimes sources update --help)"},
        {{"update", "acme", "--ref", "", "--public-key-file", " "}, R"({"ref":null,"public_key":null})"},
        {{"update", "acme", "--enable", "--disable"}, "Error: --enable and --disable exclude each other"},
        {{"update", "acme", "--clear-git-credentials", "--git-username", " ci "},
         R"({"git_token":null,"git_username":"ci","ssh_private_key":null,"ssh_known_hosts":null})"},
        {{"update", "acme", "--clear-git-credentials", "--git-token-env", "ACME_TOKEN"},
         "Error: --clear-git-credentials removes the Git credentials: give a new token without it"},
        {{"update", "acme", "--clear-git-credentials", "--ssh-key-file", pub},
         "Error: --clear-git-credentials removes the Git credentials: give a new deploy key without it"},
        {{"update", "acme", "--git-token-env", "ACME_TOKEN", "--ssh-key-file", pub},
         "Error: a Git source authenticates with a token or a deploy key, not both"},
        {{"update", "acme", "--git-token-stdin", "--registry-password-stdin"},
         "Error: --git-token-stdin and --registry-password-stdin both read stdin: give one of them with -env"},
        {{"update", "acme", "--known-hosts-file", hosts}, R"({"ssh_known_hosts":"git.example.com ssh-ed25519 AAAA\n"})"},
        {{"update", "acme", "--ssh-key-file", dir.file("missing")}, "Error: --ssh-key-file: open " + dir.file("missing") + ": no such file or directory"},
        {{"update", "acme", "--ssh-key-file", file("empty", " \r\n")}, "Error: --ssh-key-file " + dir.file("empty") + " is empty"},
        {{"update", "acme", "--clear-registry-credentials", "--registry-password-env", "ACME_TOKEN"},
         "Error: --clear-registry-credentials removes the registry credentials: give a new password without it"},
        {{"test", "--kind", "git"}, "Error: give --kind and --url, or the name of a connected source"},
        {{"test", "acme", "--ref", "X"}, R"({"source":"rs1","ref":"X"})"},
        {{"test", "--kind", "git", "--url", "https://g/x.git"}, R"({"kind":"git","url":"https://g/x.git"})"},
    };
    for (const auto& c : cases) {
        api.Reset();
        SetUp();
        test::TestApp t;
        std::vector<std::string> args = {"runtimes", "sources"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        int code = t.run(args);
        std::string label = ::testing::PrintToString(c.args);
        if (c.result.starts_with("Error: ")) {
            EXPECT_EQ(code, 2) << label;
            EXPECT_EQ(t.errText(), c.result + "\n") << label;
            EXPECT_TRUE(api.Requests().empty()) << label;
            continue;
        }
        ASSERT_EQ(code, 0) << label << t.errText();
        EXPECT_EQ(nlohmann::json::parse(body(api)), nlohmann::json::parse(c.result)) << label;
        EXPECT_EQ(t.outText().find("s3cret"), std::string::npos) << label;  // secrets are never shown
        EXPECT_EQ(t.errText().find("s3cret"), std::string::npos) << label;
    }
}

TEST_F(RuntimeSourcesTest, SecretFrom) {
    test::EnvGuard blank{"BLANK_TOKEN", "  "};
    struct Case {
        std::string env;
        bool fromStdin;
        std::string input;
        std::string want;  // the value, "(none)", or the error
        int code;
    };
    const Case cases[] = {
        {"", false, "", "(none)", 0},
        {"ACME_TOKEN", false, "", "tok", 0},
        {"BLANK_TOKEN", false, "", "--git-token-env: the environment variable BLANK_TOKEN is empty or not set", 2},
        {"UNSET_TOKEN", false, "", "--git-token-env: the environment variable UNSET_TOKEN is empty or not set", 2},
        {"ACME_TOKEN", true, "x\n", "--git-token-env and --git-token-stdin exclude each other", 2},
        {"", true, " line one \nline two\n", "line one", 0},
        {"", true, "\nlater text\n", "--git-token-stdin: stdin is empty", 2},
        {"", true, "", "read git-token from stdin: EOF", 1},
    };
    token.set(" tok ");
    for (const auto& c : cases) {
        test::TestApp t(c.input);
        std::string got;
        try {
            auto v = cmd::secretFrom(*t.app, "--git-token", c.env, c.fromStdin);
            got = v ? *v : "(none)";
        } catch (const std::exception& e) {
            got = e.what();
            EXPECT_EQ(cmd::ExitCode(&e), c.code) << c.env << c.input;
        }
        EXPECT_EQ(got, c.want) << c.env << "|" << c.input;
    }
}

TEST_F(RuntimeSourcesTest, DeployKeyStillLoads) {
    ZELK_NEEDS_TOOL("ssh-keygen");
    const std::string key = dir.file("id_ed25519");
    auto gen = platform::RunProcess({.Args = {"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", key}});
    ASSERT_EQ(gen.ExitCode, 0) << gen.Err;
    std::string text;
    {
        std::ifstream in(test::fsPath(key), std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    // CR LF line ends and blank lines around it, as a key passed through another system may have.
    std::string crlf = "\n";
    for (char ch : text) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    test::TestApp t;
    ASSERT_EQ(t.run({"runtimes", "sources", "update", "acme", "--ssh-key-file", file("key_crlf", crlf + "\r\n")}), 0)
        << t.errText();
    const std::string sent = Json::parse(body(api))["ssh_private_key"];
    EXPECT_EQ(sent, text);
    const std::string back = dir.file("sent_key");
    dir.write("sent_key", sent);
    std::filesystem::permissions(test::fsPath(back), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    auto check = platform::RunProcess({.Args = {"ssh-keygen", "-y", "-f", back}});
    EXPECT_EQ(check.ExitCode, 0) << check.Err;
    EXPECT_TRUE(check.Out.starts_with("ssh-ed25519 ")) << check.Out;
}

TEST_F(RuntimeSourcesTest, ListAndErrorsOfOlderServers) {
    test::TestApp t;
    ASSERT_EQ(t.run({"runtimes", "sources"}), 0) << t.errText();
    EXPECT_EQ(t.outText(),
              "NAME     KIND          SCOPE          STATUS              RUNTIMES   LAST READ   URL\n"
              "zelk *   oci-catalog   platform       ok                  12         -           reg/zelk:1\n"
              "acme     git           organization   auth failed (off)   3          -           https://git.example.com/acme.git@v2 (rt)\n"
              "* Zelk's catalog: the built-in runtimes.\n"
              "The built-in runtimes come from the API image's offline catalog (12): Zelk's catalog has not been read.\n");
    test::TestApp extra;
    EXPECT_EQ(extra.run({"runtimes", "source", "acme"}), 2);

    api.On("GET", "/runtime-sources", Reply::json(404, "{}"));
    for (auto args : {std::vector<std::string>{"ls"}, {"get", "acme"}, {"rm", "acme", "-y"}}) {
        test::TestApp old;
        args.insert(args.begin(), {"runtimes", "sources"});
        EXPECT_EQ(old.run(args), 1);
        EXPECT_EQ(old.errText(), "Error: this Zelk API has no runtime sources (an older release)\n");
    }
}

TEST_F(RuntimeSourcesTest, SyncTestAndRemoveOutcomes) {
    api.On("POST", "/runtime-sources/rs1/sync",
           Reply::json(502, R"({"message":"read failed","data":{"id":"rs1","name":"acme","kind":"git","status":"unreachable","error":"timeout"}})"));
    test::TestApp sync;
    EXPECT_EQ(sync.run({"runtimes", "sources", "read", "ACME"}), 6);
    EXPECT_EQ(sync.errText(), "Error: the read of runtime source acme failed: timeout\n");
    EXPECT_NE(sync.outText().find("Status:           unreachable: timeout\n"), std::string::npos) << sync.outText();

    api.On("POST", "/runtime-sources/rs1/sync", Reply::json(200, R"({"data":{"id":"rs1","name":"acme","status":"ok"}})"));
    test::TestApp ok;
    ASSERT_EQ(ok.run({"runtimes", "sources", "sync", "rs1"}), 0);
    EXPECT_EQ(ok.errText(), "Read runtime source acme: ok.\n");

    struct Case {
        std::string answer;
        int code;
        std::string err;
    };
    const Case tests[] = {
        {R"({"ok":true,"status":"ok","runtimes":[{"id":"php","path":"rt/php","valid":true}]})", 0, ""},
        {R"({"ok":true,"status":"partial","problems":[{"path":"versions[0]","message":"bad"},{"message":"x"}]})", 5,
         "Error: POST /runtime-sources/test: 422 acme has 2 problems\n"},
        {R"({"ok":false,"status":"auth_failed"})", 6, "Error: the read of acme failed: auth_failed\n"},
    };
    for (const auto& c : tests) {
        api.On("POST", "/runtime-sources/test", Reply::json(200, R"({"data":)" + c.answer + "}"));
        test::TestApp t;
        EXPECT_EQ(t.run({"runtimes", "sources", "test", "acme"}), c.code) << c.answer;
        EXPECT_EQ(t.errText(), c.err);
        EXPECT_NE(t.outText().find("Status:"), std::string::npos);  // printed before the outcome
    }

    test::TestApp noTerm;
    EXPECT_EQ(noTerm.run({"runtimes", "sources", "rm", "acme"}), 2);
    EXPECT_EQ(noTerm.errText(),
              "Error: Remove the runtime source acme: pass --yes to confirm in a non-interactive session\n");
    api.On("DELETE", "/runtime-sources/rs1", Reply::json(204, ""));
    test::TestApp rm;
    ASSERT_EQ(rm.run({"runtimes", "sources", "disconnect", "acme", "-y", "-o", "json"}), 0);
    EXPECT_EQ(Json::parse(rm.outText()), Json::parse(R"({"deleted":"rs1","name":"acme"})"));
    EXPECT_EQ(rm.errText(), "Removed runtime source acme.\n");
}

TEST_F(RuntimeSourcesTest, ReadOutcomeWarnings) {
    struct Case {
        std::string answer;
        std::string warning;  // empty: none
    };
    const Case cases[] = {
        {R"({"name":"acme","status":"auth_failed","error":"bad token"})",
         "Warning: Zelk could not read acme (auth_failed): bad token. Fix it with `zelk runtimes sources update acme`; "
         "`zelk runtimes sources test acme` checks a change first.\n"},
#ifdef _WIN32
        {R"({"name":"my src","status":"invalid_signature"})",
         "Warning: Zelk could not read my src (invalid_signature): -. Fix it with `zelk runtimes sources update \"my "
         "src\"`; `zelk runtimes sources test \"my src\"` checks a change first.\n"},
#else
        {R"({"name":"my src","status":"invalid_signature"})",
         "Warning: Zelk could not read my src (invalid_signature): -. Fix it with `zelk runtimes sources update 'my "
         "src'`; `zelk runtimes sources test 'my src'` checks a change first.\n"},
#endif
        {R"({"name":"acme","status":"partial","problems":[]})",
         "Warning: acme was read with 0 problems: the runtimes concerned were refused, its other runtimes read.\n"},
        {R"({"name":"acme","status":"ok"})", ""},
    };
    for (const auto& c : cases) {
        api.On("PUT", "/runtime-sources/rs1", Reply::json(200, R"({"data":)" + c.answer + "}"));
        test::TestApp t;
        ASSERT_EQ(t.run({"runtimes", "sources", "update", "acme", "--ref", "main", "-q", "-o", "json"}), 0);
        EXPECT_EQ(t.errText(), c.warning);
    }
}

TEST(RuntimeSourceViews, VersionsCell) {
    struct Case {
        std::string state;  // the runtime's lifecycle state; empty: no lifecycle
        std::string own, ends, eol;
        bool isDefault;
        std::string want;
    };
    const Case cases[] = {
        {"", "", "", "", true, "8.3*"},
        {"active", "active", "", "2027-01-01", false, "8.3 (eol 2027-01-01)"},
        {"orphaned", "eol", "2026-06-01", "2027-01-01", false, "8.3 (orphaned, ends 2026-06-01)"},
        {"active", "eol", "", "", false, "8.3 (eol)"},
        {"sunset", "active", "", "", false, "8.3 (sunset)"},
        {"deprecated", "", "", "", true, "8.3* (deprecated)"},
        {"active", "deprecated", "", "", false, "8.3 (deprecated)"},
        {"", "beta", "", "", false, "8.3 (beta)"},
        {"custom", "", "", "", false, "8.3 (custom)"},
    };
    for (const auto& c : cases) {
        api::CatalogRuntime r;
        if (!c.state.empty()) r.Lifecycle = api::RuntimeLifecycle{.State = c.state};
        api::RuntimeVersion v;
        v.Version = "8.3";
        v.IsDefault = c.isDefault;
        v.Lifecycle = c.own;
        v.EndsAt = c.ends;
        v.EOLAt = c.eol;
        r.Versions = {v};
        EXPECT_EQ(cmd::runtimeVersionsCell(r), c.want) << c.state << "/" << c.own;
    }
    api::CatalogRuntime two;
    two.Versions.resize(2);
    two.Versions[0].Version = "1";
    two.Versions[1].Version = "2";
    EXPECT_EQ(cmd::runtimeVersionsCell(two), "1, 2");
}

TEST(RuntimeSourceViews, SourceKV) {
    api::RuntimeSource s;
    s.Name = "acme";
    s.ID = "rs1";
    s.Kind = "git";
    s.Scope = "organization";
    s.TenantID = "t9";
    s.URL = "git@g:acme/rt.git";
    s.PublicKey = "PEM";
    s.SignatureVerified = true;
    s.Credentials.Git = "ssh";
    s.Credentials.RegistryPasswordSet = true;
    s.IsEnabled = true;
    s.IntervalMinutes = 60;
    s.NextCheckAt = "2026-10-01T14:05:00Z";
    s.Status = "invalid_catalog";
    s.Error = "bad yaml";
    s.Problems = {{.File = "php/runtime.yaml", .Runtime = "php", .Path = "versions[0].image", .Message = "missing"}};
    EXPECT_EQ(table([&](output::TableWriter& t) { cmd::runtimeSourceKV(t, s); }),
              "Source:           acme\n"
              "ID:               rs1\n"
              "Kind:             git, organization t9\n"
              "URL:              git@g:acme/rt.git\n"
              "Ref:              (the default branch)\n"
              "Path:             runtimes (the default)\n"
              "Public key:       set, the last read verified\n"
              "Credentials:      deploy key (host key accepted on first use); registry user - with a password\n"
              "Reads:            every 60 minutes, next 2026-10-01 14:05\n"
              "Status:           invalid catalog: bad yaml\n"
              "Revision:         -\n"
              "Runtimes:         0\n"
              "Last read:        -\n"
              "Last good read:   -\n"
              "\n"
              "1 problem:\n"
              "  FILE               RUNTIME   PATH                PROBLEM\n"
              "  php/runtime.yaml   php       versions[0].image   missing\n");

    api::RuntimeSource def;
    def.Name = "zelk";
    def.Kind = "oci-catalog";
    def.Scope = "platform";
    def.IsDefault = true;
    def.Ref = "ignored";
    std::string out = table([&](output::TableWriter& t) { cmd::runtimeSourceKV(t, def); });
    EXPECT_NE(out.find("Source:           zelk (Zelk's catalog: the built-in runtimes)\n"), std::string::npos);
    EXPECT_EQ(out.find("Credentials"), std::string::npos);
    EXPECT_EQ(out.find("Ref:"), std::string::npos);
    EXPECT_NE(out.find("Reads:            off (only with sync)\n"), std::string::npos);
    EXPECT_NE(out.find("Public key:       none\n"), std::string::npos);

    api::RuntimeSourceCredentials tok;
    tok.Git = "token";
    EXPECT_EQ(cmd::sourceCredentialsLabel(tok), "git token - as x-access-token");
    EXPECT_EQ(cmd::sourceCredentialsLabel({}), "none");
}

TEST(RuntimeSourceViews, Detail) {
    api::RuntimeSourceDetail d;
    d.Source.Name = "acme";
    d.Source.Kind = "oci-catalog";
    EXPECT_TRUE(table([&](output::TableWriter& t) { cmd::runtimeSourceDetail(t, d); })
                    .ends_with("Last good read:   -\nNo runtimes from this source yet.\n"));

    api::CatalogRuntime php;
    php.ID = "php";
    php.SourcePath = "rt/php";
    php.Lifecycle = api::RuntimeLifecycle{.State = "deprecated", .Replacement = "php2"};
    php.Versions.resize(1);
    php.Versions[0].Version = "8.3";
    php.Versions[0].IsDefault = true;
    php.ProjectsCount = 4;
    d.Runtimes = {php};
    api::RuntimePatch p;
    p.Runtime = "php";
    p.Version = "8.3";
    p.Tag = "8.3-r2";
    p.Level = "critical";
    p.CVEs = {"CVE-1", "CVE-2"};
    d.Patches = {p};
    d.PatchFeed = api::RuntimeSourcePatchFeed{.Reference = "r/feed:1", .Status = "failed", .Error = "no signature"};
    std::string out = table([&](output::TableWriter& t) { cmd::runtimeSourceDetail(t, d); });
    EXPECT_NE(out.find("\nRUNTIME   PATH     STATE                  VERSIONS            PROJECTS\n"
                       "php       rt/php   deprecated: use php2   8.3* (deprecated)   4\n"),
              std::string::npos)
        << out;
    EXPECT_TRUE(out.ends_with("* the default version.\n"
                              "\n"
                              "Patches:\n"
                              "  RUNTIME   VERSION   TAG      LEVEL      PUBLISHED   DEADLINE   CVES\n"
                              "  php       8.3       8.3-r2   critical   -           -          CVE-1, CVE-2\n"
                              "Patch feed r/feed:1: failed: no signature.\n"))
        << out;
}

TEST(RuntimeSourceViews, TestDetailAndSubTable) {
    api::RuntimeSourceTest r;
    r.OK = true;
    r.Status = "ok";
    EXPECT_EQ(table([&](output::TableWriter& t) { cmd::runtimeSourceTestDetail(t, r); }),
              "Status:      ok\n"
              "Revision:    -\n"
              "Signature:   not verified (no public key, or a git source)\n"
              "The source defines no runtimes (a git source: <path>/<id>/runtime.yaml).\n");
    r.OK = false;
    r.Status = "not_found";
    r.Error = "404";
    r.SignatureVerified = true;
    r.Runtimes = {{.ID = "", .Path = "x/runtime.yaml", .Valid = false}};
    EXPECT_EQ(table([&](output::TableWriter& t) { cmd::runtimeSourceTestDetail(t, r); }),
              "Status:      not found: 404\n"
              "Revision:    -\n"
              "Signature:   verified\n"
              "\n"
              "RUNTIME   PATH             VALID\n"
              "-         x/runtime.yaml   no\n");

    // Columns count characters, not bytes; the last cell is not padded and lines keep no blanks.
    EXPECT_EQ(table([](output::TableWriter& t) {
                  output::subTable(t, "Title:", {"A", "B", "C"}, {{"long…", "", ""}, {"x", "y", "z"}});
              }),
              "\n"
              "Title:\n"
              "  A       B   C\n"
              "  long…\n"
              "  x       y   z\n");
}

TEST_F(RuntimeSourcesTest, CatalogSet) {
    api.On("PUT", "/runtime-catalog",
           Reply::json(200, R"({"data":{"mode":"source","source":{"name":"zelk","url":"reg/zelk:1","status":"ok"},"builtin_runtimes":null,"saved":true}})"));
    struct Case {
        std::vector<std::string> flags;
        std::string result;  // the body's builtin_runtimes, or the usage error
    };
    const Case cases[] = {
        {{"--all"}, "null"},
        {{"--only", "python,nodejs"}, R"(["python","nodejs"])"},
        {{"--only", " go , ,rust,", "--only", "go"}, R"(["go","rust","go"])"},
        {{"--only", "\"a,b\",c"}, R"(["a,b","c"])"},
        {{"--only", ""}, "give --all or --only"},
        {{"--only", "", "--all"}, "null"},
        {{}, "give --all or --only"},
        {{"--all", "--only", "go"}, "give --all or --only"},
        {{"--only", " , "}, "--only needs runtime ids"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"runtimes", "catalog", "set"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        test::TestApp t;
        const size_t before = api.Requests().size();
        int code = t.run(args);
        std::string label = ::testing::PrintToString(c.flags);
        if (c.result == "null" || c.result.starts_with("[")) {
            ASSERT_EQ(code, 0) << label << t.errText();
            EXPECT_EQ(Json::parse(body(api))["builtin_runtimes"], Json::parse(c.result)) << label;
        } else {
            EXPECT_EQ(code, 2) << label;
            EXPECT_EQ(t.errText(), "Error: " + c.result + "\n") << label;
            EXPECT_EQ(api.Requests().size(), before) << label;
        }
    }
    test::TestApp t;
    ASSERT_EQ(t.run({"runtimes", "catalog", "set", "--only", "go,rust"}), 0);
    EXPECT_EQ(t.errText(), "The platform offers the built-in runtimes go, rust.\n");
}

TEST_F(RuntimeSourcesTest, CatalogView) {
    api.On("GET", "/runtime-catalog", Reply::json(200, R"({"data":{"mode":"bundle",
        "source":{"name":"zelk","url":"reg/zelk:1","status":"not_found","error":"gone","synced_at":"yesterday"},
        "builtin_runtimes":[],"saved":false,"bundle":["php"],
        "runtimes":[{"id":"php","name":"PHP","offered":true,"in_bundle":true},{"id":"go","name":"Go"}]}})"));
    test::TestApp t;
    ASSERT_EQ(t.run({"runtimes", "catalog"}), 0) << t.errText();
    EXPECT_EQ(t.outText(),
              "Catalog:             the API image's offline catalog (Zelk's catalog has not been read)\n"
              "Source:              zelk reg/zelk:1\n"
              "Status:              not found: gone, revision -, read yesterday ago\n"
              "Built-in runtimes:   only - (not saved: EXECUTOR_RUNTIMES or the default applies)\n"
              "\n"
              "RUNTIME   NAME   OFFERED   OFFLINE\n"
              "php       PHP    yes       yes\n"
              "go        Go               \n"  // two empty cells
              "OFFLINE: in the API image's offline catalog.\n");
    test::TestApp j;
    ASSERT_EQ(j.run({"runtimes", "catalog", "-o", "json"}), 0);
    EXPECT_EQ(Json::parse(j.outText())["builtin_runtimes"], Json::array());

    api.On("GET", "/runtime-catalog", Reply::json(404, "{}"));
    test::TestApp old;
    EXPECT_EQ(old.run({"runtimes", "catalog"}), 1);
    EXPECT_EQ(old.errText(), "Error: this Zelk API has no runtime sources (an older release)\n");
}
