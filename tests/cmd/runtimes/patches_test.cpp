// zelk runtimes patches against the fake API: the feed's table and its notes.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "support/command_test.hpp"
#include "support/fake_api.hpp"
#include "support/test_app.hpp"
#include "util/json.hpp"

using namespace zelk;
using test::Reply;

namespace {

Json feedPatchJSON(const std::string& id, const std::string& tag, Json extra = Json::object()) {
    Json p = {{"id", id}, {"runtime", "php"}, {"version", "8.3"}, {"tag", tag}, {"level", "normal"}, {"in_feed", true}};
    p.update(extra);
    return p;
}

// Local times under a fixed zone, on the fake API.
class RuntimePatchFeedTest : public test::LoggedInTest {
protected:
    test::EnvGuard tz{"TZ", "CET-1"};  // one hour east of UTC, no daylight saving, here and under wine
    void SetUp() override { tzset(); }
    void TearDown() override { tzset(); }
};

}  // namespace

TEST_F(RuntimePatchFeedTest, FeedView) {
    const std::string reason = std::string(45, 'r') + " tail end";
    Json feed = {{"data", {feedPatchJSON("x1", "8.3-r1", {{"reason", reason}, {"cves", {"CVE-9"}},
                                                         {"deadline_at", "2026-07-01T08:30:00Z"}})}},
                 {"feed", {{"enabled", true}, {"status", "ok"}}},
                 {"keep", 2}};
    api.On("GET", "/runtime-patches", Reply::json(200, feed.dump()));
    ASSERT_EQ(t.run({"runtimes", "patches", "--runtime", "php", "--version", "8.3"}), 0) << t.errText();
    EXPECT_EQ(api.Last().RawQuery, "runtime=php&version=8.3");
    EXPECT_EQ(t.outText(),
              "RUNTIME   VERSION   TAG      LEVEL    PUBLISHED   DEADLINE           CVES    REASON\n"
              "php       8.3       8.3-r1   normal   -           2026-07-01 09:30   CVE-9   " + std::string(45, 'r') +
                  " tai…\n");

    // The one note: the feed off (rows or not), no patches, or the last check's trouble.
    const struct {
        bool enabled;
        const char* status;
        bool rows;
        const char* note;  // "" for none
    } cases[] = {
        {false, "ok", true, "The patch feed is off on this platform (no public key configured).\n"},
        {false, "", false, "The patch feed is off on this platform (no public key configured).\n"},
        {true, "", false, "No runtime patches.\n"},
        {true, "ok", true, ""},
        {true, "signature invalid", false, "The patch feed's last check: signature invalid.\n"},
    };
    for (const auto& c : cases) {
        feed["feed"] = {{"enabled", c.enabled}, {"status", c.status}};
        feed["data"] = c.rows ? Json::array({feedPatchJSON("x1", "8.3-r1")}) : Json::array();
        api.On("GET", "/runtime-patches", Reply::json(200, feed.dump()));
        t.clear();
        ASSERT_EQ(t.run({"runtimes", "patches"}), 0) << t.errText();
        std::string want = "RUNTIME   VERSION   TAG      LEVEL    PUBLISHED   DEADLINE   CVES   REASON\n";
        if (!c.rows) want = "RUNTIME   VERSION   TAG   LEVEL   PUBLISHED   DEADLINE   CVES   REASON\n";
        if (c.rows) want += "php       8.3       8.3-r1   normal   -           -          -      -\n";
        EXPECT_EQ(t.outText(), want + c.note) << c.status;
    }

    // Machine output always writes data as a list, and the feed's two fields.
    api.On("GET", "/runtime-patches", Reply::json(200, R"({"feed":{"enabled":false}})"));
    t.clear();
    ASSERT_EQ(t.run({"runtimes", "patches", "-o", "json"}), 0) << t.errText();
    EXPECT_EQ(t.outText(), "{\n  \"data\": [],\n  \"feed\": {\n    \"enabled\": false,\n    \"status\": \"\"\n  },\n"
                           "  \"keep\": 0\n}\n");
}
