// zelk version: the client line, the server's version and the release feed on the fake server.
#include <gtest/gtest.h>

#include "api/client.hpp"
#include "config/config.hpp"
#include "support/command_test.hpp"
#include "support/fake_api.hpp"
#include "support/test_app.hpp"
#include "version/version.hpp"

using namespace zelk;
using namespace std::chrono_literals;
using test::EnvGuard;
using test::FakeAPI;
using test::Reply;

namespace {

// Runs `zelk version` against the fake server and compares what it prints with text built from the
// program's own version, commit and platform. The client line is the base; a Server line follows
// it once login() has saved a context, and a Latest release line when the feed was asked and gave
// a usable tag. app() points the feed address at the fake server, so a test registers its reply
// for kFeed on api before run(). Request counts on api then tell whether the feed was asked at
// all.
const char* kFeed = "/dl/cli/latest.txt";

class VersionTest : public test::CommandTest {
protected:

    std::string clientLine() const {
        std::string v = version::Version();
        if (!version::Commit().empty()) v += " (" + version::Commit() + ")";
        return "Client:   " + v + " " + version::OS() + "/" + version::Arch() + "\n";
    }
    void login() { saveContext(); }
    std::unique_ptr<test::TestApp> app() {
        auto t = std::make_unique<test::TestApp>();
        t->app->ReleaseURL = api.URL() + kFeed;
        return t;
    }
};

}  // namespace

// The program's version moved by the given steps, as a release tag.
static std::string tag(int major, int minor, int patch, const std::string& suffix = "") {
    // The numbers start at zero, so a part that cannot be read counts as zero, and text after the
    // third number is ignored. From 1.4.2, tag(0, 1, 0) gives v1.5.2, the patch kept and not
    // reset, and tag(0, 0, 1, "-rc.1") gives v1.4.3-rc.1.
    int n[3] = {0, 0, 0};
    std::sscanf(version::Version().c_str(), "%d.%d.%d", &n[0], &n[1], &n[2]);
    return "v" + std::to_string(n[0] + major) + "." + std::to_string(n[1] + minor) + "." +
           std::to_string(n[2] + patch) + suffix;
}

TEST_F(VersionTest, ReleaseFeed) {
    ASSERT_NE(version::Version(), "0.0.0");  // "v0.0.0" stands for an older release below
    // Worked out from the built version, so the cases keep their meaning when that version moves.
    // A pre-release ranks below its own release: preSame is older than the running program,
    // preNext is newer.
    const std::string newerPatch = tag(0, 0, 1), newerMinor = tag(0, 1, 0), newerMajor = tag(10, 0, 0),
                      same = "v" + version::Version(), preSame = same + "-rc.1", preNext = tag(0, 0, 1, "-rc.1");
    struct Case {
        std::string name;
        Reply feed;
        std::string latest;  // the Latest release value; empty: none
        bool note;
    };
    // Only a 200 answer that is a bare tag, blanks around it allowed, gives a release; the others
    // leave the output as if the feed had not been asked. In the last case the x stands behind 300
    // blanks, past the 256 bytes: were it read, the answer would fail like "surrounding text".
    const Case cases[] = {
        {"newer patch", Reply::text(200, newerPatch + "\n"), newerPatch, true},
        {"newer minor, blanks around", Reply::text(200, "  " + newerMinor + " \r\n"), newerMinor, true},
        {"newer major", Reply::text(200, newerMajor), newerMajor, true},
        {"same version", Reply::text(200, same), same, false},
        {"older", Reply::text(200, "v0.0.0"), "v0.0.0", false},
        {"pre-release of this version", Reply::text(200, preSame), preSame, false},
        {"pre-release of the next", Reply::text(200, preNext), preNext, true},
        {"two numbers", Reply::text(200, "v9.2"), "", false},
        {"no v", Reply::text(200, "9.2.0"), "", false},
        {"a word", Reply::text(200, "latest"), "", false},
        {"surrounding text", Reply::text(200, "version v9.2.0"), "", false},
        {"not found", Reply::text(404, "v9.2.0"), "", false},
        {"longer than 256 bytes", Reply::text(200, newerMajor + std::string(300, ' ') + "x"), newerMajor, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        api.Reset();
        api.On("GET", kFeed, c.feed);
        auto t = app();
        EXPECT_EQ(t->run({"version", "--check-update"}), 0);
        std::string want = clientLine();
        if (!c.latest.empty()) {
            // The client line is aligned with the longest key.
            want.replace(0, 10, "Client:           ");
            // The key takes 15 characters and three blanks follow, so values start at column 18;
            // that is why the client line's 10-character prefix was swapped for one of 18.
            want += "Latest release:   " + c.latest + "\n";
        }
        if (c.note) want += "A newer zelk is available: " + c.latest + "\n";
        EXPECT_EQ(t->outText(), want);
        EXPECT_EQ(t->errText(), "");
        // An assertion, not an expectation, because Last() below needs a recorded request.
        ASSERT_EQ(api.Count("GET", kFeed), 1);
        EXPECT_FALSE(api.Last().HasHeader("Authorization"));
    }
}

TEST_F(VersionTest, FeedOnlyWhenAsked) {
    api.On("GET", kFeed, Reply::text(200, "v9.9.9"));
    auto plain = app();
    EXPECT_EQ(plain->run({"version"}), 0);
    EXPECT_EQ(plain->outText(), clientLine());  // not logged in: no Server line
    EXPECT_EQ(api.Count("GET", kFeed), 0);

    config::File f;
    f.path = cfgPath;
    // The saved setting stands in for --check-update in the next run. Nothing resets api in this
    // test, so the counts run on: 0, then 1, then still 1.
    f.UpdateCheck = true;
    f.Save();
    auto consented = app();
    EXPECT_EQ(consented->run({"version", "-o", "json"}), 0);
    EXPECT_EQ(api.Count("GET", kFeed), 1);
    // The commit key is there only in a build that knows its commit. JSON carries the release as a
    // value, without the sentence about a newer zelk.
    std::string want = "{\n  \"client\": \"" + version::Version() + "\",\n";
    if (!version::Commit().empty()) want += "  \"commit\": \"" + version::Commit() + "\",\n";
    want += "  \"platform\": \"" + version::OS() + "/" + version::Arch() + "\",\n  \"latest_release\": \"v9.9.9\"\n}\n";
    EXPECT_EQ(consented->outText(), want);

    // A broken contexts file only turns the configured check off.
    dir.write("config.yaml", "contexts: [broken\n");
    auto broken = app();
    EXPECT_EQ(broken->run({"version"}), 0);
    EXPECT_EQ(api.Count("GET", kFeed), 1);
}

TEST_F(VersionTest, ServerVersion) {
    login();
    api.On("GET", "/version", Reply::json(200, R"({"version":"2.4.0"})"));
    auto t = app();
    EXPECT_EQ(t->run({"version"}), 0);
    EXPECT_EQ(t->outText(), clientLine() + "Server:   2.4.0\n");
    ASSERT_EQ(api.Count("GET", "/version"), 1);
    EXPECT_FALSE(api.Last().HasHeader("Authorization"));

    api.Reset();
    auto c = app();
    // The context is still saved here, so it is --client alone that keeps the run from asking the
    // server.
    EXPECT_EQ(c->run({"version", "--client"}), 0);
    EXPECT_EQ(c->outText(), clientLine());
    EXPECT_TRUE(api.Requests().empty());

    api.On("GET", "/version", Reply::json(404, R"({"message":"gone"})"));
    auto down = app();
    // A server that cannot give its version does not fail the command: the exit code stays 0, and
    // the reason goes into server_error in JSON or onto the Server line in the table.
    EXPECT_EQ(down->run({"version", "-o", "json"}), 0);
    EXPECT_NE(down->outText().find("\"server_error\": \"GET /version: 404 gone\""), std::string::npos)
        << down->outText();
    auto downTable = app();
    EXPECT_EQ(downTable->run({"version"}), 0);
    EXPECT_EQ(downTable->outText(), clientLine() + "Server:   unreachable: GET /version: 404 gone\n");
}

TEST_F(VersionTest, SlowFeedIsDropped) {
    // An answer that comes only when the test ends: the run ends at the feed's time limit, and
    // a run that waited for it would show the update.
    api.On("GET", kFeed, Reply::text(200, "v9.9.9").delay(600s));
    auto t = app();
    // Must be set before run(). With 200 ms against a reply held for 600 s, the feed cannot answer
    // in time, and the client line keeps its narrow prefix because no Latest release line joins
    // it.
    t->app->HTTPClient = std::make_shared<api::HTTPSettings>(api::HTTPSettings{200ms});
    EXPECT_EQ(t->run({"version", "--client", "--check-update"}), 0);
    EXPECT_EQ(t->outText(), clientLine());
}

TEST_F(VersionTest, FeedSendsNoTokenWhenLoggedIn) {
    login();
    api.On("GET", "/version", Reply::json(200, R"({"version":"2.4.0"})"));
    api.On("GET", kFeed, Reply::text(200, "v9.9.9"));
    auto t = app();
    EXPECT_EQ(t->run({"version", "--check-update"}), 0);
    // Picked by path, since this run also asks /version and the last request need not be the
    // feed's.
    auto feed = api.Requests("GET", kFeed);
    ASSERT_EQ(feed.size(), 1u);
    EXPECT_FALSE(feed[0].HasHeader("Authorization"));
    EXPECT_EQ(feed[0].Header("User-Agent"), cmd::userAgent());
}
