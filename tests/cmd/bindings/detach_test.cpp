// bindings detach against the fake API.
#include <gtest/gtest.h>

#include "cmd/bindings/bindings_fixture.hpp"

namespace zelk {
namespace {

using test::bindingJSON;
using test::data;
using test::Reply;
using test::AttachTest;
using test::attached;

// Runs detach against one project whose attachment is visible only without an environment filter,
// and checks that the command looks the attachment up first and deletes it by its own id, a1, not
// the binding's.
TEST_F(AttachTest, Detach) {
    api.On("GET", "/projects/p1/environments/staging", Reply::json(200, data(R"({"name":"staging"})")));
    // A request with a query, as --env sends, gets an empty list; one without gets the attachment.
    // That is how a single path plays both environments.
    api.OnFunc("GET", "/projects/p1/bindings", [](const test::Recorded& r) {
        return r.RawQuery.empty() ? Reply::json(200, data("[" + attached() + "]")) : Reply::json(200, R"({"data":[]})");
    });
    api.On("DELETE", "/projects/p1/bindings/a1", Reply::json(200, R"({"message":"detached"})"));

    // Not attached in that environment: nothing is deleted.
    EXPECT_EQ(t.run({"bindings", "detach", "orders-db", "--env", "staging"}), 4);
    EXPECT_EQ(t.errText(), "Error: attached binding \"orders-db\" not found\n");
    EXPECT_EQ(writes(), 0);

    test::TestApp json;
    EXPECT_EQ(json.run({"bindings", "detach", "orders-db", "-o", "json"}), 0) << json.errText();
    EXPECT_EQ(json.outText(), "{\n  \"detached\": true,\n  \"binding\": \"orders-db\",\n  \"project\": \"shop\",\n"
                              "  \"environment\": \"production\"\n}\n");
    EXPECT_EQ(json.errText(), "Detached orders-db from shop; its variables leave the running service.\n");
    EXPECT_EQ(api.Count("DELETE", "/projects/p1/bindings/a1"), 1);

    test::TestApp table;
    // The attachment's id is accepted in place of the binding's name.
    EXPECT_EQ(table.run({"bindings", "detach", "a1"}), 0);
    EXPECT_EQ(table.outText(), "");
}

}  // namespace
}  // namespace zelk
