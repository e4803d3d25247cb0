// The one-line texts of the trigger and stored-event views.
#include <gtest/gtest.h>

#include <chrono>

#include "api/projects/projects_types.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/triggers/triggers.hpp"
#include "util/json.hpp"
#include "util/timefmt.hpp"

using namespace zelk;

namespace {

// Sets just the type and the config; a test that needs URL or EffectiveTimezone fills it in
// afterwards.
api::Trigger trigger(const std::string& type, const std::string& config) {
    api::Trigger t;
    t.Type = type;
    t.Config.Value = Json::parse(config);
    return t;
}

}  // namespace

TEST(TriggerViews, TriggerDetailPerType) {
    api::Project p;
    p.EndpointURL = "https://shop.example.com";
    api::Trigger hook = trigger("webhook", R"({"verify":"github"})");
    hook.URL = "https://in.example.com/h1";
    api::Trigger plain = trigger("webhook", R"({"verify":"none"})");
    plain.URL = "https://in.example.com/h2";
    // The config names no zone here, so the detail shows the effective one and marks it as the
    // organization's; ownZone's "timezone" wins over the same effective zone and gets no mark.
    api::Trigger orgZone = trigger("schedule", R"({"cron":"0 3 * * *"})");
    orgZone.EffectiveTimezone = "Europe/Berlin";
    api::Trigger ownZone = trigger("schedule", R"({"cron":"0 3 * * *","timezone":"UTC"})");
    ownZone.EffectiveTimezone = "Europe/Berlin";

    // The project is a pointer because the workflow row passes none.
    struct Case {
        api::Trigger t;
        const api::Project* p;
        std::string want;
    };
    const Case cases[] = {
        {trigger("http", "{}"), &p, "https://shop.example.com"},
        {trigger("workflow", "{}"), nullptr, "-"},
        {trigger("queue", R"({"stream":"orders"})"), &p, "stream orders"},
        {trigger("queue", R"({"stream":5})"), &p, "stream "},
        {trigger("topic", R"({"topic":"orders"})"), &p, "topic orders"},
        {hook, &p, "(verify github) https://in.example.com/h1"},
        {plain, &p, "https://in.example.com/h2"},
        {trigger("webhook", "{}"), &p, "-"},
        {orgZone, &p, "cron 0 3 * * * (Europe/Berlin, the organization's)"},
        {ownZone, &p, "cron 0 3 * * * (UTC)"},
        {trigger("schedule", R"({"cron":"@daily"})"), &p, "cron @daily"},
        {trigger("platform_event", R"({"events":["deployment.failed",1]})"), &p, "events deployment.failed, 1"},
        {trigger("platform_event", R"({"events":[]})"), &p, "events -"},
        {trigger("platform_event", R"({"events":"x"})"), &p, "events -"},
        {trigger("kafka", R"({"topic":"a<b","brokers":["k:9092"]})"), &p,
         R"({"brokers":["k:9092"],"topic":"a\u003cb"})"},
        {trigger("nats", "{}"), &p, "-"},
    };
    for (const auto& c : cases) EXPECT_EQ(cmd::triggerDetail(c.t, c.p), c.want) << c.t.Type;
}

TEST(TriggerViews, PlanSummary) {
    EXPECT_EQ(cmd::planSummary("queue", false, true, true),
              "queue, no public URL, event gateway, uses the region's Redis");
    // A blank first argument turns into "-", yet " knative" below keeps its leading space:
    // blankness is tested on the trimmed text, but the text itself is printed untrimmed.
    EXPECT_EQ(cmd::planSummary(" ", true, false, false), "-, public URL");
    EXPECT_EQ(cmd::planSummary(" knative", true, false, false), " knative, public URL");
}

TEST(TriggerViews, ByteSize) {
    // The unit is picked before rounding, so 1048575 bytes (1023.999 KiB) print as 1024.0 KiB. MiB
    // is the largest unit here: 5 GiB gives 5 * 1024 = 5120.0 MiB. The LL suffix makes the shift
    // 64 bits wide.
    const std::pair<int64_t, const char*> cases[] = {
        {0, "0 B"}, {1023, "1023 B"}, {1024, "1.0 KiB"}, {1048575, "1024.0 KiB"}, {1048576, "1.0 MiB"},
        {5LL << 30, "5120.0 MiB"},
    };
    for (const auto& [n, want] : cases) EXPECT_EQ(cmd::byteSize(n), want) << n;
}

TEST(TriggerViews, DropControls) {
    // Removing ESC leaves its harmless tail "[2J"; newline and tab stay, while CR, DEL and U+009B
    // (bytes c2 9b) go. The literal is split because "e" is a hex digit and would be read into
    // \x9b.
    EXPECT_EQ(cmd::dropControls("a\x1b[2Jb\r\nc\td\x7f\xc2\x9b" "e é"), "a[2Jb\nc\tde é");
}

TEST(TriggerViews, WfAge) {
    using namespace std::chrono;
    auto ago = [](seconds s) { return system_clock::now() - s; };
    // The extra minute shows that an age keeps whole hours and drops the rest.
    std::string utc = util::formatRFC3339(ago(hours(3) + minutes(1)));  // 2026-10-01T09:00:00Z
    // Characters 0-9 are the date and 11-18 the time, which gives "2026-10-01 09:00:00" for the
    // sample above, without T or Z.
    std::string blank = utc.substr(0, 10) + " " + utc.substr(11, 8);
    std::string t = utc.substr(0, 19) + ".123456789";
    EXPECT_EQ(cmd::wfAge(""), "-");
    EXPECT_EQ(cmd::wfAge(utc), "3h");
    EXPECT_EQ(cmd::wfAge(blank), "3h");  // no zone: UTC
    EXPECT_EQ(cmd::wfAge(t), "3h");
    // A space separator together with a zone is not a form wfAge reads, so the text comes back
    // unchanged, as "yesterday" does.
    EXPECT_EQ(cmd::wfAge(blank + "Z"), blank + "Z");
    EXPECT_EQ(cmd::wfAge("yesterday"), "yesterday");
    // A time in the future counts as age zero, not as a negative one.
    EXPECT_EQ(cmd::wfAge(util::formatRFC3339(system_clock::now() + hours(2))), "0s");
}
