// bindings rm against the fake API: the live binding is the one deleted.
#include <gtest/gtest.h>

#include "cmd/bindings/bindings_fixture.hpp"

namespace zelk {
namespace {

using test::bindingJSON;
using test::data;
using test::Reply;
using test::UpkeepTest;

TEST_F(UpkeepTest, RmDeletesTheLiveBinding) {
    bindings(2);
    // The replies are used in order: the first run gets a message and a purge date, the second
    // gets no message and a purge date of blanks.
    api.OnSeq("DELETE", "/bindings/b2",
              {Reply::json(202, R"({"message":"Binding db deleted; restorable for 7 days.","data":)" +
                                    bindingJSON("b2", "db", "deleting", R"(,"purge_at":"2026-12-22")") + "}"),
               Reply::json(202, data(bindingJSON("b2", "db", "deleting", R"(,"purge_at":"  ")")))});
    EXPECT_EQ(t.run({"bindings", "remove", "db", "--yes"}), 0) << t.errText();
    // --yes skips the question, yet the request still carries the binding's name as its
    // confirmation.
    EXPECT_EQ(body("DELETE", "/bindings/b2"), Json::parse(R"({"confirm":"db"})"));
    EXPECT_EQ(api.Count("DELETE", "/bindings/b1"), 0);
    EXPECT_EQ(t.errText(), "Binding db deleted; restorable for 7 days.\n");
    EXPECT_EQ(t.outText(), "Name:        db\nStatus:      deleting\nPurged at:   2026-12-22\n");

    // Without a server message nothing goes to stderr, and a blank purge date is shown as a dash.
    test::TestApp bare;
    EXPECT_EQ(bare.run({"bindings", "rm", "db", "-y"}), 0);
    EXPECT_EQ(bare.errText(), "");
    EXPECT_EQ(bare.outText(), "Name:        db\nStatus:      deleting\nPurged at:   -\n");
}

}  // namespace
}  // namespace zelk
