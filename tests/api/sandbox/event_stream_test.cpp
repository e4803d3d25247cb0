/*
 * Feeds byte pieces to the decoder of server-sent events and compares the events that come out.
 * The decoder keeps state between pieces, so most cases are decoded again with the body cut at
 * each position and then byte by byte, and must give the same events. Two more tests pin the size
 * limits, one for a line that does not end and one for the joined data of a single event.
 */
#include "api/sandbox/event_stream.hpp"

#include <gtest/gtest.h>

#include "util/errors.hpp"

namespace zelk::api {
namespace {

using Events = std::vector<SSEEvent>;

// One decoder takes all pieces in order, as it must carry half lines over from one to the next.
// Flush comes last and yields the event that the end of the stream left without its blank line.
Events decode(const std::vector<std::string>& pieces) {
    SSEDecoder d;
    Events out;
    for (const auto& p : pieces)
        for (auto& ev : d.Feed(p)) out.push_back(ev);
    if (auto ev = d.Flush()) out.push_back(*ev);
    return out;
}

struct Case {
    const char* name;
    std::vector<std::string> pieces;
    Events want;
    // Switched off for the two cases about the byte order mark: the mark is dropped when it
    // arrives whole in the first piece, so cutting it would change the result.
    bool recut = true;  // the same events when the body is cut at any byte
};

TEST(SSEDecoderTest, PiecesToEvents) {
    const std::vector<Case> cases = {
        {"bom", {"\xEF\xBB\xBF" "data: x\n\n"}, {{"message", "x", ""}}, false},
        {"split bom stays in the field name", {"\xEF\xBB", "\xBF" "data: x\n\n"}, {}, false},
        {"two data lines", {"data: a\ndata: b\n\n"}, {{"message", "a\nb", ""}}},
        {"one space removed", {"data:x\n\ndata: x\n\ndata:  x\n\n"},
         {{"message", "x", ""}, {"message", "x", ""}, {"message", " x", ""}}},
        {"comment and retry", {": hi\nretry: 10\ndata: y\n\n"}, {{"message", "y", ""}}},
        {"event without data", {"event: exit\n\n"}, {{"exit", "", ""}}},
        {"blank line alone", {"\n\n\n"}, {}},
        {"crlf and cr", {"data: a\r\n\r\ndata: b\r\rdata: c\n\n"},
         {{"message", "a", ""}, {"message", "b", ""}, {"message", "c", ""}}},
        {"crlf split across pieces", {"data: a\r", "\n\r", "\n"}, {{"message", "a", ""}}},
        {"id carries over", {"id: 7\ndata: a\n\ndata: b\n\n"}, {{"message", "a", "7"}, {"message", "b", "7"}}},
        {"unterminated last line", {"event: out\ndata: z"}, {{"out", "z", ""}}},
        {"single line end at the end", {"data: z\n"}, {{"message", "z", ""}}},
        {"field without colon", {"data\n\n"}, {{"message", "", ""}}},
        {"later event name wins", {"event: a\nevent: b\ndata: 1\n\n"}, {{"b", "1", ""}}},
        {"name is case sensitive", {"Data: 1\n\n"}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode(c.pieces), c.want) << c.name;
        if (!c.recut) continue;
        std::string whole;
        for (const auto& p : c.pieces) whole += p;
        // The cut runs from 0 up to and including the full length, so an empty piece before and
        // after the body is tried as well.
        for (size_t cut = 0; cut <= whole.size(); cut++)
            EXPECT_EQ(decode({whole.substr(0, cut), whole.substr(cut)}), c.want) << c.name << " cut " << cut;
        std::vector<std::string> bytes;
        for (char ch : whole) bytes.emplace_back(1, ch);
        EXPECT_EQ(decode(bytes), c.want) << c.name << " byte by byte";
    }
}

TEST(SSEDecoderTest, UnendedLineIsBounded) {
    SSEDecoder d;
    // One chunk is 1 MiB. With the 6 bytes of "data: " in front, the line is past 16 MiB after 16
    // chunks, so the error must come within the 17 rounds. It has to come although no line end was
    // seen, or the buffer would grow without limit.
    std::string chunk(1 << 20, 'x');
    EXPECT_NO_THROW(d.Feed("data: "));
    try {
        for (int i = 0; i < 17; i++) d.Feed(chunk);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "event stream: a line is longer than 16 MiB");
    }
    // A long line that ends in time is fine.
    SSEDecoder ok;
    EXPECT_EQ(ok.Feed("data: " + std::string(4 << 20, 'y') + "\n\n").size(), 1u);
}

TEST(SSEDecoderTest, OneEventsDataIsBounded) {
    // Lines joined with their line feeds may fill the cap exactly, not one byte more.
    const std::string line = "data: " + std::string((1 << 20) - 1, 'x') + "\n";
    std::string full;
    // Sixteen values of 1 MiB less one byte, joined by 15 line feeds, make 16 MiB less one byte.
    // The empty "data:" line below adds one more line feed and fills the cap exactly.
    for (int i = 0; i < 16; i++) full += line;
    SSEDecoder ok;
    auto events = ok.Feed(full + "data:\n\n");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Data.size(), MaxSSELine);
    EXPECT_EQ(ok.Feed("data: " + std::string(2, 'y') + "\n\n").size(), 1u);  // the next event starts empty

    SSEDecoder d;
    try {
        // The line feed and the "a" bring the data to one byte over the cap. The error comes
        // without the blank line that would end the event.
        d.Feed(full + "data: a\n");
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "event stream: an event's data is longer than 16 MiB");
    }
}

}  // namespace
}  // namespace zelk::api
