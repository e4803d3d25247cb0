// zelk git deploys and zelk git redeploy: the argument checks, the history with its note, and
// a redeploy followed to each of its endings.
#include <gtest/gtest.h>

#include <thread>

#include "cmd/git/git_fixture.hpp"
#include "support/run_stoppable.hpp"

using namespace zelk;
using test::Reply;
using namespace std::chrono_literals;

namespace {

class GitDeploysTest : public test::GitTest {
protected:
    static std::string deploy(const std::string& status, const std::string& more = "") {
        return R"({"id":"d1","kind":"production","sha":"abcdef1234567","branch":"main","status":")" + status + "\"" +
               more + "}";
    }
    void redeployAnswer(const std::string& status, const std::string& more = "") {
        api.On("POST", "/projects/p1/git/redeploy", Reply::json(202, R"({"data":)" + deploy(status, more) + "}"));
    }
};

}  // namespace

TEST_F(GitDeploysTest, History) {
    for (auto args : {std::vector<std::string>{"--kind", "Preview"}, {"--limit", "0"}, {"--limit", "101"},
                      {"--kind", "x", "--limit", "0"}}) {
        auto t = app();
        std::vector<std::string> full = {"git", "deploys"};
        full.insert(full.end(), args.begin(), args.end());
        EXPECT_EQ(t->run(full), 2);
        EXPECT_EQ(t->errText(), args[0] == "--kind" ? "Error: --kind must be production or preview\n"
                                                    : "Error: --limit must be between 1 and 100\n");
    }
    EXPECT_TRUE(api.Requests().empty());

    api.On("GET", "/projects/p1/git/deploys",
           Reply::json(200, R"({"data":[)" + deploy("active", R"(,"version":{"label":"v3"})") +
                                R"(],"meta":{"total":120,"current_page":1}})"));
    auto t = app();
    ASSERT_EQ(t->run({"git", "history", "--kind", "preview", "--limit", "100"}), 0) << t->errText();
    EXPECT_EQ(api.Last().RawQuery, "kind=preview&per_page=100");
    EXPECT_EQ(t->outText(),
              "CREATED   COMMIT    KIND         BRANCH   STATUS   VERSION   AUTHOR   MESSAGE\n"
              "-         abcdef1   production   main     active   v3        -        -\n"
              "1 of 120 deploys; --limit shows more.\n");
    auto j = app();
    ASSERT_EQ(j->run({"git", "deploys", "-o", "json"}), 0);
    EXPECT_EQ(api.Last().RawQuery, "per_page=30");
    EXPECT_EQ(J(j->outText())["total"], 120);

    // A bare list has no total: no note, and a total of 0.
    api.On("GET", "/projects/p1/git/deploys", Reply::json(200, "[" + deploy("active") + "]"));
    auto bare = app();
    ASSERT_EQ(bare->run({"git", "deploys"}), 0);
    EXPECT_EQ(bare->outText().find("deploys;"), std::string::npos);
    auto bj = app();
    ASSERT_EQ(bj->run({"git", "deploys", "-o", "json"}), 0);
    EXPECT_EQ(J(bj->outText())["total"], 0);

    api.On("GET", "/projects/p1/git/deploys", Reply::json(200, R"({"data":[],"meta":{"total":0}})"));
    auto none = app();
    ASSERT_EQ(none->run({"git", "deploys", "-o", "json"}), 0);
    EXPECT_EQ(J(none->outText()), J(R"({"deploys":[],"total":0})"));
}

TEST_F(GitDeploysTest, RedeployEndings) {
    struct Case {
        const char* name;
        std::string queued;                  // status of the answer to the redeploy
        std::vector<std::string> listed;     // one listing per poll
        int code;
        std::string err;                     // standard error after the "Redeploying" line
        std::string status;                  // the status printed
    };
    const std::string other = R"({"id":"d0","status":"active"})";
    const Case cases[] = {
        {"already settled", "unchanged", {}, 0, "", "unchanged"},
        {"built and deployed", "queued", {deploy("building"), deploy("building"), deploy("building"), deploy("active")},
         0, "Deploy abcdef1: queued\nDeploy abcdef1: building\n", "active"},
        {"failed", "queued", {deploy("failed", R"(,"status_message":"build failed")")}, 6,
         "Deploy abcdef1: queued\nError: git deploy abcdef1 failed: build failed\n", "failed"},
        {"skipped", "queued", {deploy("skipped")}, 6,
         "Deploy abcdef1: queued\nError: git deploy abcdef1 failed: skipped\n", "skipped"},
        {"vanished", "queued", {R"({"id":"d9","status":"active"})"}, 4, "Deploy abcdef1: queued\nError: git deploy \"d1\" not found\n", "queued"},
    };
    for (const auto& c : cases) {
        reset();
        redeployAnswer(c.queued);
        if (!c.listed.empty()) {
            std::vector<Reply> rs;
            for (const auto& l : c.listed) rs.push_back(Reply::json(200, R"({"data":[)" + other + "," + l + "]}"));
            api.OnSeq("GET", "/projects/p1/git/deploys", rs);
        }
        auto t = app();
        EXPECT_EQ(t->run({"git", "redeploy", "--wait"}), c.code) << c.name << t->errText();
        EXPECT_EQ(t->errText(), "Redeploying abcdef1 of shop (main)\n" + c.err) << c.name;
        // The record is printed before the wait's error.
        EXPECT_EQ(t->outText().rfind("Commit:    abcdef1\nBranch:    main\nStatus:    " + c.status + "\n", 0), 0u)
            << c.name << "\n" << t->outText();
        EXPECT_EQ(api.Count("GET", "/projects/p1/git/deploys"), static_cast<int>(c.listed.size())) << c.name;
    }

    // Without --wait the queued deploy is printed as it is.
    reset();
    redeployAnswer("queued", R"(,"status_message":"waiting for a builder","url":"https://c/1","sha":"")");
    auto t = app();
    ASSERT_EQ(t->run({"git", "redeploy"}), 0);
    EXPECT_EQ(t->errText(), "Redeploying - of shop (main)\n");
    EXPECT_EQ(t->outText(),
              "Commit:    -\n"
              "Branch:    main\n"
              "Status:    queued\n"
              "Message:   waiting for a builder\n"
              "Version:   -\n"
              "URL:       https://c/1\n");
    EXPECT_EQ(api.Count("GET", "/projects/p1/git/deploys"), 0);
}

TEST_F(GitDeploysTest, RedeployTimeoutAndInterrupt) {
    redeployAnswer("queued");
    api.On("GET", "/projects/p1/git/deploys", Reply::json(200, R"({"data":[)" + deploy("building") + "]}"));
    auto t = app();
    EXPECT_EQ(t->run({"git", "redeploy", "--wait", "--timeout", "1s", "-q", "-o", "json"}), 7);
    EXPECT_EQ(t->errText(), "Error: timed out after 1s waiting for git deploy abcdef1 (last status: building)\n");
    EXPECT_EQ(J(t->outText())["status"], "building");

    // The run ended at its limit: a read it left on its way is answered before the next run's
    // reads are counted.
    t.reset();
    api.Settle();
    reset();
    redeployAnswer("queued");
    api.On("GET", "/projects/p1/git/deploys", Reply::json(200, R"({"data":[)" + deploy("building") + "]}"));
    test::TestApp ti;
    ti.app->PollInterval = 10ms;
    std::stop_source stop;
    std::jthread interrupt([&] {
        while (api.Count("GET", "/projects/p1/git/deploys") < 3) std::this_thread::sleep_for(5ms);
        stop.request_stop();
    });
    EXPECT_EQ(test::runStoppable(ti, {"git", "redeploy", "--wait"}, stop.get_token()), 1);
    EXPECT_NE(ti.errText().find("Error: context canceled\n"), std::string::npos) << ti.errText();
    EXPECT_EQ(ti.outText().rfind("Commit:    abcdef1\n", 0), 0u) << ti.outText();
}
