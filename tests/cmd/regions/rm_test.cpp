// zelk regions rm end to end against the fake API.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "platform/files.hpp"
#include "cmd/regions/regions_fixtures.hpp"
#include "support/command_test.hpp"

using namespace zelk;
using test::J;
using test::Reply;
using test::regionReply;
using test::shortDetail;
namespace fs = std::filesystem;
using test::RegionLifecycleCmd;

// Runs the removal of a region twice, first declined at the prompt and then confirmed by --yes,
// and checks whether the DELETE request was sent.
TEST_F(RegionLifecycleCmd, Rm) {
    t.terminal = true;
    t.setInput("n\n");
    EXPECT_EQ(t.run({"regions", "rm", "eu-1"}), 1);
    EXPECT_EQ(t.errText(), "Remove region eu-1 from Zelk (it runs 1 project) [y/N] Aborted.\n");
    EXPECT_EQ(api.Count("DELETE", "/knative-regions/r1"), 0);

    // A 204 reply has no body, so the name and id in the printed record must come from the region
    // looked up before.
    api.On("DELETE", "/knative-regions/r1", Reply::json(204, ""));
    t.clear();
    EXPECT_EQ(t.run({"regions", "delete", "eu-1", "--yes", "-o", "json"}), 0) << t.errText();
    EXPECT_EQ(t.errText(), "Removed region eu-1.\n");
    EXPECT_EQ(t.outText(), "{\n  \"region\": \"eu-1\",\n  \"id\": \"r1\",\n  \"deleted\": true\n}\n");
}
