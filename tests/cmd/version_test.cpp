// zelk version: the client line, the server's version and the release feed on the fake server.
#include <gtest/gtest.h>

#include "api/client.hpp"
#include "config/config.hpp"
#include "support/fake_api.hpp"
#include "support/test_app.hpp"
#include "version/version.hpp"

using namespace zelk;
using namespace std::chrono_literals;
using test::EnvGuard;
using test::FakeAPI;
using test::Reply;

namespace {

const char* kFeed = "/dl/cli/latest.txt";

class VersionTest : public ::testing::Test {
protected:
    test::TempDir dir;
    std::string cfgPath = dir.file("config.yaml");
    EnvGuard cfg{"ZELK_CONFIG", cfgPath.c_str()};
    EnvGuard ctx{"ZELK_CONTEXT", nullptr};
    EnvGuard url{"ZELK_API_URL", nullptr};
    EnvGuard tok{"ZELK_TOKEN", nullptr};
    EnvGuard proj{"ZELK_PROJECT", nullptr};
    FakeAPI api;

    std::string clientLine() const {
        std::string v = version::Version();
        if (!version::Commit().empty()) v += " (" + version::Commit() + ")";
        return "Client:   " + v + " " + version::OS() + "/" + version::Arch() + "\n";
    }
    void login() {
        config::File f;
        f.path = cfgPath;
        f.Set("dev", {api.URL(), "tok", "", std::nullopt, ""});
        f.Save();
    }
    std::unique_ptr<test::TestApp> app() {
        auto t = std::make_unique<test::TestApp>();
        t->app->ReleaseURL = api.URL() + kFeed;
        return t;
    }
};

}  // namespace

TEST_F(VersionTest, ReleaseFeed) {
    ASSERT_EQ(version::Version(), "0.1.0");  // the cases below step around it
    struct Case {
        const char* name;
        Reply feed;
        const char* latest;  // the Latest release value, or none
        bool note;
    };
    const Case cases[] = {
        {"newer patch", Reply::text(200, "v0.1.1\n"), "v0.1.1", true},
        {"newer minor, blanks around", Reply::text(200, "  v0.2.0 \r\n"), "v0.2.0", true},
        {"newer major", Reply::text(200, "v10.0.0"), "v10.0.0", true},
        {"same version", Reply::text(200, "v0.1.0"), "v0.1.0", false},
        {"older", Reply::text(200, "v0.0.9"), "v0.0.9", false},
        {"pre-release of this version", Reply::text(200, "v0.1.0-rc.1"), "v0.1.0-rc.1", false},
        {"pre-release of the next", Reply::text(200, "v0.1.1-rc.1"), "v0.1.1-rc.1", true},
        {"two numbers", Reply::text(200, "v0.2"), nullptr, false},
        {"no v", Reply::text(200, "0.2.0"), nullptr, false},
        {"a word", Reply::text(200, "latest"), nullptr, false},
        {"surrounding text", Reply::text(200, "version v0.2.0"), nullptr, false},
        {"not found", Reply::text(404, "v0.2.0"), nullptr, false},
        {"longer than 256 bytes", Reply::text(200, "v0.2.0" + std::string(300, ' ') + "x"), "v0.2.0", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        api.Reset();
        api.On("GET", kFeed, c.feed);
        auto t = app();
        EXPECT_EQ(t->run({"version", "--check-update"}), 0);
        std::string want = clientLine();
        if (c.latest) want += std::string("Latest release:   ") + c.latest + "\n";
        if (c.note) want += std::string("A newer zelk is available: ") + c.latest + "\n";
        // The client line is aligned with the longest key.
        if (c.latest) want.replace(0, 10, "Client:           ");
        EXPECT_EQ(t->outText(), want);
        EXPECT_EQ(t->errText(), "");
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
    f.UpdateCheck = true;
    f.Save();
    auto consented = app();
    EXPECT_EQ(consented->run({"version", "-o", "json"}), 0);
    EXPECT_EQ(api.Count("GET", kFeed), 1);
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
    EXPECT_EQ(c->run({"version", "--client"}), 0);
    EXPECT_EQ(c->outText(), clientLine());
    EXPECT_TRUE(api.Requests().empty());

    api.On("GET", "/version", Reply::json(404, R"({"message":"gone"})"));
    auto down = app();
    EXPECT_EQ(down->run({"version", "-o", "json"}), 0);
    EXPECT_NE(down->outText().find("\"server_error\": \"GET /version: 404 gone\""), std::string::npos)
        << down->outText();
    auto downTable = app();
    EXPECT_EQ(downTable->run({"version"}), 0);
    EXPECT_EQ(downTable->outText(), clientLine() + "Server:   unreachable: GET /version: 404 gone\n");
}

TEST_F(VersionTest, SlowFeedIsDropped) {
    api.On("GET", kFeed, Reply::text(200, "v9.9.9").delay(2000ms));
    auto t = app();
    t->app->HTTPClient = std::make_shared<api::HTTPSettings>(api::HTTPSettings{200ms});
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(t->run({"version", "--client", "--check-update"}), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
    EXPECT_EQ(t->outText(), clientLine());
}
