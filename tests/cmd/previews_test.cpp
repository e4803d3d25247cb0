// Previews: the choice of a preview by reference, the wait until ready, and the previews group
// (the same under zelk and zelk git): list, get, redeploy and rm.
#include <gtest/gtest.h>

#include <thread>

#include "api/git/previews.hpp"
#include "cmd/git/git_fixture.hpp"
#include "support/run_stoppable.hpp"

using namespace zelk;
using test::Reply;
using namespace std::chrono_literals;

namespace {

// Checks how a preview is chosen from a list, then drives the preview commands end to end. The
// first test calls the picking function directly on a hand-built list. The others register canned
// replies for project p1, run a command line in a fresh app and compare exit code, standard
// output, error output and the requests the API recorded. Replies stay registered until they are
// replaced or reset, so within a test the order of registering and running matters.
api::GitPreview pv(const std::string& id, int64_t number, const std::string& status, const std::string& branch = "") {
    api::GitPreview p;
    p.ID = id;
    p.Number = number;
    p.Status = status;
    p.Branch = branch;
    return p;
}

class PreviewsTest : public test::GitTest {
protected:
    // The text in more is spliced in as raw JSON after the status, so it has to begin with a
    // comma. Id v12, number 12 and branch feat are fixed, which is why the tests can refer to this
    // preview as 12, #12 or feat.
    static std::string preview(const std::string& status, const std::string& more = "") {
        return R"({"id":"v12","number":12,"branch":"feat","status":")" + status + "\"" + more + "}";
    }
    // A later call replaces the earlier answer for the same path. The items are objects joined by
    // commas, and an empty string gives an empty list.
    void listed(const std::string& items) {
        api.On("GET", "/projects/p1/previews", Reply::json(200, R"({"data":[)" + items + "]}"));
    }
};

}  // namespace

TEST(PickPreview, References) {
    // The entries collide on purpose of the cases below: number 12 occurs twice with the deleted
    // one first, c has number 7 while another entry has the id 7, and both entries numbered 5 are
    // deleted.
    const std::vector<api::GitPreview> list = {
        pv("a", 12, "deleted", "feat"), pv("b", 12, "ready", "feat"), pv("c", 7, "ready", "123"),
        pv("7", 99, "ready", "x"),      pv("d", 5, "deleted"),        pv("e", 5, "deleted"),
    };
    struct Case {
        std::string ref;
        std::string id;  // empty: nothing
    };
    const Case cases[] = {
        {"12", "b"},   {"#12", "b"}, {"pr-12", "b"}, {"PR-12", "b"}, {"#pr-12", "b"}, {"012", "b"},
        {"pr-#12", ""},                // not a number, and no branch of that name
        {"123", ""},                   // an all-digit branch is not found by name
        {"7", "7"},                    // an id wins over another preview's number
        {"feat", "b"},                 // by branch, the live one
        {"5", "d"},                    // every match deleted: the first
        {"a", "a"},
        {"FEAT", ""},
    };
    for (const auto& c : cases) {
        // A null result stands for no match and is compared as an empty id. Reference 012 finds
        // number 12, so a leading zero does not make it octal.
        const api::GitPreview* got = api::PickPreview(list, c.ref);
        EXPECT_EQ(got ? got->ID : "", c.id) << c.ref;
    }
}

TEST_F(PreviewsTest, ListSortedWithNotes) {
    // Served as 3, 15, 7 and printed as 15, 7, 3, so the order comes from the command. Only the
    // failed preview gets a note under the table; the message "fine" of the ready one is not
    // shown.
    listed(R"({"id":"v3","number":3,"status":"ready","status_message":"fine"},
              {"id":"v15","number":15,"status":"failed","status_message":"build failed","is_fork":true,"branch":"x"},
              {"id":"v7","number":7,"status":"building","short_sha":"abc1234","author":"ann","url":"https://p7"})");
    // The first element spells out its type so that the second braced list can convert to it.
    for (auto args : {std::vector<std::string>{"previews"}, {"git", "previews", "ls"}}) {
        auto t = app();
        ASSERT_EQ(t->run(args), 0) << t->errText();
        EXPECT_EQ(t->outText(),
                  "PR           BRANCH   STATUS     COMMIT    AUTHOR   DEPLOYED   URL\n"
                  "#15 (fork)   x        failed     -         -        -          -\n"
                  "#7           -        building   abc1234   ann      -          https://p7\n"
                  "#3           -        ready      -         -        -          -\n"
                  "#15 failed: build failed\n")
            << ::testing::PrintToString(args);
        EXPECT_EQ(api.Last().RawQuery, "");
    }
    auto all = app();
    // The flag is what adds all=1; the runs above sent no query.
    ASSERT_EQ(all->run({"previews", "ls", "--all"}), 0);
    EXPECT_EQ(api.Last().RawQuery, "all=1");

    listed("");
    auto none = app();
    ASSERT_EQ(none->run({"git", "preview", "list"}), 0);
    EXPECT_EQ(none->outText(),
              "PR   BRANCH   STATUS   COMMIT   AUTHOR   DEPLOYED   URL\n"
              "No previews. Previews need a connected repository and zelk git set --previews.\n");
    auto json = app();
    // An empty list in JSON is an empty array, without the hint that the table prints.
    ASSERT_EQ(json->run({"previews", "-o", "json"}), 0);
    EXPECT_EQ(json->outText(), "[]\n");
}

TEST_F(PreviewsTest, GetShowsTheDetail) {
    listed(preview("ready", R"(,"title":"Add cart","base_branch":"main","short_sha":"abc1234","service_name":"shop-pr-12","url":"https://pr12","pr_url":"https://gh/pr/12","expires_at":"2026-12-20","status_message":"ok")"));
    auto t = app();
    ASSERT_EQ(t->run({"previews", "get", "#12"}), 0) << t->errText();
    // get sends all=1 by itself, the same query that the list sends only with --all.
    EXPECT_EQ(api.Last().RawQuery, "all=1");
    EXPECT_EQ(t->outText(),
              "Request:       #12 Add cart\n"
              "Branch:        feat → main\n"
              "Commit:        abc1234\n"
              "Status:        ready\n"
              "Message:       ok\n"
              "Service:       shop-pr-12\n"
              "URL:           https://pr12\n"
              "Request URL:   https://gh/pr/12\n"
              "Expires:       2026-12-20\n");
    auto missing = app();
    // No preview has number 4, and the error quotes the reference as it was typed, with its pr-
    // prefix.
    EXPECT_EQ(missing->run({"git", "previews", "get", "pr-4"}), 4);
    EXPECT_EQ(missing->errText(), "Error: preview \"pr-4\" not found\n");
}

TEST_F(PreviewsTest, RedeployWaitEndings) {
    struct Case {
        const char* name;
        std::string answer;               // the redeploy's answer body
        std::vector<std::string> polls;   // one listing per poll (after the lookup)
        int code;
        std::string err;                  // after "Redeploying preview #12 of shop\n"
        std::string status;               // printed
    };
    // The preview starts out failed, so a wait that judged the state from before the redeploy
    // would end at once with an error.
    const std::string found = preview("failed");
    // Progress is printed when the status changes: in "built" two polls answer building but give
    // one line. In "vanished" the listing no longer holds v12, so the run ends with 4 and prints
    // queued, the last status it knew.
    const Case cases[] = {
        {"ready at once", R"({"data":)" + preview("ready") + "}", {}, 0, "", "ready"},
        {"built", R"({"data":)" + preview("queued") + "}", {preview("building"), preview("building"), preview("ready")},
         0, "Preview #12: queued\nPreview #12: building\n", "ready"},
        {"failed", R"({"data":)" + preview("queued") + "}",
         {preview("failed", R"(,"status_message":"crash loop")")}, 6,
         "Preview #12: queued\nError: preview #12 failed: crash loop\n", "failed"},
        {"vanished", R"({"data":)" + preview("queued") + "}", {R"({"id":"zz","number":1,"status":"ready"})"}, 4,
         "Preview #12: queued\nError: preview \"v12\" not found\n", "queued"},
        // A blank answer: the found preview is followed, and its old "failed" does not end the wait.
        {"blank answer", "", {preview("building"), preview("ready")}, 0, "Preview #12: building\n", "ready"},
    };
    for (const auto& c : cases) {
        // Clears the request counts of the previous case; the count at the end of the loop assumes
        // that each case starts from zero.
        reset();
        // The first listing answers the lookup of 12, and each later one answers a poll. These are
        // bare arrays, while the other tests wrap the list in data; both forms are read.
        std::vector<Reply> lists = {Reply::json(200, "[" + found + "]")};
        for (const auto& p : c.polls) lists.push_back(Reply::json(200, "[" + p + "]"));
        api.OnSeq("GET", "/projects/p1/previews", lists);
        api.On("POST", "/projects/p1/previews/v12/redeploy", Reply::json(200, c.answer));
        auto t = app();
        EXPECT_EQ(t->run({"previews", "redeploy", "12", "--wait"}), c.code) << c.name;
        EXPECT_EQ(t->errText(), "Redeploying preview #12 of shop\n" + c.err) << c.name;
        EXPECT_NE(t->outText().find("Status:    " + c.status + "\n"), std::string::npos) << c.name << t->outText();
        // One lookup plus one read for each poll, so "built" makes 1 + 3 = 4. A wait that polled
        // once more after its ending would fail here.
        EXPECT_EQ(api.Count("GET", "/projects/p1/previews"), 1 + static_cast<int>(c.polls.size())) << c.name;
    }
}

TEST_F(PreviewsTest, RedeployTimeoutAndInterrupt) {
    // Each poll answers building, so only the time limit or the interrupt can end the waits below.
    listed(preview("building"));
    api.On("POST", "/projects/p1/previews/v12/redeploy", Reply::json(200, R"({"data":)" + preview("queued") + "}"));
    auto t = app();
    // With -q the start and progress lines are dropped but the error stays. The last status is
    // building, from a poll, and not queued, from the redeploy answer; it is still printed as JSON
    // although the exit code is 7.
    EXPECT_EQ(t->run({"previews", "redeploy", "feat", "--wait", "--timeout", "1s", "-q", "-o", "json"}), 7);
    EXPECT_EQ(t->errText(), "Error: timed out after 1s waiting for preview #12 (last status: building)\n");
    EXPECT_EQ(J(t->outText())["status"], "building");

    // The run ended at its limit: a read it left on its way is answered before the next run's
    // reads are counted.
    t.reset();
    api.Settle();
    test::TestApp ti;
    ti.app->PollInterval = 10ms;
    std::stop_source stop;
    const int before = api.Count("GET", "/projects/p1/previews");
    // Three more reads mean the lookup and two polls, so the stop arrives during the wait and not
    // before it. The thread is declared after the stop source and the counter it refers to, so it
    // is joined before they go away.
    std::jthread interrupt([&] {
        while (api.Count("GET", "/projects/p1/previews") < before + 3) std::this_thread::sleep_for(5ms);
        stop.request_stop();
    });
    // An interrupt ends with 1, unlike the 7 of a timeout.
    EXPECT_EQ(test::runStoppable(ti, {"previews", "redeploy", "12", "--wait"}, stop.get_token()), 1);
    EXPECT_NE(ti.errText().find("Error: context canceled\n"), std::string::npos) << ti.errText();
    // The preview is printed even after the interrupt; the space after #12 is where its missing
    // title would stand.
    EXPECT_NE(ti.outText().find("Request:   #12 \n"), std::string::npos) << ti.outText();
}

TEST_F(PreviewsTest, Remove) {
    listed(preview("deleted") + "," + R"({"id":"v9","number":9,"status":"ready","url":"https://p9"})");
    auto gone = app();
    // A deleted preview counts as success without --yes, and no DELETE is sent.
    ASSERT_EQ(gone->run({"previews", "rm", "12"}), 0);
    EXPECT_EQ(gone->errText(), "Preview #12 is already deleted.\n");
    EXPECT_EQ(api.Count("DELETE", "/projects/p1/previews/v12"), 0);

    auto noTerm = app();
    EXPECT_EQ(noTerm->run({"previews", "rm", "9"}), 2);
    EXPECT_EQ(noTerm->errText(),
              "Error: Delete preview #9 (https://p9) of shop: pass --yes to confirm in a non-interactive session\n");

    // A blank answer reports the preview that was found.
    api.On("DELETE", "/projects/p1/previews/v9", Reply::json(200, ""));
    auto t = app();
    ASSERT_EQ(t->run({"git", "previews", "delete", "#9", "-y"}), 0) << t->errText();
    EXPECT_EQ(t->errText(), "Deleted preview #9.\n");
    // rfind with position 0 matches only at the start of the output.
    EXPECT_EQ(t->outText().rfind("Request:   #9 \n", 0), 0u) << t->outText();
    // The single DELETE belongs to this run; the refused one above sent none.
    EXPECT_EQ(api.Count("DELETE", "/projects/p1/previews/v9"), 1);
}
