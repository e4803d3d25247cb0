// zelk logout against the fake API with a temporary contexts file.
#include <gtest/gtest.h>

#include "cmd/login_fixture.hpp"
#include "config/config.hpp"
#include "support/fake_api.hpp"
#include "support/test_app.hpp"

using namespace zelk;
using namespace std::chrono;
using test::EnvGuard;
using test::Reply;

namespace {

// Runs logout through the test app against the fake API, then reads the contexts file back. The
// table registers an answer to the DELETE per case, saves two contexts, runs the command and
// compares the requests sent, stderr and what is left in the file. The second test covers how the
// context is chosen and the refusals with exit code 2.
class LogoutTest : public test::ContextsFileTest {};

}  // namespace

TEST_F(LogoutTest, Logout) {
    struct Case {
        const char* name;
        config::Context ctx;
        std::vector<std::string> extra;
        Reply revoke;
        // Compared with the size of the whole request log, so a request of another kind would fail
        // the case too.
        int deletes;
        const char* warning;
    };
    auto future = system_clock::now() + hours(1);
    const Reply ok = Reply::json(204, "");
    // A DELETE is expected when the context has a token id, is not expired and --keep-token is
    // absent. The pasted token has an empty id, so nothing is sent. A 404 counts as revoked, while
    // a 500 gives a warning; the context goes and the exit code is 0 either way.
    const Case cases[] = {
        {"password login", {"URL", "tok", "id/1", future, "a"}, {}, ok, 1, ""},
        {"keep token", {"URL", "tok", "id/1", future, "a"}, {"--keep-token"}, ok, 0, ""},
        {"expired", {"URL", "tok", "id/1", system_clock::now() - hours(1), "a"}, {}, ok, 0, ""},
        {"pasted token", {"URL", "tok", "", std::nullopt, "a"}, {}, ok, 0, ""},
        {"already gone", {"URL", "tok", "id/1", std::nullopt, "a"}, {}, Reply::json(404, "{}"), 1, ""},
        {"revocation fails", {"URL", "tok", "id/1", std::nullopt, "a"}, {"-q"},
         Reply::json(500, R"({"message":"boom"})"), 1,
         "Warning: could not revoke the API token: DELETE /tokens/id%2F1: 500 boom\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        api.Reset();
        // The slash in the id "id/1" must arrive as %2F, otherwise the path would have one segment
        // more.
        api.On("DELETE", "/tokens/id%2F1", c.revoke);
        config::File f;
        f.path = cfgPath;
        auto rec = c.ctx;
        // The saved context has to point at the fake server for the DELETE to reach it.
        rec.APIURL = api.URL();
        f.Set("other", {"http://o", "o", "", std::nullopt, ""});
        f.Set("prod", rec);
        f.Save();
        test::TestApp t;
        std::vector<std::string> args = {"logout"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        EXPECT_EQ(t.run(args), 0);
        auto reqs = api.Requests();
        // Stops the test on a wrong count, before reqs[0] could be read from an empty list.
        ASSERT_EQ(static_cast<int>(reqs.size()), c.deletes);
        if (c.deletes) {
            EXPECT_EQ(reqs[0].Header("Authorization"), "Bearer tok");
        }
        // -q drops the success line but leaves the warning on stderr.
        bool quiet = !c.extra.empty() && c.extra[0] == "-q";
        EXPECT_EQ(t.errText(), std::string(c.warning) +
                                   (quiet ? "" : "Logged out of " + api.URL() + " (context \"prod\" removed).\n"));
        auto after = saved();
        EXPECT_EQ(after.Names(), std::vector<std::string>{"other"});
        EXPECT_EQ(after.CurrentContext, "other");
    }
}

TEST_F(LogoutTest, PicksTheContextAndRefusesWithoutOne) {
    test::TestApp none;
    EXPECT_EQ(none.run({"logout"}), 2);
    EXPECT_EQ(none.errText(), "Error: no context to log out of\n");

    save("a", {"http://a", "t", "", std::nullopt, ""});
    save("b", {"http://b", "t", "", std::nullopt, ""});
    {
        EnvGuard c("ZELK_CONTEXT", "a");
        // The address in the message is the one saved in context a, so this variable does not
        // replace it.
        EnvGuard u("ZELK_API_URL", "http://ignored");
        test::TestApp t;
        EXPECT_EQ(t.run({"logout"}), 0);
        EXPECT_EQ(t.errText(), "Logged out of http://a (context \"a\" removed).\n");
    }
    test::TestApp missing;
    // An unknown name is refused and removes nothing: b is still there, a went with the run
    // before.
    EXPECT_EQ(missing.run({"logout", "--context", "zzz"}), 2);
    EXPECT_EQ(saved().Names(), std::vector<std::string>{"b"});
}
