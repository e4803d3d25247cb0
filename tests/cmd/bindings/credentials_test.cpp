// bindings credentials against the fake API: always the warning, the names sorted.
#include <gtest/gtest.h>

#include "cmd/bindings/bindings_fixture.hpp"

namespace zelk {
namespace {

using test::bindingJSON;
using test::data;
using test::Reply;
using test::UpkeepTest;

// Checks that the credentials command reads the live db (b2) and not the deleting b1, and that its
// secrecy warning reaches stderr even with -q or JSON output, leaving stdout to the values alone.
TEST_F(UpkeepTest, CredentialsAlwaysWarnAndSortByName) {
    bindings(0);
    api.On("GET", "/bindings/b2/credentials",
           Reply::json(200, R"({"data":{"env":{"REDIS_URL":"redis://u:p@h:6379","PORT":6379,"HOST":"h"}}})"));
    // The lower-case prefix c_ is accepted here, though checkEnvPrefix would refuse it. The
    // numeric PORT is printed as plain text among the strings.
    EXPECT_EQ(t.run({"bindings", "creds", "db", "-q", "--env-prefix", "c_"}), 0) << t.errText();
    EXPECT_EQ(api.Count("GET", "/bindings/b1/credentials"), 0);
    EXPECT_EQ(t.errText(), "The values of db are secret; keep them out of logs and shells' history.\n");
    EXPECT_EQ(t.outText(), "NAME          VALUE\n"
                           "c_HOST        h\n"
                           "c_PORT        6379\n"
                           "c_REDIS_URL   redis://u:p@h:6379\n");

    // A null env has to come out as an empty object, so readers of the JSON find the same shape in
    // both cases.
    api.On("GET", "/bindings/b2/credentials", Reply::json(200, R"({"data":{"env":null}})"));
    test::TestApp json;
    EXPECT_EQ(json.run({"bindings", "credentials", "db", "-o", "json"}), 0);
    EXPECT_EQ(json.outText(), "{\n  \"binding\": \"db\",\n  \"env\": {}\n}\n");
    EXPECT_EQ(json.errText(), t.errText());

    // Not logged in: refused before any request.
    url.set(nullptr);
    const size_t before = api.Requests().size();
    test::TestApp out;
    EXPECT_EQ(out.run({"bindings", "credentials", "db"}), 3);
    EXPECT_EQ(api.Requests().size(), before);
}

}  // namespace
}  // namespace zelk
