// zelk regions migration end to end against the fake API.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cmd/regions/regions_fixtures.hpp"
#include "support/command_test.hpp"

using namespace zelk;
using test::J;
using test::Reply;
using test::regionReply;
using test::shortDetail;
using test::RegionExtrasCmd;

namespace {

// Covers the migration commands: viewing the state, completing or rolling back, and starting with
// a kubeconfig and waiting. The helper builds a status answer around one state; its extra text
// goes in before the closing brace and so needs its own leading comma. Start posts the migration
// and then polls the status until it settles, where dns_check already counts as settled because
// the next step is the user's. Failure ends with 6 and a passed limit with 7, and both still print
// the last state.
Reply migration(const std::string& status, const std::string& extra = "") {
    return Reply::json(200, R"({"migration_status":")" + status + R"(","current_ip":"203.0.113.9")" + extra + "}");
}

}  // namespace

TEST_F(RegionExtrasCmd, MigrationViewsAndSteps) {
    api.On("GET", "/knative-regions/r1/migration-status", Reply::json(200, "{}"));
    EXPECT_EQ(t.run({"regions", "migration"}), 0) << t.errText();
    // An empty object means that no migration exists: the fields print as "-", and neither a
    // project table nor a hint follows.
    EXPECT_EQ(t.outText(), "Region:       eu-1\nStatus:       no migration\nStarted:      -\nOld IP:       -\nCurrent IP:   -\n");

    // A blank current_ip prints as "-", in the hint below the table too. Version 7 becomes v7
    // while version 0 becomes "-", and an environment is added in parentheses when the record has
    // one.
    api.On("GET", "/knative-regions/r1/migration-status", Reply::json(200, R"({"migration_status":"dns_check","current_ip":" ",
        "projects":[{"project":"shop","environment":"staging","organization":"acme","outcome":"deployed","version":7,"deployment_status":"active"},
                    {"project":"blog","outcome":"skipped","version":0,"message":"no version"}]})"));
    t.clear();
    EXPECT_EQ(t.run({"regions", "migrate", "get", "eu-1"}), 0);
    EXPECT_EQ(t.outText(),
              "Region:       eu-1\nStatus:       dns_check\nStarted:      -\nOld IP:       -\nCurrent IP:   -\n"
              "\n"
              "PROJECT          ORGANIZATION   OUTCOME    VERSION   DEPLOYMENT   MESSAGE\n"
              "shop (staging)   acme           deployed   v7        active       -\n"
              "blog             -              skipped    -         -            no version\n"
              "Point the region's DNS at -, then: zelk regions migration complete eu-1 (or rollback).\n");

    // complete and rollback: the message on standard error; JSON gets it with the region.
    api.On("POST", "/knative-regions/r1/complete-migration", Reply::json(200, ""));
    t.clear();
    EXPECT_EQ(t.run({"regions", "migration", "complete", "eu-1"}), 0);
    // The empty answer is accepted and its missing message leaves just a newline on standard
    // error.
    EXPECT_EQ(t.errText(), "\n");
    EXPECT_EQ(t.outText(), "");
    api.On("POST", "/knative-regions/r1/rollback-migration", Reply::json(200, R"({"message":"rolling back"})"));
    t.clear();
    EXPECT_EQ(t.run({"regions", "migration", "rollback", "eu-1", "-y", "-o", "json"}), 0);
    // JSON output joins the region's name to the server's message, which is all the answer held.
    EXPECT_EQ(J(t.outText()), J(R"({"region":"eu-1","message":"rolling back"})"));
    api.On("POST", "/knative-regions/r1/complete-domain-migration", Reply::json(200, R"({"message":"domain moved"})"));
    t.clear();
    // --domain selects another path, complete-domain-migration, and this form also prints the
    // region on standard output.
    EXPECT_EQ(t.run({"regions", "migration", "complete", "eu-1", "--domain"}), 0);
    EXPECT_EQ(t.errText(), "domain moved\n");
    EXPECT_EQ(t.outText(), "Region:   eu-1\n");
}

TEST_F(RegionExtrasCmd, MigrationStartAndWait) {
    dir.write("new.yaml", "apiVersion: v1\n");
    const std::string kc = dir.file("new.yaml");
    t.clear();
    EXPECT_EQ(t.run({"regions", "migration", "start", "eu-1"}), 2);
    EXPECT_EQ(t.errText(), "Error: --kubeconfig FILE (or - for stdin) is required\n");
    // The missing flag is found before a region lookup, so the request log is still empty.
    EXPECT_TRUE(api.Requests().empty());

    api.On("POST", "/knative-regions/r1/migrate", Reply::json(200, R"({"message":"migration started"})"));
    // Settled at once: no progress line.
    api.On("GET", "/knative-regions/r1/migration-status", migration("dns_check"));
    t.clear();
    EXPECT_EQ(t.run({"regions", "migration", "start", "eu-1", "--kubeconfig", kc, "--yes", "--wait"}), 0) << t.errText();
    // The body carries the content of the file, not its path, and has no data_location key when
    // the flag is absent.
    EXPECT_EQ(api.Requests("POST", "/knative-regions/r1/migrate")[0].Body, R"({"kubeconfig":"apiVersion: v1\n"})");
    EXPECT_EQ(t.errText(), "migration started\n");
    // The address comes from the status helper, so the view was built from the polled answer and
    // not from that of the post.
    EXPECT_NE(t.outText().find("Point the region's DNS at 203.0.113.9"), std::string::npos);

    // Progress once per state, then failed: the state with the rollback note, then exit 6.
    api.OnSeq("GET", "/knative-regions/r1/migration-status",
              {migration("pending"), migration("in_progress"), migration("in_progress"), migration("failed")});
    t.clear();
    EXPECT_EQ(t.run({"regions", "migration", "start", "eu-1", "--kubeconfig", kc, "--yes", "--wait",
                     "--data-location", "eu"}),
              6);
    // Index 1 is the second start, as the log keeps the first. The body is parsed because one
    // field is of interest.
    EXPECT_EQ(J(api.Requests("POST", "/knative-regions/r1/migrate")[1].Body)["data_location"], "eu");
    // in_progress is polled twice but reported once. The failed record has no message, so the
    // status word takes its place in the error.
    EXPECT_EQ(t.errText(), "migration started\nMigration of eu-1: pending\nMigration of eu-1: in_progress\n"
                           "Error: migration of region eu-1 failed: failed\n");
    EXPECT_NE(t.outText().find("Status:       failed\n"), std::string::npos);
    EXPECT_NE(t.outText().find("zelk regions migration rollback eu-1 returns the region to its old cluster.\n"),
              std::string::npos);

    // The limit: the last state, then exit 7.
    api.On("GET", "/knative-regions/r1/migration-status", migration("in_progress"));
    // The pause of one hour is far above the 1s limit, so the run ends in time only if the limit
    // interrupts the pause.
    t.app->PollInterval = std::chrono::hours(1);
    t.clear();
    EXPECT_EQ(t.run({"regions", "migration", "start", "eu-1", "--kubeconfig", kc, "-y", "--wait", "--timeout", "1s"}), 7);
    // The state from the last poll is printed although the wait gave up, so the user sees how far
    // the migration came.
    EXPECT_NE(t.outText().find("Status:       in_progress\n"), std::string::npos);
    EXPECT_NE(t.errText().find("Error: timed out after 1s waiting for the migration of eu-1 (last status: in_progress)\n"),
              std::string::npos);
}
