// zelk topics against the fake API: listing, creating, deleting and publishing.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/command_test.hpp"

#include "util/json.hpp"

using namespace zelk;
using test::FakeAPI;
using test::Reply;

namespace {

// Runs the topics commands against scripted API replies and compares the exit code, the text on
// each stream and the request the API received. A reply is registered with api.On before the run
// that needs it, and the one for publishing comes from SetUp. The tests read the last request back
// through api.Last, and show through api.Count or api.Requests that a refused command sent
// nothing. Each further run in a test takes a new TestApp, so output can be compared whole,
// without text left from the run before.
class TopicsTest : public test::LoggedInTest {
protected:
    // The publishing tests all send to orders, so one reply serves them; its id and stream_id come
    // back as the Event and Stream id lines of the output.
    void SetUp() override {
        api.On("POST", "/topics/orders/publish", Reply::json(202, R"({"data":{"id":"ev1","stream_id":"1-0"}})"));
    }
};

}  // namespace

TEST_F(TopicsTest, List) {
    // The second topic lacks a region name, stream and description and has a string where the
    // subscriptions list belongs: the table shows a dash for each missing text and counts 0
    // subscriptions. In the first, the line break in the description becomes a space, and the text
    // is cut to 49 characters plus the ellipsis, 50 in all.
    api.On("GET", "/topics", Reply::json(200, R"({"data":[
        {"id":"t1","name":"orders","knative_region_id":"r1","region_name":"eu-1","stream":"topic:orders",
         "description":"new orders\nand changes, with a text longer than fifty characters","subscriptions":[{},{},{}]},
        {"id":"t2","name":"audit","subscriptions":"x"}]})"));
    EXPECT_EQ(t.run({"topics"}), 0) << t.errText();
    EXPECT_EQ(t.outText(),
              "NAME     REGION   SUBSCRIPTIONS   STREAM         DESCRIPTION\n"
              "orders   eu-1     3               topic:orders   new orders and changes, with a text longer than f…\n"
              "audit    -        0               -              -\n");

    // Registering the same route again replaces its reply for the runs that follow. An empty list
    // is a success: the header still prints, then a hint.
    api.On("GET", "/topics", Reply::json(200, R"({"data":[]})"));
    test::TestApp e;
    EXPECT_EQ(e.run({"topics", "ls"}), 0);
    EXPECT_EQ(e.outText(),
              "NAME   REGION   SUBSCRIPTIONS   STREAM   DESCRIPTION\n"
              "No topics. Create one with `zelk topics create NAME --region REGION`.\n");

    // A 404 on the collection itself is reported as an API without topics and exits with 1, unlike
    // the 404 for a single topic, which exits with 4.
    api.On("GET", "/topics", Reply::json(404, R"({"message":"no"})"));
    test::TestApp o;
    EXPECT_EQ(o.run({"topics", "ls"}), 1);
    EXPECT_EQ(o.errText(), "Error: this Zelk API has no topics (an older Zelk version)\n");
}

TEST_F(TopicsTest, CreateAndDelete) {
    // No --region is passed below; the one active region of this list is used, and its id r1, not
    // its name, goes into the body.
    api.On("GET", "/knative-regions", Reply::json(200, R"({"data":[{"id":"r1","name":"eu-1","is_active":true}]})"));
    api.On("POST", "/topics", Reply::json(201, R"({"data":{"id":"t1","name":"orders","knative_region_id":"r1",
        "region_name":"eu-1","stream":"topic:orders"}})"));
    EXPECT_EQ(t.run({"topics", "create", "orders"}), 0) << t.errText();
    EXPECT_EQ(api.Last().Body, R"({"name":"orders","knative_region_id":"r1"})");
    EXPECT_EQ(t.outText(),
              "Topic:    orders\n"
              "Region:   eu-1\n"
              "Stream:   topic:orders\n"
              "Subscribe a project with `zelk triggers add --type topic --set topic=orders`.\n");

    // The route would answer 204, so the exit code 2 of the first run comes from the missing
    // confirmation and not from the API.
    api.On("DELETE", "/topics/orders", Reply::json(204, ""));
    test::TestApp d;
    EXPECT_EQ(d.run({"topics", "rm", "orders"}), 2);
    EXPECT_EQ(d.errText(),
              "Error: Delete topic orders and the events in its stream?: pass --yes to confirm in a "
              "non-interactive session\n");
    EXPECT_EQ(api.Count("DELETE", "/topics/orders"), 0);
    test::TestApp y;
    EXPECT_EQ(y.run({"topics", "delete", "orders", "-y"}), 0);
    EXPECT_EQ(y.outText(), "Topic orders deleted.\n");
    test::TestApp m;
    EXPECT_EQ(m.run({"topics", "delete", "gone", "-y"}), 4);
    EXPECT_EQ(m.errText(), "Error: topic \"gone\" not found\n");
}

TEST_F(TopicsTest, PublishJSONKeepsTheDataAsWritten) {
    // The id is larger than any 64-bit integer and the amount ends in a zero. Parsing and printing
    // them again through doubles would give 1.2345678901234568e+22 and 10.5, so the data has to be
    // copied as text. The content type is written with spaces and capitals and must still count as
    // JSON.
    EXPECT_EQ(t.run({"topics", "publish", "orders", "--data", R"({"id":12345678901234567890123,"amount":10.50})",
                     "--type", "order.created", "--subject", "orders/1", "--content-type", " Application/JSON "}),
              0)
        << t.errText();
    // Compared as text on purpose: parsing both sides would hide a lost digit or a dropped zero.
    EXPECT_EQ(api.Last().Body,
              R"({"data":{"id":12345678901234567890123,"amount":10.50},"type":"order.created","subject":"orders/1"})");
    EXPECT_EQ(api.Last().Header("Content-Type"), "application/json");
    EXPECT_EQ(t.outText(), "Event:       ev1\nStream id:   1-0\nPublished to topic orders.\n");

    test::TestApp n;
    // A literal null is data of its own and is sent; only blank input counts as no data, as
    // PublishUsageErrors checks.
    EXPECT_EQ(n.run({"topics", "publish", "orders", "--data", "null"}), 0);
    EXPECT_EQ(api.Last().Body, R"({"data":null})");

    // The TestApp argument is its standard input, which is read when neither --data nor --file is
    // given.
    test::TestApp in(R"(["from stdin"])");
    EXPECT_EQ(in.run({"topics", "publish", "orders", "--id", "x1"}), 0) << in.errText();
    EXPECT_EQ(api.Last().Body, R"({"data":["from stdin"],"id":"x1"})");
}

// The data from a file, named with letters outside ASCII and outside any one ANSI code page, or
// written by a Windows editor with a UTF-8 byte-order mark, which is not part of the JSON.
TEST_F(TopicsTest, PublishFromAFile) {
    test::TempDir files;
    files.write("dätä 日本.json", R"({"a":1})");
    // The brace ends the \xBF escape; a hex digit in its place would be taken into the escape.
    files.write("bom.json", "\xEF\xBB\xBF{\"a\":1}");
    for (const char* name : {"dätä 日本.json", "bom.json"}) {
        for (const std::string flag : {"--data", "--file"}) {
            SCOPED_TRACE(flag + " " + name);
            // --data takes a path only behind an @, --file takes it bare.
            const std::string arg = (flag == "--data" ? "@" : "") + files.file(name);
            test::TestApp p;
            // ASSERT leaves the test on a failed run, as api.Last would otherwise still hold the
            // request of the pair before.
            ASSERT_EQ(p.run({"topics", "publish", "orders", flag, arg}), 0) << p.errText();
            EXPECT_EQ(api.Last().Body, R"({"data":{"a":1}})");
        }
    }
}

// Standard input is read as a file is: a byte-order mark before the data is no part of it, and
// the data sent is the value that was checked, on every road that reads it.
TEST_F(TopicsTest, PublishFromStandardInputWithAByteOrderMark) {
    // The first four roads read standard input, the empty one by default; the last carries the
    // mark inside the flag's own value.
    const std::vector<std::vector<std::string>> roads = {
        {"--data", "-"}, {"--data", "@-"}, {"--file", "-"}, {}, {"--data", "\xEF\xBB\xBF{\"a\":1}"}};
    for (const auto& flags : roads) {
        // Reading flags[1] relies on every road that is not empty being a flag with its value.
        SCOPED_TRACE(flags.empty() ? "no flag" : flags[0] + " " + flags[1]);
        test::TestApp p("\xEF\xBB\xBF{\"a\":1}");
        std::vector<std::string> args = {"topics", "publish", "orders"};
        args.insert(args.end(), flags.begin(), flags.end());
        ASSERT_EQ(p.run(args), 0) << p.errText();
        EXPECT_EQ(api.Last().Body, R"({"data":{"a":1}})");
    }
}

TEST_F(TopicsTest, PublishText) {
    test::TestApp p;
    // Text is wrapped as a JSON string, so its quotes and line break are escaped, and its type
    // travels in the body as content_type.
    EXPECT_EQ(p.run({"topics", "publish", "orders", "--data", "say \"hi\"\nbye", "--content-type", "text/plain"}), 0)
        << p.errText();
    EXPECT_EQ(api.Last().Body, R"({"data":"say \"hi\"\nbye","content_type":"text/plain"})");
}

namespace {

// ASCII as UTF-16LE without its mark: what `cmd /u` writes, and what Windows PowerShell 5.1's >>
// appends to a file.
std::string utf16le(std::string_view ascii) {
    std::string out;
    // Each ASCII byte is followed by its zero high byte, so the first NUL sits at offset 1. The
    // braces make a string of two characters; parentheses would mean a count and a fill character.
    for (char c : ascii) out += std::string{c, '\0'};
    return out;
}

}  // namespace

// Data sent as text is the user's text: UTF-16 is refused as any file of theirs is, naming the
// file (or standard input), the offset and the encoding, and nothing is published; UTF-8 goes whole.
TEST_F(TopicsTest, PublishTextInUTF16IsRefused) {
    test::TempDir files;
    files.write("u16.txt", utf16le("hello\r\n"));
    // With the mark in front, the first bad byte is 0xff at offset 0, found before any NUL.
    files.write("marked.txt", "\xff\xfe" + utf16le("hello\r\n"));
    // The plain line is 12 bytes long with its \r\n, so UTF-16 starts at offset 12 and the first
    // NUL is at 13, the two numbers the message gives.
    files.write("appended.txt", "first line\r\n" + utf16le("second line\r\n"));
    // The closing parenthesis matches the one opened in each file message below. Standard input
    // gets a shorter hint, as there is no file to save again.
    const std::string save = "save it as UTF-8, for example with Set-Content -Encoding utf8)";
    struct Case {
        std::vector<std::string> args;
        std::string input;  // standard input
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"--file", files.file("u16.txt")}, "",
         files.file("u16.txt") + " is not UTF-8 text: it holds a NUL byte at offset 1 (it is UTF-16, as Windows "
                                 "PowerShell 5.1 writes text; " + save},
        {{"--data", "@" + files.file("u16.txt")}, "",
         files.file("u16.txt") + " is not UTF-8 text: it holds a NUL byte at offset 1 (it is UTF-16, as Windows "
                                 "PowerShell 5.1 writes text; " + save},
        {{"--file", files.file("marked.txt")}, "",
         files.file("marked.txt") + " is not UTF-8 text: byte 0xff at offset 0 (it is UTF-16, as Windows "
                                    "PowerShell 5.1 writes text; " + save},
        {{"--file", files.file("appended.txt")}, "",
         files.file("appended.txt") + " is not UTF-8 text: it holds a NUL byte at offset 13 (it is UTF-16 from offset "
                                      "12, as Windows PowerShell 5.1's >> appends text; " + save},
        {{"--file", "-"}, utf16le("hello\r\n"),
         "standard input is not UTF-8 text: it holds a NUL byte at offset 1 (it is UTF-16; send it as UTF-8)"},
        {{}, "first line\r\n" + utf16le("second line\r\n"),
         "standard input is not UTF-8 text: it holds a NUL byte at offset 13 (it is UTF-16; send it as UTF-8)"},
        {{"--data", "-"}, utf16le("hello"),
         "standard input is not UTF-8 text: it holds a NUL byte at offset 1 (it is UTF-16; send it as UTF-8)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        test::TestApp u(c.input);
        std::vector<std::string> args = {"topics", "publish", "orders", "--content-type", "text/plain"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(u.run(args), 1);
        EXPECT_EQ(u.errText(), "Error: " + c.err + "\n");
        EXPECT_EQ(u.outText(), "");
    }
    // One check covers all the refused cases, because nothing was sent before them.
    EXPECT_TRUE(api.Requests().empty());

    // UTF-8 text, from a file or standard input, goes whole.
    const std::string text = "h\xc3\xa9llo \xe6\x97\xa5\xe6\x9c\xac\r\n\tline \"2\"\n";
    files.write("utf8.txt", text);
    // Both sides are parsed before comparing, so only the text has to match, not the way its
    // characters are escaped.
    const std::string body = Json{{"data", text}, {"content_type", "text/plain"}}.dump();
    test::TestApp f;
    ASSERT_EQ(f.run({"topics", "publish", "orders", "--content-type", "text/plain", "--file", files.file("utf8.txt")}), 0)
        << f.errText();
    EXPECT_EQ(Json::parse(api.Last().Body), Json::parse(body));
    test::TestApp in(text);
    ASSERT_EQ(in.run({"topics", "publish", "orders", "--content-type", "text/plain"}), 0) << in.errText();
    EXPECT_EQ(Json::parse(api.Last().Body), Json::parse(body));
}

TEST_F(TopicsTest, PublishUsageErrors) {
    test::TempDir files;
    // The length of 16 is needed: without it the string would end at the first NUL, after 8 bytes.
    files.write("bin", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    struct Case {
        std::vector<std::string> args;
        std::string err;
        // Set when standard input is a terminal: nothing is piped, so the command refuses at once
        // with a message of its own.
        bool terminal = false;
    };
    // The file x is never written, yet the first case reports the clash of flags. The PNG bytes
    // also hold NULs but are refused as binary data, with exit code 2, where UTF-16 text exits
    // with 1.
    const Case cases[] = {
        {{"--data", "-", "--file", "x"}, "give --data or --file, not both"},
        {{"--data", "   "}, "no event data: pass --data, --file or pipe it to stdin (--data null publishes an event without data)"},
        {{}, "no event data: pass --data or --file, or pipe the data to stdin", true},
        {{"--data", "not json"}, "the event data is not valid JSON; pass --content-type (e.g. text/plain) to publish it as is"},
        {{"--file", files.file("bin"), "--content-type", "text/plain"},
         "binary data cannot be published through the API; publish it from a function with the SDK"},
    };
    for (const auto& c : cases) {
        test::TestApp u;
        u.terminal = c.terminal;
        std::vector<std::string> args = {"topics", "publish", "orders"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(u.run(args), 2) << c.err;
        EXPECT_EQ(u.errText(), "Error: " + c.err + "\n");
    }
    EXPECT_TRUE(api.Requests().empty());
}
