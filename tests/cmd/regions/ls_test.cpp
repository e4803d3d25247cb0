// zelk regions and zelk regions ls: the listing and its aliases against the fake API.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cmd/regions/regions_fixtures.hpp"
#include "support/fake_api.hpp"
#include "support/test_app.hpp"
#include "util/json.hpp"
#include "support/json_value.hpp"

using namespace zelk;
using test::EnvGuard;
using test::FakeAPI;
using test::Reply;
using test::J;
using test::RegionsCmd;

// Lists the regions as a table or as JSON, and checks that the aliases print the same table and
// that an empty list is no error.
TEST_F(RegionsCmd, ListingAndItsAliases) {
    api.On("GET", "/knative-regions", Reply::json(200, R"({"data":[
        {"id":"r1","name":"eu-1","is_active":true,"has_redis":true,"project_count":4},
        {"id":"r2","name":"lab","is_active":false,"is_demo":true,"region_status":""}]})"));
    // The second record lacks has_redis and project_count, which read as "no" and 0; is_demo adds
    // the suffix to its status.
    const std::string table =
        "NAME   STATUS            QUEUES   PROJECTS   ID\n"
        "eu-1   active            yes      4          r1\n"
        "lab    inactive (demo)   no       0          r2\n";
    // The last form, with the word "eu", still lists both regions: the word does not filter the
    // table.
    for (auto args : {std::vector<std::string>{"regions"}, {"regions", "ls"}, {"region", "list"}, {"regions", "eu"}}) {
        t.clear();
        EXPECT_EQ(t.run(args), 0) << t.errText();
        EXPECT_EQ(t.outText(), table) << args.back();
    }
    t.clear();
    // The explicit ls, in contrast, takes no argument.
    EXPECT_EQ(t.run({"regions", "ls", "extra"}), 2);

    api.On("GET", "/knative-regions", Reply::json(200, R"({"data":[]})"));
    t.clear();
    EXPECT_EQ(t.run({"regions", "-o", "json"}), 0);
    // No regions gives an empty array in JSON and the bare header in the table, both with exit
    // code 0.
    EXPECT_EQ(t.outText(), "[]\n");
    t.clear();
    EXPECT_EQ(t.run({"regions"}), 0);
    EXPECT_EQ(t.outText(), "NAME   STATUS   QUEUES   PROJECTS   ID\n");
}
