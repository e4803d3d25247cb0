// zelk org transfer: cancellation and the history an import kept.
#include <gtest/gtest.h>

#include "support/command_test.hpp"
#include "util/json.hpp"

using namespace zelk;
using test::Reply;

namespace {

// Runs the transfer commands against canned replies and checks exit code, output and sent requests
// together; each run has its own app, while the replies and the request record in api are shared
// by the whole test.
class OrgTransferTest : public test::LoggedInTest {};

}  // namespace

TEST_F(OrgTransferTest, CancelAndHistory) {
    api.On("DELETE", "/org-transfers/e1", Reply::json(204, ""));
    test::TestApp refused;
    // Without a terminal or --yes the run ends with 2 before any DELETE, which the count of 2
    // below confirms: rm and cancel -y account for both.
    EXPECT_EQ(refused.run({"org", "transfer", "cancel", "e1"}), 2);
    EXPECT_EQ(refused.errText(),
              "Error: Cancel transfer e1 and remove its files: pass --yes to confirm in a non-interactive session\n");
    test::TestApp json;
    EXPECT_EQ(json.run({"org", "transfer", "rm", "e1", "--yes", "-o", "json"}), 0);
    EXPECT_EQ(json.outText(), "{\n  \"cancelled\": \"e1\"\n}\n");
    test::TestApp table;
    EXPECT_EQ(table.run({"org", "transfer", "cancel", "e1", "-y"}), 0);
    EXPECT_EQ(table.outText(), "");
    EXPECT_EQ(table.errText(), "Cancelled transfer e1.\n");
    EXPECT_EQ(api.Count("DELETE", "/org-transfers/e1"), 2);

    test::TestApp kind;
    // The kind is matched by case, so Usage is refused.
    EXPECT_EQ(kind.run({"org", "transfer", "history", "i1", "--kind", "Usage"}), 2);
    EXPECT_EQ(kind.errText(), "Error: --kind is usage or bill\n");

    api.On("GET", "/org-transfers/i1/history", Reply::json(200, R"({"data":[
        {"id":"h1","kind":"bill","source_table":"bills","period_date":"2026-09","subject":"Sept","data":{}}],
        "meta":{"total":12}})"));
    test::TestApp h;
    // Zero for either paging flag is left out of the query.
    EXPECT_EQ(h.run({"org", "transfer", "history", "i1", "--page", "0", "--per-page", "0"}), 0);
    EXPECT_EQ(api.Last().RawQuery, "");
    // The 12 comes from meta.total, the 1 from the rows received.
    EXPECT_EQ(h.outText(),
              "KIND   SOURCE   DATE      SUBJECT   PROJECT\nbill   bills    2026-09   Sept      -\n"
              "1 of 12 record(s); -o json shows each record's data.\n");
}
