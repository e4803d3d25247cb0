// bindings attach against the fake API.
#include <gtest/gtest.h>

#include "cmd/bindings/bindings_fixture.hpp"

namespace zelk {
namespace {

using test::bindingJSON;
using test::data;
using test::Reply;
using test::AttachTest;
using test::attached;

TEST_F(AttachTest, AlreadyAttachedSendsNothing) {
    attachments("[" + attached() + "]");
    // The same prefix, "static" on an attachment without a mode, and a name in other case.
    for (const auto& extra : std::vector<std::vector<std::string>>{
             {"--env-prefix", "ORDERS_"}, {"--credentials", "static"}, {}}) {
        // Every variant asks for what the attachment already has, so each must succeed without a
        // change.
        test::TestApp app;
        std::vector<std::string> args = {"bindings", "attach", "ORDERS-DB"};
        args.insert(args.end(), extra.begin(), extra.end());
        EXPECT_EQ(app.run(args), 0) << app.errText();
        // The message uses the stored name, not the ORDERS-DB that was typed.
        EXPECT_EQ(app.errText(), "orders-db is already attached to shop.\n");
    }
    // Counted after the loop, so a write from any of the three variants fails here.
    EXPECT_EQ(writes(), 0);
}

TEST_F(AttachTest, ChangesThePrefixOnlyWhenItDiffers) {
    attachments("[" + attached() + "]");
    // The answer differs from the listed attachment in prefix and environment, so the text below
    // shows whether the command prints what the API returned.
    api.On("PATCH", "/projects/p1/bindings/a1",
           Reply::json(200, data(R"({"id":"a1","binding_id":"b1","project_id":"p1","project":{"id":"p1","name":"shop"},"env_prefix":"",
               "env_names":["DATABASE_URL"],"environment_id":"e1","environment":"staging",
               "binding":)" + bindingJSON("b1", "orders-db", "ready") + "}")));
    // The hidden alias shares the value; the later one wins, and an empty one is given too.
    EXPECT_EQ(t.run({"bindings", "attach", "orders-db", "--env-prefix", "X_", "--prefix", ""}), 0) << t.errText();
    // The full call list fixes the order: find the project, read its attachments, then change the
    // one that matched. No other lookup is made.
    EXPECT_EQ(calls(), (std::vector<std::string>{"GET /projects", "GET /projects/p1/bindings",
                                                 "PATCH /projects/p1/bindings/a1"}));
    // An empty prefix is sent as "", since leaving the key out would not clear it. The mode was
    // not asked for and stays out.
    EXPECT_EQ(body("PATCH", "/projects/p1/bindings/a1"), Json::parse(R"({"env_prefix":""})"));
    EXPECT_EQ(t.errText(), "Changed the prefix of orders-db on shop (staging) to -.\n");
    EXPECT_EQ(t.outText(), "Binding:       orders-db\n"
                           "Type:          kv\n"
                           "Status:        ready\n"
                           "Project:       shop\n"
                           "Environment:   staging\n"
                           "Prefix:        -\n"
                           "Credentials:   static\n"
                           "Variables:     DATABASE_URL\n");

    // The fake API still lists the prefix ORDERS_, as the PATCH above didn't alter its list.
    // Asking for ORDERS_ is therefore no change, and the count stays at 1. The binding is found by
    // its id b1 here, not by name.
    test::TestApp alias;
    EXPECT_EQ(alias.run({"bindings", "attach", "b1", "--prefix", "ORDERS_"}), 0);
    EXPECT_EQ(alias.errText(), "orders-db is already attached to shop.\n");
    EXPECT_EQ(api.Count("PATCH", "/projects/p1/bindings/a1"), 1);
}

TEST_F(AttachTest, CredentialsAloneSendOnlyTheModeChange) {
    attachments("[" + attached() + "]");
    api.On("PATCH", "/projects/p1/bindings/a1", Reply::json(200, data(attached(R"(,"credential_mode":"dynamic")"))));
    // The prefix is given too but equals the current one, so only the mode goes into the body.
    EXPECT_EQ(t.run({"bindings", "attach", "orders-db", "--env-prefix", "ORDERS_", "--credentials", "dynamic"}), 0)
        << t.errText();
    EXPECT_EQ(api.Count("PATCH", "/projects/p1/bindings/a1"), 1);
    // The request calls the mode "credentials", while the answer carries it as "credential_mode".
    EXPECT_EQ(body("PATCH", "/projects/p1/bindings/a1"), Json::parse(R"({"credentials":"dynamic"})"));
    EXPECT_EQ(t.errText(), "orders-db on shop now uses dynamic credentials.\n");
    EXPECT_NE(t.outText().find("Credentials:   dynamic\n"
                               "Variables:     ORDERS_DATABASE_URL\n"
                               "PGUSER, PGPASSWORD and DATABASE_URL come from a user the region's OpenBao issues and renews.\n"),
              std::string::npos)
        << t.outText();
}

TEST_F(AttachTest, NewAttachmentInAnEnvironmentPicksTheLiveBinding) {
    api.On("GET", "/projects/p1/environments/staging", Reply::json(200, data(R"({"name":"staging"})")));
    // The project offers only files, so cache has to be looked up in the wider list.
    attachments("[]", R"(,"available":[)" + bindingJSON("b7", "files", "ready") + "]");
    // Not among the available ones: the organisation's list, where a deleted namesake comes first.
    api.On("GET", "/bindings", Reply::json(200, "[" + bindingJSON("b9", "cache", "deleting") + "," +
                                                    bindingJSON("b2", "cache", "ready") + "]"));
    // Success depends on choosing b2: b9 has the same name and comes first, but its status is
    // deleting.
    api.On("POST", "/projects/p1/bindings",
           Reply::json(201, data(R"({"id":"a5","binding_id":"b2","project_id":"p1","env_prefix":"C_",
               "environment_id":"e1","environment":"staging"})")));
    EXPECT_EQ(t.run({"bindings", "attach", "cache", "--env", "staging", "--env-prefix", "C_", "--credentials",
                     "static", "-o", "json"}),
              0)
        << t.errText();
    // The attachments are read for the chosen environment only, so one in another environment
    // can't count as already attached.
    EXPECT_EQ(api.Requests("GET", "/projects/p1/bindings").back().RawQuery, "environment=staging");
    // Static credentials were asked for but are not in the body; the second run below shows that
    // dynamic is sent.
    EXPECT_EQ(body("POST", "/projects/p1/bindings"),
              Json::parse(R"({"binding_id":"b2","env_prefix":"C_","environment":"staging"})"));
    EXPECT_EQ(t.errText(), "Attached cache to shop (staging); the running service rolls onto the new variables.\n");
    EXPECT_EQ(Json::parse(t.outText())["id"], "a5");

    // One of the available bindings needs no lookup; dynamic is sent.
    test::TestApp avail;
    // FILES matches files without regard to case, and -q silences the report on standard error.
    EXPECT_EQ(avail.run({"bindings", "attach", "FILES", "--env", "staging", "--credentials", "dynamic", "-q"}), 0);
    // No prefix was given, so the key is left out instead of being sent empty.
    EXPECT_EQ(body("POST", "/projects/p1/bindings"),
              Json::parse(R"({"binding_id":"b7","credentials":"dynamic","environment":"staging"})"));
    // The single lookup is the one made for cache in the first run.
    EXPECT_EQ(api.Count("GET", "/bindings"), 1);
    EXPECT_EQ(avail.errText(), "");
}

TEST_F(AttachTest, RefusalsBeforeAnyRequest) {
    // ORDERS is refused although it is all upper case; the prefixes accepted in these tests end in
    // an underscore or are empty. The message names --env-prefix even when the alias --prefix was
    // used.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--env-prefix", "orders_"}, "Error: --env-prefix \"orders_\": use upper case letters"},
        {{"--prefix", "ORDERS"}, "Error: --env-prefix \"ORDERS\": use upper case letters"},
        {{"--credentials", "Dynamic"}, "Error: --credentials \"Dynamic\": static or dynamic\n"},
    };
    for (const auto& [extra, err] : cases) {
        test::TestApp app;
        std::vector<std::string> args = {"bindings", "attach", "db"};
        args.insert(args.end(), extra.begin(), extra.end());
        EXPECT_EQ(app.run(args), 2) << err;
        // Tests that the output starts with the expected text, because the prefix messages
        // continue after the part given here.
        EXPECT_EQ(app.errText().rfind(err, 0), 0u) << app.errText();
    }
    EXPECT_TRUE(api.Requests().empty());
}

}  // namespace
}  // namespace zelk
