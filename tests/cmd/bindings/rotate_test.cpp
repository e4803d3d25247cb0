// bindings rotate against the fake API; its question and rm's name the attached projects.
#include <gtest/gtest.h>

#include "cmd/bindings/bindings_fixture.hpp"

namespace zelk {
namespace {

using test::bindingJSON;
using test::data;
using test::Reply;
using test::UpkeepTest;

TEST_F(UpkeepTest, QuestionsNameTheAttachedProjects) {
    // The question is stored without its ending, because the two modes below finish the same text
    // differently: one as an error, one as a prompt.
    struct Case {
        std::vector<std::string> args;
        int projects;
        std::string question;
    };
    const std::vector<Case> cases = {
        {{"rotate", "db"}, 0, "Rotate the credentials of db"},
        {{"rotate", "db"}, 1, "Rotate the credentials of db and restart 1 attached project"},
        {{"rotate", "db"}, 2, "Rotate the credentials of db and restart 2 attached projects"},
        {{"rm", "db"}, 1, "Delete binding db and detach it from 1 project"},
        {{"delete", "db"}, 2, "Delete binding db and detach it from 2 projects"},
    };
    for (const auto& c : cases) {
        // Each case starts from a reset fake stocked with its own number of attached projects,
        // which decides between no suffix, "1 project" and "2 projects".
        api.Reset();
        bindings(c.projects);
        std::vector<std::string> args = {"bindings"};
        args.insert(args.end(), c.args.begin(), c.args.end());

        // With no terminal the question cannot be asked, so the command exits with 2 and puts the
        // question into the error.
        test::TestApp batch;
        EXPECT_EQ(batch.run(args), 2);
        EXPECT_EQ(batch.errText(), "Error: " + c.question + ": pass --yes to confirm in a non-interactive session\n");

        // On a terminal the answer n exits with 1. "Aborted." follows the prompt on the same line,
        // as the newline typed by the user is input and never part of stderr.
        test::TestApp declined("n\n");
        declined.terminal = true;
        EXPECT_EQ(declined.run(args), 1);
        EXPECT_EQ(declined.errText(), c.question + " [y/N] Aborted.\n");
        // Neither the refused nor the declined run may have changed anything on the server.
        EXPECT_EQ(writes(), 0) << c.question;
    }
}

TEST_F(UpkeepTest, RotateHitsTheLiveBindingAndWaits) {
    bindings(1);
    api.On("POST", "/bindings/b2/rotate", Reply::json(202, data(bindingJSON("b2", "db", "rotating"))));
    // The first status read still says rotating, so the wait has to read again before it sees
    // ready and the rotation date.
    api.OnSeq("GET", "/bindings/b2",
              {Reply::json(200, data(bindingJSON("b2", "db", "rotating"))),
               Reply::json(200, data(bindingJSON("b2", "db", "ready", R"(,"rotated_at":"2026-12-15")")))});
    test::TestApp yes("y\n");
    yes.terminal = true;
    EXPECT_EQ(yes.run({"bindings", "rotate", "db", "--wait"}), 0) << yes.errText();
    EXPECT_EQ(api.Count("POST", "/bindings/b1/rotate"), 0);
    // The intermediate status is reported once, and the ready status is replaced by the closing
    // line.
    EXPECT_EQ(yes.errText(), "Rotate the credentials of db and restart 1 attached project [y/N] "
                             "Rotating the credentials of db.\n"
                             "binding db: rotating\n"
                             "New credentials of db are in place.\n");
    EXPECT_NE(yes.outText().find("Rotated:     2026-12-15\n"), std::string::npos) << yes.outText();

    // --yes without --wait: the rotation line and the binding, no status reads.
    const int reads = api.Count("GET", "/bindings/b2");
    EXPECT_EQ(t.run({"bindings", "rotate", "db", "-y", "-o", "json"}), 0);
    EXPECT_EQ(t.errText(), "Rotating the credentials of db.\n");
    EXPECT_EQ(Json::parse(t.outText())["status"], "rotating");
    // The --wait run above already read b2, so the count is compared with the one taken just
    // before this run and not with zero.
    EXPECT_EQ(api.Count("GET", "/bindings/b2"), reads);
}

TEST_F(UpkeepTest, RotateWaitFailure) {
    bindings(0);
    api.On("POST", "/bindings/b2/rotate", Reply::json(202, data(bindingJSON("b2", "db", "rotating"))));
    // An error status ends the wait, and its status_message becomes the reason in the error line.
    api.On("GET", "/bindings/b2", Reply::json(200, data(bindingJSON("b2", "db", "error", R"(,"status_message":"vault down")"))));
    EXPECT_EQ(t.run({"bindings", "rotate", "db", "--yes", "--wait"}), 6);
    EXPECT_EQ(t.errText(), "Rotating the credentials of db.\nbinding db: rotating\nError: binding db failed: vault down\n");
    // A failed wait exits with 6 and prints no binding, so a script reading stdout gets nothing to
    // mistake for a result.
    EXPECT_EQ(t.outText(), "");
}

}  // namespace
}  // namespace zelk
