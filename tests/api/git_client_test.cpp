// The git link records, the requests of the git operations, the choice of a provider and the
// wait over one git deploy, against the fake API.
#include <gtest/gtest.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "api/client.hpp"
#include "api/decode.hpp"
#include "api/errors.hpp"
#include "api/git/git.hpp"
#include "support/api_fixture.hpp"
#include "support/error_text.hpp"
#include "support/fake_api.hpp"
#include "support/json_value.hpp"

using namespace zelk;
using namespace zelk::api;
using test::errorText;
using test::FakeAPI;
using test::Reply;
using namespace std::chrono_literals;

namespace {

using zelk::test::J;

using GitClientFixture = test::ApiFixture;

// Each row is id, type, name, in that order; all three are plain strings, so a swapped pair would
// still compile.
std::vector<GitProviderRef> providers(std::initializer_list<std::array<const char*, 3>> rows) {
    std::vector<GitProviderRef> out;
    for (const auto& r : rows) out.push_back({.ID = r[0], .Type = r[1], .Name = r[2]});
    return out;
}

// The extra text is inserted right after the status value, so it must be empty or begin with a
// comma. The commit is fixed, which is why errors name such a deploy by its first seven
// characters, "abcdef1".
std::string deployJSON(const std::string& id, const std::string& status, const std::string& more = "") {
    return R"({"id":")" + id + R"(","kind":"production","sha":"abcdef1234567","status":")" + status + "\"" + more +
           "}";
}

// Joins complete deploy objects into one list answer, with a comma before each one but the first.
Reply listOf(std::initializer_list<std::string> deploys) {
    std::string body = R"({"data":[)";
    bool first = true;
    for (const auto& d : deploys) {
        body += (first ? "" : ",") + d;
        first = false;
    }
    return Reply::json(200, body + "]}");
}

}  // namespace

// A reference is tried as an id, a name or a type. One that matches nothing gives a NotFoundError
// with a hint, and a type shared by several providers gives a different error that lists them.
TEST(PickGitProvider, References) {
    const auto two = providers({{"p1", "gitlab", "Work"}, {"p2", "forgejo", "OSS"}});
    // Two providers of one type: the type alone is ambiguous, but the name "b" still settles on
    // the second.
    const auto sameType = providers({{"1", "gitlab", "A"}, {"2", "gitlab", "B"}});
    // A provider named like another's id: the id still wins.
    const auto shadow = providers({{"x", "github", "p9"}, {"p9", "gitlab", "Lab"}});
    struct Case {
        const std::vector<GitProviderRef>* list;
        std::string ref;
        std::string want;  // the chosen id, or the error's text
        bool notFound = false;
    };
    const std::vector<GitProviderRef> none;
    // Names match regardless of case, so "wORK" finds "Work". "GITEA" selects the forgejo
    // provider. A leading blank is not trimmed, so " p2" finds nothing. The hint sits inside the
    // quotes because it is part of the name handed to NotFoundError.
    const Case cases[] = {
        {&two, "p2", "p2"},
        {&two, "wORK", "p1"},
        {&two, "GITEA", "p2"},
        {&two, "forgejo", "p2"},
        {&two, "github", R"x(git provider "github (available: Work (gitlab), OSS (forgejo))" not found)x", true},
        {&sameType, "gitlab", "several gitlab providers are configured (A [1], B [2]): name one with --provider"},
        {&sameType, "b", "2"},
        {&shadow, "p9", "p9"},
        {&two, " p2", R"x(git provider " p2 (available: Work (gitlab), OSS (forgejo))" not found)x", true},
        {&none, "github", "git provider \"github (no provider is configured: Settings → Git providers)\" not found",
         true},
    };
    // The want text serves as id or as message. If a row that expects an error returned a provider
    // instead, its id would not equal the message and the row would fail; the notFound flag then
    // separates the two error kinds.
    for (const auto& c : cases) {
        try {
            EXPECT_EQ(PickGitProvider(*c.list, c.ref).ID, c.want) << c.ref;
        } catch (const NotFoundError& e) {
            EXPECT_TRUE(c.notFound) << c.ref;
            EXPECT_EQ(e.what(), c.want) << c.ref;
        } catch (const std::exception& e) {
            EXPECT_FALSE(c.notFound) << c.ref;
            EXPECT_EQ(e.what(), c.want) << c.ref;
        }
    }
}

TEST(GitRecords, ProviderURLsModesAndSettingsInput) {
    // A urls member that is a list, null or a text reads as an empty map without failing the
    // record. In an object only the text values are kept, so "n":1 is dropped and "a" stays.
    for (const char* urls : {"[]", "null", R"("x")", "{\"a\":\"b\",\"n\":1}", R"({"webhook":"https://h"})"}) {
        auto list = decodeList<GitProviderInfo>(
            std::string(R"({"data":[{"id":"g1","type":"github","links_count":2,"urls":)") + urls + "}]}", "p");
        ASSERT_EQ(list.size(), 1u) << urls;
        EXPECT_EQ(list[0].LinksCount, 2) << urls;
        // Works out the expected key from the input: at index 2, just behind the brace and the
        // quote, stands the first letter of the key, "a" or the "w" of webhook. Inputs that are
        // not objects expect no key.
        std::string want = urls[0] == '{' ? (urls[2] == 'a' ? "a" : "webhook") : "";
        EXPECT_EQ(list[0].URLs.empty(), want.empty()) << urls;
        if (!want.empty()) {
            EXPECT_EQ(list[0].URLs.count(want), 1u) << urls;
        }
        EXPECT_EQ(list[0].URLs.count("n"), 0u);
    }
    // A member other than urls that does not read fails the reader.
    EXPECT_ANY_THROW(decodeList<GitProviderInfo>(R"([{"id":"g1","links_count":"many"}])", "p"));

    // Modes are compared exactly, case included, so "OAUTH" does not satisfy a question for
    // "oauth".
    GitProviderRef p{.ID = "1", .Type = "gitlab", .Name = "L", .ConnectModes = {"OAUTH", "pat"}};
    EXPECT_FALSE(p.HasMode("oauth"));
    EXPECT_TRUE(p.HasMode("pat"));
    EXPECT_FALSE(GitProviderRef{}.HasMode("oauth"));

    GitSettingsInput in;
    EXPECT_TRUE(in.Empty());
    // Setting a switch to false is a change and must be sent; only a member that was never set
    // stays out.
    in.AutoDeploy = false;
    EXPECT_FALSE(in.Empty());
    EXPECT_EQ(Json(in).dump(), R"({"auto_deploy":false})");
    in = GitSettingsInput{};
    // An empty map that was set goes out as {}, which differs from leaving preview_env out of the
    // request.
    in.PreviewEnv = std::map<std::string, std::string>{};
    EXPECT_EQ(Json(in).dump(), R"({"preview_env":{}})");

    // Without a connection the record says so with null; empty optional members stay out.
    EXPECT_EQ(J(Json(GitInfo{}).dump()),
              J(R"({"remote_url":"","remote_ready":false,"read_only":false,"settings":{"deploy_branch":"",
                  "auto_deploy":false,"allow_force_push":false,"previews_enabled":false,"preview_limit":0,
                  "preview_ttl_hours":0,"preview_env":{},"fork_previews":false,"fork_secrets":false},
                  "connection":null,"providers":[],"limits":{"preview_limit_max":0,"preview_ttl_max":0,
                  "max_push_mb":0},"abilities":{"pull":false,"push":false,"manage":false,"manage_previews":false}})"));
}

// Goes through the git calls one by one on a single fixture. After each call the last recorded
// request is checked, so a check has to stand before the next call.
TEST(GitClient, Requests) {
    GitClientFixture f;
    auto& api = f.api;
    const GitInfo empty;
    api.On("GET", "/projects/p1/git", Reply::json(200, R"({"remote_url":"https://x","connection":{"id":"c"}})"));
    auto info = GetGit(f.client, {}, "p1");
    EXPECT_EQ(info.RemoteURL, "");  // no data member: nothing of the answer is taken
    EXPECT_FALSE(info.Connection);

    api.On("POST", "/projects/p1/git/connect",
           Reply::json(201, R"({"data":{"remote_url":"r","read_only":true,"connection":{"repo_full_name":"a/b",
               "installation_id":42}}})"));
    // Connecting sends provider_id and repository even when they are empty, so that both are
    // present in the body.
    info = ConnectGit(f.client, {}, "p1", {.ProviderID = ""}, "");
    EXPECT_EQ(J(api.Last().Body), J(R"({"provider_id":"","repository":""})"));
    ASSERT_TRUE(info.Connection);
    // The id arrives as the number 42 and is read as text; ids sent as strings go through the same
    // type.
    EXPECT_EQ(info.Connection->InstallationID.String(), "42");
    EXPECT_TRUE(info.ReadOnly);

    // An empty body counts as an empty list of repositories. The request holds only what was
    // given: an empty search is left out, and so is whichever of access_token and installation_id
    // is not set.
    api.On("POST", "/projects/p1/git/repos", Reply::json(200, ""));
    EXPECT_TRUE(GitRepositories(f.client, {}, "p1", {.ProviderID = "g", .AccessToken = "s3cret"}, "").empty());
    EXPECT_EQ(J(api.Last().Body), J(R"({"provider_id":"g","access_token":"s3cret"})"));
    GitRepositories(f.client, {}, "p1", {.ProviderID = "g", .InstallationID = "7"}, "api");
    EXPECT_EQ(J(api.Last().Body), J(R"({"provider_id":"g","installation_id":"7","search":"api"})"));

    // An empty kind and a page size of 0 add nothing to the query. The total comes from meta, so
    // it can be 120 although the page itself holds no deploys.
    api.On("GET", "/projects/p1/git/deploys", Reply::json(200, R"({"data":[],"meta":{"total":120}})"));
    Page page;
    GitDeploys(f.client, {}, "p1", "", 0, &page);
    EXPECT_EQ(api.Last().RawQuery, "");
    EXPECT_EQ(page.Total, 120);
    GitDeploys(f.client, {}, "p1", "preview", 5);
    EXPECT_EQ(api.Last().RawQuery, "kind=preview&per_page=5");

    // A bare list is accepted here without a data member, unlike the single record of GetGit
    // above. The empty provider adds no query.
    api.On("GET", "/projects/p1/git/installations", Reply::json(200, R"([{"id":"i","installation_id":99}])"));
    EXPECT_EQ(GitInstallations(f.client, {}, "p1", "").at(0).InstallationID.String(), "99");
    EXPECT_EQ(api.Last().RawQuery, "");

    // The install address is read from the top level of the answer, and provider_id is sent even
    // when empty.
    api.On("POST", "/projects/p1/git/github/install", Reply::json(200, R"({"url":"https://gh/install"})"));
    EXPECT_EQ(GitHubInstallURL(f.client, {}, "p1", ""), "https://gh/install");
    EXPECT_EQ(api.Last().Body, R"({"provider_id":""})");
    api.On("POST", "/projects/p1/git/gitlab/authorize", Reply::json(200, R"({"data":{"url":"nested"}})"));
    EXPECT_EQ(GitLabAuthorizeURL(f.client, {}, "p1", "g2"), "");  // read at the top level only

    // A 202 with an empty body is a success: the result is a deploy without an id, so a caller has
    // to check the id before waiting on it.
    api.On("POST", "/projects/p1/git/redeploy", Reply::json(202, ""));
    EXPECT_EQ(RedeployGit(f.client, {}, "p1").ID, "");
    // A refused change arrives as the plain API error. The request still carried deploy_branch as
    // an empty text, since it was set.
    api.On("PUT", "/projects/p1/git", Reply::json(422, R"({"message":"bad branch"})"));
    EXPECT_EQ(errorText([&] { UpdateGit(f.client, {}, "p1", {.DeployBranch = ""}); }),
              "PUT /projects/p1/git: 422 bad branch");
    EXPECT_EQ(api.Last().Body, R"({"deploy_branch":""})");
}

// Each row describes one whole wait: the status at the start, the listings the server gives in
// turn, and then the error, the progress calls, the number of listings and the status left in the
// caller's record.
TEST(WaitGitDeploy, Sequences) {
    struct Case {
        const char* name;
        std::string start;                // status of the deploy handed to the wait
        std::vector<std::string> polls;   // one listing per poll, each a whole list answer
        std::string error;                // "" for success
        std::vector<std::string> progress;
        int listings;
        std::string endStatus;
    };
    // Puts another deploy in front of the one waited for, so the wait has to search by id; taking
    // the first entry would yield the status "other".
    auto one = [](const std::string& status, const std::string& more = "") {
        return std::string(R"({"data":[)") + deployJSON("d0", "other") + "," + deployJSON("d1", status, more) + "]}";
    };
    // A starting status that is already final needs no listing and reports nothing. Otherwise the
    // start is reported, then every change from the status before it: building, deploying,
    // building gives three calls, while three times building gives one. A final status is not
    // reported. A skipped deploy counts as failed, and the status stands in when there is no
    // status_message. If the deploy disappears from the listing, the record keeps its last status.
    const Case cases[] = {
        {"final at once", "unchanged", {}, "", {}, 0, "unchanged"},
        {"failed at once, reason the status", "failed", {}, "git deploy abcdef1 failed: failed", {}, 0, "failed"},
        {"same status three times", "queued", {one("building"), one("building"), one("building"), one("imported")},
         "", {"queued", "building"}, 4, "imported"},
        {"back and forth", "building", {one("deploying"), one("building"), one("active")}, "",
         {"building", "deploying", "building"}, 3, "active"},
        {"skipped", "queued", {one("skipped", R"(,"status_message":"no changes")")},
         "git deploy abcdef1 failed: no changes", {"queued"}, 1, "skipped"},
        {"empty status is not reported", "", {one(""), one("active")}, "", {}, 2, "active"},
        {"vanished", "queued", {R"({"data":[)" + deployJSON("d0", "active") + "]}"},
         R"(git deploy "d1" not found)", {"queued"}, 1, "queued"},
        {"listing error", "queued", {}, "GET /projects/p1/git/deploys: 500 Internal Server Error", {"queued"}, 1,
         "queued"},
    };
    for (const auto& c : cases) {
        GitClientFixture f;
        // This row has no polls, since its listing fails, so the route is set here by hand. Its
        // expected count of one listing needs a client that does not repeat the request after a
        // 500, hence the separate client with Retries at -1.
        if (std::string(c.name) == "listing error") {
            f.client = New({.APIURL = f.api.APIURL(), .Token = "t", .Retries = -1});
            f.api.On("GET", "/projects/p1/git/deploys", Reply::json(500, ""));
        } else if (!c.polls.empty()) {
            std::vector<Reply> replies;
            for (const auto& p : c.polls) replies.push_back(Reply::json(200, p));
            f.api.OnSeq("GET", "/projects/p1/git/deploys", replies);
        }
        GitDeploy d = decodeData<GitDeploy>(deployJSON("d1", c.start), "deploy");
        std::vector<std::string> seen;
        // The deploy is passed as a variable because the wait updates it in place; the checks
        // below read its final status from there, also after an error.
        std::string err = errorText([&] {
            WaitGitDeploy(f.client, {}, "p1", d,
                          {.Interval = 1ms, .Progress = [&](const std::string& s) { seen.push_back(s); }});
        });
        // errorText gives "(no error)" when nothing was thrown, so an empty expectation is
        // translated first.
        EXPECT_EQ(err, c.error.empty() ? "(no error)" : c.error) << c.name;
        EXPECT_EQ(seen, c.progress) << c.name;
        EXPECT_EQ(f.api.Count("GET", "/projects/p1/git/deploys"), c.listings) << c.name;
        EXPECT_EQ(d.Status, c.endStatus) << c.name;
        if (c.listings) {
            // The wait looks for its deploy in a page of 100 and not through a request for that
            // one deploy.
            EXPECT_EQ(f.api.Last().RawQuery, "per_page=100") << c.name;
        }
    }
}

// Two ways for a wait to end without a final status: the time limit gives a TimeoutError, a stop
// request a CanceledError. Callers tell them apart by type.
TEST(WaitGitDeploy, DeadlineAndInterrupt) {
    GitClientFixture f;
    f.api.On("GET", "/projects/p1/git/deploys", listOf({deployJSON("d1", "building", R"(,"short_sha":"ab12")")}));
    // Named by its id until the listing tells its commit; the time-out names the record in hand.
    GitDeploy d{.ID = "d1", .Status = "queued"};
    try {
        WaitGitDeploy(f.client, {}, "p1", d, {.Timeout = 1s, .Interval = 5ms});
        FAIL();
    } catch (const TimeoutError& e) {
        EXPECT_STREQ(e.what(), "timed out after 1s waiting for git deploy ab12 (last status: building)");
    }
    // The listing's record has replaced the caller's, so details missing at the start are filled
    // in even though the wait failed.
    EXPECT_EQ(d.ShortSHA, "ab12");

    std::stop_source stop;
    // Declared after the stop source it refers to, so it is destroyed first, and its destructor
    // joins the thread while the source still exists.
    std::jthread ctrlC([&] {
        std::this_thread::sleep_for(100ms);
        stop.request_stop();
    });
    // Another project, so that a request the time-out above left on its way is not counted here.
    f.api.On("GET", "/projects/p2/git/deploys", listOf({deployJSON("d1", "building")}));
    GitDeploy q{.ID = "d1", .Status = "queued"};
    try {
        // A pause far longer than any run: only the stop can end it.
        WaitGitDeploy(f.client, stop.get_token(), "p2", q, {.Interval = std::chrono::hours(24)});
        FAIL();
    } catch (const std::exception& e) {
        // The cancellation may be wrapped, so the chain is searched. Finding a TimeoutError there
        // as well would mean that the stop was mistaken for the limit.
        EXPECT_NE(find_in_chain<CanceledError>(e), nullptr) << e.what();
        EXPECT_EQ(find_in_chain<TimeoutError>(e), nullptr) << e.what();
    }
    EXPECT_TRUE(stop.stop_requested());
    // This wait pauses before its first listing because the starting status is already known, so a
    // stop during that pause leaves no request and an unchanged record.
    EXPECT_EQ(f.api.Count("GET", "/projects/p2/git/deploys"), 0);  // stopped in the first pause
    EXPECT_EQ(q.Status, "queued");
}
