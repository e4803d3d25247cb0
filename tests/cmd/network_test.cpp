// zelk network: the settings table, the refusals of set before any request, and the callers
// completed with the organisation on removal.
#include <gtest/gtest.h>

#include "cmd/observability_views/obs_fixture.hpp"

using namespace zelk;
using test::Reply;

namespace {

// The reply most tests here share. Each caller differs on purpose: api.blue belongs to the
// project's own organization and has no created_at, web.green crosses organizations and has one.
// enforced is false, which brings out the audit sentence in the table.
const char* kNetwork = R"({"data":{"access_mode":"allowlist","allowed_cidrs":["10.0.0.0/8","1.2.3.4"],
    "internal_name":"shop","internal_host":"shop.blue.svc","internal_url":"http://shop.blue.internal",
    "organization":"blue","token_header":"X-Zelk-Internal-Token","token_env":"ZELK_INTERNAL_TOKEN",
    "cross_tenant_grants":true,"enforced":false,
    "callers":[{"caller":"api.blue","organization":"blue","cross_tenant":false},
               {"caller":"web.green","organization":"green","cross_tenant":true,"created_at":"2026-09-01"}]}})";

class NetworkTest : public test::ObsTest {};

}  // namespace

// Both runs compare the whole of standard output, so an added, dropped or reordered row fails the
// test.
TEST_F(NetworkTest, ShowTable) {
    api.On("GET", "/projects/p1/network", Reply::json(200, kNetwork));
    auto t = app();
    ASSERT_EQ(t->run({"network"}), 0) << t->errText();
    EXPECT_EQ(t->outText(),
              "Access:            allowlist\n"
              "Allowed ranges:    10.0.0.0/8, 1.2.3.4\n"
              "Internal name:     shop\n"
              "Internal URL:      http://shop.blue.internal\n"
              "Allowed callers:   api.blue, web.green\n"
              "An operator set the region to audit the internal network: calls the allow list refuses are admitted "
              "and logged.\n"
              "A project's own pods are known by their address; a caller elsewhere sends the project's "
              "ZELK_INTERNAL_TOKEN in the X-Zelk-Internal-Token header.\n");

    // The opposite of the first reply: a range is still present but the mode is public, so no
    // Allowed ranges row appears, and a null enforced prints no audit sentence, as only false
    // does. The missing internal_url leaves its label with an empty value. The short H and E show
    // that the header and variable names in the last sentence come from the reply.
    api.On("GET", "/projects/p1/network",
           Reply::json(200, R"({"data":{"access_mode":"public","allowed_cidrs":["1.2.3.4"],"internal_name":"shop",
               "token_header":"H","token_env":"E","enforced":null,"callers":[]}})"));
    auto none = app();
    ASSERT_EQ(none->run({"network", "show"}), 0);
    EXPECT_EQ(none->outText(),
              "Access:            public\n"
              "Internal name:     shop\n"
              "Internal URL:      \n"
              "Allowed callers:   (none: the project calls itself only)\n"
              "A project's own pods are known by their address; a caller elsewhere sends the project's E in the H "
              "header.\n");
}

// Exit code 2 marks a usage error found from the flags alone.
TEST_F(NetworkTest, SetRefusesBeforeAnyRequest) {
    struct Case {
        std::vector<std::string> flags;
        const char* err;
    };
    // The mode is matched exactly: a capital letter or a leading space is refused, not corrected,
    // and leaving out --access gives the same message as a wrong value.
    const Case cases[] = {
        {{"--access", "allowlist"}, "--access allowlist needs at least one --allow-cidr"},
        {{"--access", "internal", "--allow-cidr", "1.2.3.4"}, "--allow-cidr applies to --access allowlist"},
        {{"--access", "Internal"}, "--access is public, allowlist or internal"},
        {{"--access", " public"}, "--access is public, allowlist or internal"},
        {{}, "--access is public, allowlist or internal"},
    };
    for (const auto& c : cases) {
        auto t = app();
        std::vector<std::string> args = {"network", "set"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        EXPECT_EQ(t->run(args), 2);
        EXPECT_EQ(t->errText(), std::string("Error: ") + c.err + "\n");
    }
    // The fake API is shared by all the cases, so one check after the loop covers every run.
    EXPECT_TRUE(api.Requests().empty());
}

// Each --allow-cidr becomes one element of the array, so the value with a comma stays whole: two
// flags give two elements, where splitting would give three.
TEST_F(NetworkTest, SetSendsRangesInOrderUnsplit) {
    api.On("PUT", "/projects/p1/network", Reply::json(200, kNetwork));
    auto t = app();
    ASSERT_EQ(t->run({"network", "set", "--access", "allowlist", "--allow-cidr", "10.0.0.0/8,1.2.3.4", "--allow-cidr",
                      "5.6.7.8", "-o", "json"}),
              0)
        << t->errText();
    EXPECT_EQ(J(api.Last().Body), J(R"({"access_mode":"allowlist","allowed_cidrs":["10.0.0.0/8,1.2.3.4","5.6.7.8"]})"));
    // The confirmation goes to standard error, which leaves standard output as pure JSON for the
    // parse below.
    EXPECT_EQ(t->errText(), "Access mode of shop: allowlist\n");
    auto out = J(t->outText());
    EXPECT_EQ(out["internal_host"], "shop.blue.svc");
    EXPECT_EQ(out["enforced"], false);
    EXPECT_EQ(out["callers"][1]["created_at"], "2026-09-01");
    // A field the server left out stays out of the JSON form; it is not filled with null or an
    // empty string.
    EXPECT_FALSE(out["callers"][0].contains("created_at"));
}

TEST_F(NetworkTest, CallersListAndAdd) {
    api.On("GET", "/projects/p1/network", Reply::json(200, kNetwork));
    auto t = app();
    ASSERT_EQ(t->run({"network", "callers"}), 0);
    EXPECT_EQ(t->outText(),
              "CALLER      ORGANIZATION   GRANT\n"
              "api.blue    blue           \n"
              "web.green   green          other organization\n");
    auto j = app();
    ASSERT_EQ(j->run({"network", "caller", "list", "-o", "json"}), 0);
    EXPECT_EQ(J(j->outText())["callers"].size(), 2u);

    // With no callers the header row is still printed, followed by a sentence naming the project
    // by its internal_name.
    api.On("GET", "/projects/p1/network",
           Reply::json(200, R"({"data":{"access_mode":"public","internal_name":"shop","callers":[]}})"));
    auto empty = app();
    ASSERT_EQ(empty->run({"network", "callers", "ls"}), 0);
    EXPECT_EQ(empty->outText(), "CALLER   ORGANIZATION   GRANT\nNo project may call shop yet; it calls itself only.\n");

    // The answers are given in order, one for each add below. The second has no cross_tenant,
    // which counts as a grant inside the organization and gives the shorter message.
    api.OnSeq("POST", "/projects/p1/network/callers",
              {Reply::json(201, R"({"data":{"caller":"web.green","organization":"green","cross_tenant":true}})"),
               Reply::json(201, R"({"data":{"caller":"api.blue","organization":"blue"}})")});
    auto other = app();
    ASSERT_EQ(other->run({"network", "callers", "add", " Web.green"}), 0);
    EXPECT_EQ(api.Last().Body, R"({"caller":" Web.green"})");  // sent as typed
    // The name shown is the one in the reply, not the typed one with its space and capital.
    EXPECT_EQ(other->errText(), "web.green (organization green) may call shop: a grant to another organization.\n");
    EXPECT_EQ(other->outText(), "Caller:         web.green\nOrganization:   green\n");
    auto same = app();
    ASSERT_EQ(same->run({"network", "callers", "add", "api"}), 0);
    EXPECT_EQ(same->errText(), "api.blue may call shop.\n");
}

// Unlike add, removal normalizes the name itself, since it becomes part of the request path: "
// Shop " is trimmed and lowercased, and having no dot it takes the organization blue from one GET
// of the network settings, giving shop.blue.
TEST_F(NetworkTest, CallersRmCompletesTheOrganisation) {
    api.On("GET", "/projects/p1/network", Reply::json(200, kNetwork));
    api.On("DELETE", "/projects/p1/network/callers/*", Reply::json(204, ""));
    auto t = app("y\n");
    t->terminal = true;
    ASSERT_EQ(t->run({"network", "callers", "rm", " Shop "}), 0) << t->errText();
    EXPECT_EQ(api.Count("GET", "/projects/p1/network"), 1);
    EXPECT_EQ(api.Last().Path, "/projects/p1/network/callers/shop.blue");
    // The typed answer is not echoed into the captured text, so the result follows the prompt on
    // the same line.
    EXPECT_EQ(t->errText(), "Stop shop.blue from calling shop [y/N] shop.blue may no longer call shop.\n");
    EXPECT_EQ(t->outText(), "");

    // Clears the recorded requests; otherwise the GET of the first run would spoil the zero count
    // below.
    reset();
    api.On("DELETE", "/projects/p1/network/callers/*", Reply::json(204, ""));
    auto dotted = app();
    // A name with a dot already carries its organization, so no lookup is made, though it is still
    // lowercased. --yes replaces the prompt.
    ASSERT_EQ(dotted->run({"network", "callers", "remove", "shop.Other", "--yes"}), 0);
    EXPECT_EQ(api.Count("GET", "/projects/p1/network"), 0);
    EXPECT_EQ(api.Last().Path, "/projects/p1/network/callers/shop.other");

    reset();
    // Answering no ends with code 1 and sends no DELETE.
    auto declined = app("n\n");
    declined->terminal = true;
    EXPECT_EQ(declined->run({"network", "callers", "delete", "a.b"}), 1);
    EXPECT_EQ(api.Requests("DELETE", "/projects/p1/network/callers/a.b").size(), 0u);
    // Here terminal is not set and --yes is absent, so nobody can confirm: the command ends with
    // the usage code 2 instead of removing the caller.
    auto batch = app();
    EXPECT_EQ(batch->run({"network", "callers", "rm", "a.b"}), 2);
    EXPECT_EQ(api.Requests("DELETE", "/projects/p1/network/callers/a.b").size(), 0u);
}
