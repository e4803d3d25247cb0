// bindings restore against the fake API: the deleted binding is the one restored.
#include <gtest/gtest.h>

#include "cmd/bindings/bindings_fixture.hpp"

namespace zelk {
namespace {

using test::bindingJSON;
using test::data;
using test::Reply;
using test::UpkeepTest;

// The binding is named on the command line only as db, and the restore has to be sent to b1.
TEST_F(UpkeepTest, RestorePrefersTheDeletedBinding) {
    bindings(0);
    api.On("POST", "/bindings/b1/restore", Reply::json(200, data(bindingJSON("b1", "db", "ready"))));
    EXPECT_EQ(t.run({"bindings", "restore", "db"}), 0) << t.errText();
    EXPECT_EQ(t.errText(), "Restored db; attach it to projects again with `zelk bindings attach db`.\n");
    // Searching backwards from position 0 can match only at the very start, so this checks a
    // prefix and leaves later lines open.
    EXPECT_EQ(t.outText().rfind("Name:        db\nID:          b1\n", 0), 0u) << t.outText();

    test::TestApp quiet;
    EXPECT_EQ(quiet.run({"bindings", "restore", "db", "-q"}), 0);
    EXPECT_EQ(quiet.errText(), "");
    // -q drops the hint on stderr but must leave the printed binding identical.
    EXPECT_EQ(quiet.outText(), t.outText());
}

}  // namespace
}  // namespace zelk
