// zelk triggers events and replay against the fake API.
#include <gtest/gtest.h>

#include <random>

#include <nlohmann/json.hpp>

#include "support/command_test.hpp"

#include "util/json.hpp"
#include "support/json_value.hpp"

using namespace zelk;
using test::FakeAPI;
using test::Reply;

namespace {

using zelk::test::J;

// A plain C string, which is why the tests wrap it in std::string before they append an event id
// or "/replay".
const char* kEventsPath = "/projects/p1/triggers/github/events";

// Standard base64 with padding, for building replies. The bytes 00 01 02 give "AAEC", the body
// used in DetailAndBody.
std::string base64(const std::string& bytes) {
    static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // Written as i + 2 < size because size() is unsigned: size - 2 would wrap to a huge number for
    // inputs of 0 or 1 byte.
    for (; i + 2 < bytes.size(); i += 3) {
        // The casts matter for bytes from 0x80 up. Where char is signed, such a byte would widen
        // to a negative number and overwrite the bits of its neighbours.
        unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                     static_cast<unsigned char>(bytes[i + 2]);
        // Takes the 24 bits as four groups of six, the highest first, with shifts of 18, 12, 6 and
        // 0.
        for (int k = 18; k >= 0; k -= 6) out += abc[(v >> k) & 63];
    }
    // One or two bytes are left over here; with none the block is skipped and no padding is added.
    if (size_t rest = bytes.size() - i) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += abc[(v >> 18) & 63];
        out += abc[(v >> 12) & 63];
        // One leftover byte gives two characters and "==", two bytes give three characters and a
        // single "=".
        out += rest == 2 ? abc[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Links the project "shop" and lets the fake API resolve that name to p1, the id in the paths of
// these tests.
class TriggerEventsTest : public test::LoggedInTest {
protected:
    void SetUp() override {
        proj.set("shop");
        api.On("GET", "/projects", Reply::json(200, R"({"data":[{"id":"p1","name":"shop"}]})"));
    }
};

}  // namespace

// Covers the event table and its page note, then an empty page, a number that does not fit and an
// unknown trigger.
TEST_F(TriggerEventsTest, ListWithPageNote) {
    // The first event is received in the far future and has line breaks and an escape character in
    // its error. The second leaves out replays, time and error.
    api.On("GET", kEventsPath, Reply::json(200, R"({"data":[
        {"id":"e1","type":"push","status":"failed","attempts":3,"replays":1,"size":2048,
         "received_at":"2999-01-01 10:00:00","last_error":"HTTP 500:\r\n\u001b[1mboom"},
        {"id":"e2","type":"ping","status":"delivered","attempts":1,"size":10}],
        "meta":{"current_page":1,"last_page":60,"per_page":2,"total":120}})"));
    EXPECT_EQ(t.run({"triggers", "events", "github", "--status", "failed", "--limit", "2"}), 0) << t.errText();
    EXPECT_EQ(api.Last().RawQuery, "per_page=2&status=failed");
    // An age that would be negative shows as 0s. In the error the line break becomes one space and
    // the escape character is dropped, which leaves "[1m" as plain text. Missing replays count as
    // 0. The note compares the 2 rows shown with the total of 120 from meta.
    EXPECT_EQ(t.outText(),
              "EVENT   TYPE   STATUS      ATTEMPTS   REPLAYS   SIZE      RECEIVED   ERROR\n"
              "e1      push   failed      3          1         2.0 KiB   0s         HTTP 500: [1mboom\n"
              "e2      ping   delivered   1          0         10 B      -          -\n"
              "2 of 120 events; narrow the list with --status or raise --limit.\n");

    api.On("GET", kEventsPath, Reply::json(200, R"({"data":[],"meta":{"total":3}})"));
    test::TestApp e;
    EXPECT_EQ(e.run({"triggers", "events", "github"}), 0);
    // Without flags the page size is 25, and no status is sent.
    EXPECT_EQ(api.Last().RawQuery, "per_page=25");
    // A total above the rows shown brings the note even when there are no rows, here next to "No
    // events."
    EXPECT_EQ(e.outText(),
              "EVENT   TYPE   STATUS   ATTEMPTS   REPLAYS   SIZE   RECEIVED   ERROR\n"
              "0 of 3 events; narrow the list with --status or raise --limit.\nNo events.\n");

    // A count below the integers is refused, not read as the lowest one.
    api.On("GET", kEventsPath, Reply::json(200, R"({"data":[{"id":"e1","attempts":-9223372036854775809}]})"));
    test::TestApp b;
    // JSON output goes through the same decoding as the table, so a bad count fails here too, with
    // 1 and not the usage code 2.
    EXPECT_EQ(b.run({"triggers", "events", "github", "-o", "json"}), 1);
    // The number is one below the lowest 64-bit integer, and the message repeats it digit for
    // digit.
    EXPECT_EQ(b.errText(), "Error: decode trigger events: field attempts: -9223372036854775809 does not fit a 64-bit integer\n");

    api.On("GET", kEventsPath, Reply::json(404, R"({"message":"no"})"));
    test::TestApp n;
    EXPECT_EQ(n.run({"triggers", "events", "github"}), 4);
    // A 404 on the events path is reported as a missing trigger, by the name given, with exit code
    // 4.
    EXPECT_EQ(n.errText(), "Error: trigger with stored events \"github\" not found\n");
}

TEST_F(TriggerEventsTest, UsageErrors) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // The first four rows belong to "events" and look the project up before they fail; the last
    // three belong to "replay" and do not. That is where the count of 4 at the end comes from, so
    // a new "events" row has to raise it. The status is case-sensitive, and the limit runs from 1
    // to 100.
    const Case cases[] = {
        {{"triggers", "events", "github", "--body"}, "--body needs an EVENT id"},
        {{"triggers", "events", "github", "--status", "Failed"},
         "--status must be pending, delivering, delivered or failed"},
        {{"triggers", "events", "github", "--limit", "0"}, "--limit must be between 1 and 100"},
        {{"triggers", "events", "github", "--limit", "101"}, "--limit must be between 1 and 100"},
        {{"triggers", "replay", "github", "e1", "--all"}, "give an EVENT id or --failed / --all, not both"},
        {{"triggers", "replay", "github"}, "give an EVENT id, --failed or --all"},
        {{"triggers", "replay", "github", "--failed", "--all"}, "--failed and --all exclude each other"},
    };
    for (const auto& c : cases) {
        test::TestApp u;
        EXPECT_EQ(u.run(c.args), 2) << c.err;
        EXPECT_EQ(u.errText(), "Error: " + c.err + "\n");
    }
    // A project lookup is allowed, but no request may reach the events themselves.
    for (const auto& r : api.Requests()) EXPECT_EQ(r.Path, "/projects");
    // Replay checks come before the project is looked up.
    EXPECT_EQ(api.Count("GET", "/projects"), 4);
}

// Covers the view of one event with a binary and a text body, then --body with good and bad
// base64, and an unknown id.
TEST_F(TriggerEventsTest, DetailAndBody) {
    api.On("GET", std::string(kEventsPath) + "/e1", Reply::json(200, R"({"data":{"id":"e1","type":"push",
        "status":"failed","attempts":3,"replays":0,"size":2048,"last_error":"bad\u0007",
        "received_at":"2026-01-01T10:00:00Z","expires_at":"2026-01-08T10:00:00Z",
        "headers":{"X-Forwarded-For":["1.1.1.1","2.2.2.2"],"X-Evil":"a\u001b]0;pwned\u0007b","X-N":3},
        "content_type":"application/octet-stream","body_base64":"AAEC"}})"));
    // The limit of 0 is accepted here, because it applies to the list; UsageErrors shows it
    // refused without an event id.
    EXPECT_EQ(t.run({"triggers", "events", "github", "e1", "--limit", "0"}), 0) << t.errText();
    // Headers are sorted by name, several values are joined with commas, and each header after the
    // first gets a line of its own. Control characters are removed from the error and the headers.
    // The size in the last line is the server's 2048 bytes, not the 3 bytes that "AAEC" decodes
    // to.
    EXPECT_EQ(t.outText(),
              "Event:          e1\n"
              "Type:           push\n"
              "Status:         failed\n"
              "Attempts:       3\n"
              "Replays:        0\n"
              "Last error:     bad\n"
              "Received:       2026-01-01T10:00:00Z\n"
              "Expires:        2026-01-08T10:00:00Z\n"
              "Headers:        X-Evil: a]0;pwnedb\n"
              ":               X-Forwarded-For: 1.1.1.1, 2.2.2.2\n"
              ":               X-N: 3\n"
              "Content type:   application/octet-stream\n"
              "(2.0 KiB body that is not shown as text: --body writes it, -o json has body_base64)\n");

    api.On("GET", std::string(kEventsPath) + "/e2", Reply::json(200, R"({"data":{"id":"e2","size":5,
        "body_text":"he\u001b[2Jllo\nworld"}})"));
    test::TestApp x;
    EXPECT_EQ(x.run({"triggers", "events", "github", "e2"}), 0);
    // A text body is shown with its line breaks, but without the escape character, and gets a
    // newline at its end.
    EXPECT_TRUE(x.outText().ends_with("Content type:   -\nhe[2Jllo\nworld\n")) << x.outText();

    // --body writes the decoded bytes unchanged.
    std::mt19937 rng(7);
    // 4099 is 3 * 1366 + 1, so the encoded body ends in "==" and the decoder has to handle
    // padding. The fixed seed gives the same bytes on each run.
    std::string bytes(4099, '\0');
    for (auto& b : bytes) b = static_cast<char>(rng() & 0xFF);
    api.On("GET", std::string(kEventsPath) + "/e3",
           Reply::json(200, R"({"data":{"id":"e3","size":4099,"body_base64":")" + base64(bytes) + R"("}})"));
    test::TestApp b;
    EXPECT_EQ(b.run({"triggers", "events", "github", "e3", "--body"}), 0) << b.errText();
    // No newline is added and no control character is dropped, in contrast to the view above.
    EXPECT_EQ(b.outText(), bytes);

    // Two characters without their padding are not valid base64.
    api.On("GET", std::string(kEventsPath) + "/e4", Reply::json(200, R"({"data":{"id":"e4","body_base64":"AB"}})"));
    test::TestApp bad;
    EXPECT_EQ(bad.run({"triggers", "events", "github", "e4", "--body"}), 1);
    EXPECT_TRUE(bad.errText().starts_with("Error: decode the body: illegal base64 data")) << bad.errText();
    // The body is decoded before anything is written, so a bad one leaves no partial output.
    EXPECT_EQ(bad.outText(), "");

    // No reply is registered for this id, and the command reports the event, not the trigger, as
    // missing.
    test::TestApp missing;
    EXPECT_EQ(missing.run({"triggers", "events", "github", "nope"}), 4);
    EXPECT_EQ(missing.errText(), "Error: trigger event \"nope\" not found\n");
}

// Covers replay of the failed events, of all events and of a single one, each with the request it
// sends.
TEST_F(TriggerEventsTest, Replay) {
    api.On("POST", std::string(kEventsPath) + "/replay", Reply::json(200, R"({"replayed":1})"));
    EXPECT_EQ(t.run({"triggers", "replay", "github", "--failed"}), 0) << t.errText();
    EXPECT_EQ(api.Last().Body, R"({"status":"failed"})");
    // A count of 1 takes the singular "event", and --failed adds "failed" to the sentence; the run
    // with --all below has neither.
    EXPECT_EQ(t.outText(), "1 failed event of github queued for delivery again.\n");

    api.On("POST", std::string(kEventsPath) + "/replay", Reply::json(200, R"({"replayed":3})"));
    test::TestApp a;
    EXPECT_EQ(a.run({"triggers", "replay", "github", "--all"}), 0);
    EXPECT_EQ(api.Last().Body, R"({"status":"all"})");
    EXPECT_EQ(a.outText(), "3 events of github queued for delivery again.\n");
    test::TestApp j;
    EXPECT_EQ(j.run({"triggers", "replay", "github", "--all", "-o", "json"}), 0);
    // Parsed before the comparison, so the layout of the JSON does not matter here.
    EXPECT_EQ(J(j.outText()), J(R"({"replayed":3})"));

    // A single event has a replay path of its own, and the reply is the event with its new status,
    // which the message repeats.
    api.On("POST", std::string(kEventsPath) + "/e1/replay",
           Reply::json(200, R"({"data":{"id":"e1","status":"pending","attempts":3}})"));
    test::TestApp one;
    EXPECT_EQ(one.run({"triggers", "replay", "github", "e1"}), 0);
    EXPECT_EQ(one.outText(), "Event e1 of github is queued for delivery again (status pending).\n");
}
