// zelk models snapshot, snapshots, snapshots rm and snapshots logs against the fake API: the
// wait for a copy and its endings, the choice of a copy by id or region, and the logs.
#include <gtest/gtest.h>

#include <thread>

#include "support/command_test.hpp"
#include "support/run_stoppable.hpp"
#include "util/json.hpp"

using namespace zelk;
using namespace std::chrono_literals;
using test::Reply;

namespace {

// Follows an offline copy from its creation to its end, then lists and removes copies and reads
// their logs. A POST creates the copy and the wait then reads the model's list of copies again and
// again, so a poll is a reply made by list() around the record of snap(), and lists() tells how
// many polls there were. SetUp() fixes the one model m1 and the one region r1 that every command
// resolves to. Output is cleared between runs because most checks compare the whole text of one
// run.
const char* kSnapshotsRegions = R"({"data":[{"id":"r1","name":"eu-1","is_active":true}]})";
const char* kSnapshotsModels = R"({"data":[{"id":"m1","name":"minilm","source":"hub","hub_id":"org/minilm"}]})";

// Only status and message vary; id, model and region stay the same, so the created copy and the
// polled one are recognised as one. Building it with Json escapes the message.
std::string snap(const std::string& status, const std::string& message = "") {
    return Json{{"id", "s1"},       {"ai_model_id", "m1"}, {"knative_region_id", "r1"}, {"region_name", "eu-1"},
                {"status", status}, {"message", message},  {"size_bytes", 2048}}
        .dump();
}
// The list puts its records under "data", while the answer to the POST is the bare record.
Reply list(const std::string& status, const std::string& message = "") {
    return Reply::json(200, "{\"data\":[" + snap(status, message) + "]}");
}

class SnapshotsTest : public test::LoggedInTest {
protected:
    void SetUp() override {
        api.On("GET", "/knative-regions", Reply::json(200, kSnapshotsRegions));
        api.On("GET", "/models", Reply::json(200, kSnapshotsModels));
    }
    int lists() { return api.Count("GET", "/models/m1/snapshots"); }
};

}  // namespace

TEST_F(SnapshotsTest, SnapshotWaitsUntilTheCopySettles) {
    struct Case {
        std::string name;
        std::vector<std::string> flags;
        std::string created;
        std::vector<Reply> polls;
        int code;
        std::string err;  // all of standard error
        int lists;
    };
    // A copy that is ready when created is never polled, even with --wait. In the "messages" row
    // four polls give three lines: the second "queued" repeats the first and is not printed, and
    // the final ready drops its message "done". The timeout row has -1 for the polls because their
    // number within 300 ms depends on timing.
    const Case cases[] = {
        {"ready at once", {"--wait"}, "ready", {}, 0, "Offline copy of minilm in eu-1: ready\n", 0},
        {"no wait", {"--no-wait"}, "pending", {}, 0, "Offline copy of minilm in eu-1: pending\n", 0},
        {"wait=false", {"--wait=false"}, "pending", {}, 0, "Offline copy of minilm in eu-1: pending\n", 0},
        {"messages",
         {},
         "pending",
         {list("pending", "queued"), list("pending", "queued"), list("copying", "3 of 9 files"),
          list("ready", "done")},
         0,
         "Offline copy of minilm in eu-1: pending\nSnapshot: pending: queued\nSnapshot: copying: 3 of 9 files\n"
         "Snapshot: ready\n",
         4},
        {"failed",
         {},
         "pending",
         {list("failed", "the Hub said 401")},
         6,
         "Offline copy of minilm in eu-1: pending\nSnapshot: failed: the Hub said 401\n"
         "Error: snapshot s1 failed: the Hub said 401\n",
         1},
        {"timeout",
         {"--timeout", "300ms"},
         "pending",
         {list("copying")},
         7,
         "Offline copy of minilm in eu-1: pending\nSnapshot: copying\n"
         "Error: timed out after 300ms waiting for snapshot s1 (last status: copying)\n",
         -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        api.On("POST", "/models/m1/snapshots", Reply::json(202, snap(c.created)));
        if (!c.polls.empty()) api.OnSeq("GET", "/models/m1/snapshots", c.polls);
        // Requests add up over the rows, so each row counts from here.
        const int before = lists();
        t.clear();
        std::vector<std::string> args = {"models", "snapshot", "org/minilm"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        EXPECT_EQ(t.run(args), c.code);
        EXPECT_EQ(t.errText(), c.err);
        if (c.lists >= 0) {
            EXPECT_EQ(lists() - before, c.lists);
        }
        // The model was given by its hub id and no region was named: the path must hold m1 and the
        // body r1.
        EXPECT_EQ(Json::parse(api.Requests("POST", "/models/m1/snapshots").back().Body),
                  Json::parse(R"({"knative_region_id":"r1"})"));
        // The copy is shown also when the wait fails.
        EXPECT_EQ(t.outText().rfind("Snapshot:   s1\nRegion:     eu-1\n", 0), 0u) << t.outText();
    }
}

// A poll that fails shows no copy, and no progress line carries its id: with or without --quiet
// the copy that goes on on the server is named with what removes it.
TEST_F(SnapshotsTest, FailedPollNamesTheCopy) {
    api.On("POST", "/models/m1/snapshots", Reply::json(202, snap("pending")));
    api.On("GET", "/models/m1/snapshots", Reply::json(500, R"({"message":"down"})"));
    // --quiet drops the progress line but not the warning. The code 8 is that of the failed
    // request, not the 6 of a failed copy.
    EXPECT_EQ(t.run({"models", "snapshot", "minilm", "-q"}), 8);
    EXPECT_EQ(t.outText(), "");
    EXPECT_EQ(t.errText(),
              "Warning: the offline copy s1 is left on the server; `zelk models snapshots rm minilm s1 --yes` removes it\n"
              "Error: GET /models/m1/snapshots: 500 down\n");
    t.clear();
    EXPECT_EQ(t.run({"models", "snapshot", "minilm"}), 8);
    EXPECT_EQ(t.errText(),
              "Offline copy of minilm in eu-1: pending\n"
              "Warning: the offline copy s1 is left on the server; `zelk models snapshots rm minilm s1 --yes` removes it\n"
              "Error: GET /models/m1/snapshots: 500 down\n");
}

TEST_F(SnapshotsTest, InterruptedWaitIsACancellation) {
    api.On("POST", "/models/m1/snapshots", Reply::json(202, snap("pending")));
    api.On("GET", "/models/m1/snapshots", list("copying"));
    std::stop_source stop;
    // The stop waits for two polls so that it falls into the wait, after the copy exists on the
    // server.
    std::jthread interrupt([&] {
        while (lists() < 2) std::this_thread::sleep_for(1ms);
        stop.request_stop();
    });
    EXPECT_EQ(test::runStoppable(t, {"models", "snapshot", "minilm", "--timeout", "1h"}, stop.get_token()), 1);
    // Its progress line carries no id: the stop names the copy that goes on, with what removes it.
    const std::string kept =
        "Warning: the offline copy s1 is left on the server; `zelk models snapshots rm minilm s1 --yes` removes it\n";
    // Only the end is compared, since the progress lines before it are not the point here.
    EXPECT_TRUE(t.errText().ends_with(kept + "Error: context canceled\n")) << t.errText();

    // Ctrl+C between two polls: the copy of the last poll is shown before the error. A poll the
    // run above left on its way must not count as this run's.
    settle();
    t.clear();
    // With an hour between polls the command makes one poll and then sleeps. The stop has to break
    // that sleep, or the test would hang for the hour.
    t.app->PollInterval = 1h;
    // The requests of the first run are still counted, so the thread waits for a change and not
    // for a fixed number.
    const int before = lists();
    std::stop_source between;
    std::jthread pause([&] {
        while (lists() == before) std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(200ms);  // the answer is in, the wait sleeps
        between.request_stop();
    });
    EXPECT_EQ(test::runStoppable(t, {"models", "snapshot", "minilm", "-o", "json"}, between.get_token()), 1);
    EXPECT_TRUE(t.errText().ends_with(kept + "Error: context canceled\n")) << t.errText();
    EXPECT_EQ(Json::parse(t.outText())["status"], "copying");
}

TEST_F(SnapshotsTest, ListRemoveAndLogs) {
    // The first copy has the id eu-1, which is also the region name of s2 in another case, so a
    // reference can mean either. The third has no region name and none of the optional members.
    api.On("GET", "/models/m1/snapshots", Reply::json(200, R"({"data":[
        {"id":"eu-1","knative_region_id":"r9","region_name":"other","status":"ready"},
        {"id":"s2","knative_region_id":"r1","region_name":"EU-1","status":"ready",
         "revision":"0123456789abcdef0123456789abcdef01234567","size_bytes":1536,"files_count":3,
         "completed_at":"2026-12-01T10:00:00Z"},
        {"id":"s3","knative_region_id":"r3","region_name":"","status":"failed"}]})"));
    ASSERT_EQ(t.run({"models", "snapshots", "minilm"}), 0) << t.errText();
    // The revision is cut to its first 11 characters, and 1536 bytes become 1536 / 1024 = 1.5 KiB.
    // Missing values are shown as "-".
    EXPECT_EQ(t.outText(),
              "ID     REGION   STATUS   REVISION       SIZE      FILES   COMPLETED\n"
              "eu-1   other    ready    -              -         -       -\n"
              "s2     EU-1     ready    0123456789a…   1.5 KiB   3       2026-12-01T10:00:00Z\n"
              "s3     -        failed   -              -         -       -\n");

    // A copy's own id wins; then its region's id or name in any case.
    api.On("DELETE", "/models/m1/snapshots/*", Reply::json(204, ""));
    // "eu-1" equals an id exactly and picks that copy. "Eu-1" equals no id, since ids are compared
    // by case, and so falls through to the region EU-1 of s2. r1 and r3 are region ids, and r3
    // works though that copy has no region name.
    const std::pair<std::string, std::string> picks[] = {{"eu-1", "eu-1"}, {"Eu-1", "s2"}, {"r1", "s2"}, {"r3", "s3"}};
    for (const auto& [ref, id] : picks) {
        t.clear();
        ASSERT_EQ(t.run({"models", "snapshots", "rm", "minilm", ref, "--yes"}), 0) << t.errText();
        EXPECT_EQ(api.Last().Path, "/models/m1/snapshots/" + id) << ref;
    }
    // A copy without a region name is shown as "-" but kept empty in the result.
    EXPECT_EQ(t.errText(), "Removed the offline copy of minilm in -.\n");
    t.clear();
    ASSERT_EQ(t.run({"models", "snapshots", "remove", "minilm", "s3", "-y", "-o", "json"}), 0);
    EXPECT_EQ(Json::parse(t.outText()),
              Json::parse(R"({"model":"minilm","snapshot":"s3","region":"","deleted":true})"));
    t.clear();
    EXPECT_EQ(t.run({"models", "snapshots", "rm", "minilm", "us-9", "--yes"}), 4);
    EXPECT_EQ(t.errText(), "Error: offline copy of minilm \"us-9\" not found\n");
    t.clear();
    // The copy s2 exists, so this 2 comes from the missing confirmation and not from the lookup,
    // which would give 4.
    EXPECT_EQ(t.run({"models", "snapshots", "rm", "minilm", "s2"}), 2);

    // A missing newline at the end is added, one that is there is not doubled, and a log of
    // nothing but white space counts as no log.
    const std::pair<std::string, std::string> logs[] = {{"line 1\nline 2", "line 1\nline 2\n"}, {"x\n", "x\n"}, {" \n", ""}};
    for (const auto& [text, out] : logs) {
        api.On("GET", "/models/m1/snapshots/s2/logs", Reply::json(200, Json{{"logs", text}}.dump()));
        t.clear();
        // In upper case the name misses the id eu-1 and reaches s2 through its region.
        ASSERT_EQ(t.run({"models", "snapshots", "logs", "minilm", "EU-1"}), 0);
        EXPECT_EQ(t.outText(), out);
        EXPECT_EQ(t.errText(), out.empty() ? "No logs (the Job of the copy has ended and its pod is gone, or it has "
                                             "not started).\n"
                                           : "");
    }
    t.clear();
    // The reply of the last row is still in force. JSON output hands on its " \n" unchanged, where
    // the text view above reported no logs.
    ASSERT_EQ(t.run({"models", "snapshots", "logs", "minilm", "r1", "-o", "json"}), 0);
    EXPECT_EQ(Json::parse(t.outText()),
              Json::parse(R"({"model":"minilm","snapshot":"s2","region":"EU-1","status":"ready","logs":" \n"})"));
}
