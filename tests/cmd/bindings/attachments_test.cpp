// bindings attachments against the fake API.
#include <gtest/gtest.h>

#include "cmd/bindings/bindings_fixture.hpp"

namespace zelk {
namespace {

using test::bindingJSON;
using test::data;
using test::Reply;
using test::AttachTest;
using test::attached;

TEST_F(AttachTest, AttachmentsTableAndNotes) {
    // The first attachment has no binding object, so its id b5 stands in for the name, and type,
    // status and variables become "-". An empty prefix is shown as "-" too.
    attachments(R"([{"id":"a2","binding_id":"b5","project_id":"p1","env_prefix":"","credential_mode":"dynamic",
                     "environment_id":"e1","environment":"staging"},)" + attached() + "]",
                R"(,"available":[)" + bindingJSON("b7", "files", "ready") + "," + bindingJSON("b8", "cache", "ready") +
                    R"(],"secret":"shop-bindings")");
    // This run uses the name "attached" and the later ones "attachments"; both reach the same
    // listing.
    EXPECT_EQ(t.run({"bindings", "attached"}), 0) << t.errText();
    EXPECT_EQ(t.outText(),
              "BINDING     ENVIRONMENT   TYPE       STATUS   PREFIX    CREDENTIALS   VARIABLES\n"
              "b5          staging       -          -        -         dynamic       -\n"
              "orders-db   production    postgres   ready    ORDERS_   static        ORDERS_DATABASE_URL\n"
              "Can be attached: files, cache (zelk bindings attach NAME).\n"
              "The variables are in the Secret shop-bindings of the project's namespace.\n");

    // No attachments: the header, the available note, and no secret note.
    api.Reset();
    // Reset drops the fake routes as well, and the command needs the project list before it can
    // ask for attachments.
    api.On("GET", "/projects", Reply::json(200, test::kBindingsProjects));
    // The secret is still in the answer, so the missing note below comes from the empty list and
    // not from a missing name.
    attachments("[]", R"(,"available":[)" + bindingJSON("b7", "files", "ready") + R"(],"secret":"shop-bindings")");
    test::TestApp empty;
    EXPECT_EQ(empty.run({"bindings", "attachments"}), 0);
    EXPECT_EQ(empty.outText(), "BINDING   ENVIRONMENT   TYPE   STATUS   PREFIX   CREDENTIALS   VARIABLES\n"
                               "Can be attached: files (zelk bindings attach NAME).\n");

    // Lists are never absent in JSON.
    api.Reset();
    api.On("GET", "/projects", Reply::json(200, test::kBindingsProjects));
    // Neither value is an array: one is null, the other an object. Both have to come out as [], so
    // that scripts can loop over them without a check.
    attachments("null", R"(,"available":{})");
    test::TestApp json;
    EXPECT_EQ(json.run({"bindings", "attachments", "-o", "json"}), 0);
    // Compared as text, which also fixes the key order and the indentation.
    EXPECT_EQ(json.outText(), "{\n  \"attachments\": [],\n  \"available\": []\n}\n");
}

}  // namespace
}  // namespace zelk
